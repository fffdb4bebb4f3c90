#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "plugin_seam.h"

namespace vesk_host {

struct validate_options {
  std::string module;
  std::string panelDirectory = ".";
  std::uint32_t seed = 1;
  int steps = 2000;  // random sequence length
  int cycles = 200;  // objects created and deleted
  double timeoutSeconds = 30;
  std::string only;          // run just this check
  bool verbose = false;      // show each check's whole trace and the plug-in's output
  bool panelsGiven = false;  // -p on the command line
  bool strict = false;       // a command not carried out fails its check
  bool list = false;         // print the checks instead of running them
  std::string jsonReport;    // file names; empty: none
  std::string junitReport;
  // Where the module runs, for the report's first line (empty: nowhere), and
  // the seam that runs it there (empty: in process).
  std::string mode = "in process";
  seam_factory seam;
};

// Contract checks for any plug-in module, each in a child process of its own
// with a time limit, so that a crash or a hang is that check's failure.
// Prints a line per check and a summary line, and writes the reports asked
// for; returns 0 when every check that ran passed, 1 otherwise, 2 for a bad
// option or a report that cannot be written.
int validate(const validate_options& options, std::ostream& out);

}  // namespace vesk_host
