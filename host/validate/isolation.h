#pragma once

#include <string>
#include <vector>

#include "check_table.h"
#include "validator.h"

namespace vesk_host {

struct child_outcome {
  bool passed = false;
  std::string verdict;
  std::vector<std::string> lines;
};

// Runs one check in a child process of its own, killed after the time limit.
child_outcome runIsolated(const check& which, const validate_options& options);

}  // namespace vesk_host
