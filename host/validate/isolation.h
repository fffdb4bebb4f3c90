#pragma once

#include <string>
#include <utility>
#include <vector>

#include "check_table.h"
#include "validator.h"

namespace vesk_host {

enum class child_end { passed, broken, crashed, timedOut, notRun };

// What a check's child process left: how it ended, what it reported on its
// own descriptor (key and text, in order), and what else was written to its
// standard output and error: the plug-in's output, a sanitizer's report.
struct child_outcome {
  child_end end = child_end::notRun;
  std::string verdict;  // how it ended, in words, unless it passed
  std::vector<std::pair<std::string, std::string>> reports;
  std::vector<std::string> output;
  double seconds = 0;
};

// Runs one check in a child process of its own, killed after the time limit.
child_outcome runIsolated(const check& which, const validate_options& options);

}  // namespace vesk_host
