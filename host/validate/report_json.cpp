/*
 * Writes the finished report as one JSON object: the options of the run first, then the totals,
 * then an array with an entry per check, skipped ones included. The ordered JSON type keeps the
 * keys in the order they are set here, so moving an assignment changes the layout of the file. The
 * status names are shared with the JUnit report.
 */
#include <nlohmann/json.hpp>

#include "host_version.h"
#include "report.h"

namespace vesk_host {

const char* statusName(check_status status) {
  switch (status) {
    case check_status::pass:
      return "pass";
    case check_status::fail:
      return "fail";
    case check_status::crash:
      return "crash";
    case check_status::timeout:
      return "timeout";
    case check_status::skipped:
      // Leaves the switch for the return after it, which also covers a value outside the enum.
      break;
  }
  return "skipped";
}

void writeJsonReport(const validate_report& report, std::ostream& out) {
  // The report only points to its options, so the pointer must be set and its target still alive.
  const validate_options& o = *report.options;
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  for (const check_result& c : report.checks) {
    nlohmann::ordered_json entry;
    entry["name"] = c.name;
    entry["description"] = c.description;
    entry["status"] = statusName(c.status);
    entry["reason"] = c.reason;
    entry["details"] = c.details;
    entry["call"] = c.call;
    entry["seconds"] = c.seconds;
    // The same for the whole run, yet repeated so that one entry is enough to run its check again.
    entry["seed"] = o.seed;
    entry["info"] = c.info;
    entry["warnings"] = c.warnings;
    entry["commandsNotCarriedOut"] = c.notCarriedOut;
    entry["trace"] = c.trace;
    entry["output"] = c.output;
    checks.push_back(std::move(entry));
  }
  nlohmann::ordered_json root;
  root["version"] = hostVersion;
  root["module"] = o.module;
  root["panelDirectory"] = o.panelDirectory;
  root["seed"] = o.seed;
  root["steps"] = o.steps;
  root["cycles"] = o.cycles;
  root["timeoutSeconds"] = o.timeoutSeconds;
  root["strict"] = o.strict;
  root["passed"] = report.passed;
  root["failed"] = report.failed;
  root["skipped"] = report.skipped;
  root["commandsNotCarriedOut"] = report.notCarriedOut;
  root["seconds"] = report.seconds;
  root["checks"] = std::move(checks);
  // The plug-in's output need not be UTF-8: such bytes become U+FFFD.
  out << root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace vesk_host
