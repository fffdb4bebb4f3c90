#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "validator.h"

namespace vesk_host {

enum class check_status { pass, fail, crash, timeout, skipped };

const char* statusName(check_status status);

// One check's result, as printed and as the reports carry it.
struct check_result {
  std::string name;
  std::string description;
  check_status status = check_status::skipped;
  std::string reason;                // the first reason, or how it ended
  std::vector<std::string> details;  // further reasons and how it ended
  std::string call;                  // the call during which it failed
  double seconds = 0;
  std::string info;                   // what a passing check did
  std::vector<std::string> warnings;  // shown even when it passed
  int notCarriedOut = 0;              // commands, without --strict
  std::vector<std::string> trace;     // the end of its trace, when it failed
  std::vector<std::string> output;    // the plug-in's own output
};

struct validate_report {
  const validate_options* options = nullptr;
  std::vector<check_result> checks;
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  int notCarriedOut = 0;
  double seconds = 0;
};

// The reports for CI: JSON of our own shape, and JUnit XML, one test case a
// check (a failed check is a failure, a crash or a timeout an error).
void writeJsonReport(const validate_report& report, std::ostream& out);
void writeJunitReport(const validate_report& report, std::ostream& out);

}  // namespace vesk_host
