#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vesk_host {

struct validate_options {
  std::string module;
  std::string panelDirectory = ".";
  std::uint32_t seed = 1;
  int steps = 2000;  // random sequence length
  int cycles = 200;  // objects created and deleted
  double timeoutSeconds = 30;
  std::string only;      // run just this check
  bool verbose = false;  // show each check's whole trace
};

// Contract checks for any plug-in module, each in a child process of its own
// with a time limit, so that a crash or a hang is that check's failure.
// Prints a line per check and a summary line; returns 0 when every check
// passed, 1 otherwise, 2 for a bad option.
int validate(const validate_options& options, std::ostream& out);

}  // namespace vesk_host
