#pragma once

#include <optional>
#include <string>

#include "plugin_seam.h"

namespace vesk_host {

struct serve_command_options {
  std::string module;
  std::string panelDirectory = ".";
  std::string recordDirectory = ".";
  std::string bind = "127.0.0.1";
  int port = 8421;
  double speed = 1.0;
  bool watch = false;
  std::string tokenFile;
  std::optional<std::string> commandLineToken;  // refused: every user can read it
  bool allowRemote = false;
  // Where the module runs, for the banner, and the seam that runs it there:
  // a runner, so that a crash ends only the runner.
  std::string mode = "in process";
  seam_factory seam;
};

// The token in path: a regular file of one line, with what ends the line
// dropped. False, with why, otherwise.
bool readTokenFile(const std::string& path, std::string& token, std::string& why);

// vesk-host serve: the web panel until Ctrl-C. The exit status: 0, 1 when the
// plug-in broke the host contract, 2 for a usage error or a module that
// cannot be had, 3 when the plug-in crashed, hung or raised an exception at
// any time (the server goes on after that, and says so at the end).
int serve(const serve_command_options& options);

}  // namespace vesk_host
