/*
 * Runs the table of checks in order and turns each child's outcome into a result, a printed line
 * and an entry in the reports. The report files are opened before the first check and written
 * after the last, from the same validate_report. A check left out by the options still gets a
 * skipped entry. If the load check fails before an object was created, the remaining checks are
 * skipped as well, as they would fail for the same cause.
 */
#include "validator.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>

#include "check_table.h"
#include "counted.h"
#include "host_version.h"
#include "isolation.h"
#include "report.h"
#include "report_protocol.h"

namespace vesk_host {

namespace {

// Sets created to true when the child reported an object and never to false, so the caller must
// clear it first.
check_result resultOf(const check& c, const child_outcome& child, bool& created) {
  check_result r;
  r.name = c.name;
  r.description = c.description;
  r.seconds = child.seconds;
  r.output = child.output;
  std::string lastCall;
  std::string failedCall;
  std::vector<std::string> reasons;
  // Where a key comes more than once, the last call, failed call and info count, while warnings,
  // reasons and trace lines are gathered in order. A crash line needs no case here: runIsolated
  // has already worked it into the verdict.
  for (const auto& [key, text] : child.reports) {
    if (key == report_key::call)
      lastCall = text;
    else if (key == report_key::failedCall)
      failedCall = text;
    else if (key == report_key::info)
      r.info = text;
    else if (key == report_key::warning)
      r.warnings.push_back(text);
    else if (key == report_key::reason)
      reasons.push_back(text);
    else if (key == report_key::notCarriedOut)
      ++r.notCarriedOut;
    else if (key == report_key::trace)
      r.trace.push_back(text);
    else if (key == report_key::created)
      created = true;
    // First of them only: the count says how many there were.
    if (key == report_key::notCarriedOut && r.notCarriedOut == 1)
      r.warnings.push_back("not carried out: " + text);
  }
  switch (child.end) {
    case child_end::passed:
      r.status = check_status::pass;
      break;
    case child_end::broken:
      r.status = check_status::fail;
      break;
    case child_end::crashed:
      r.status = check_status::crash;
      break;
    case child_end::timedOut:
      r.status = check_status::timeout;
      break;
    // A process that could not be started is a failure, not a skipped check, so the run cannot end
    // with 0.
    case child_end::notRun:
      r.status = check_status::fail;
      break;
  }
  if (r.status == check_status::pass) return r;
  // A crash or a hang leaves no reason of its own: it happened in the last call.
  r.call = failedCall.empty() || child.end == child_end::crashed || child.end == child_end::timedOut
               ? lastCall
               : failedCall;
  std::string verdict = child.verdict;
  // Without a reason the verdict becomes the headline, so it names the call too, as in "contract
  // broken (during: ...)".
  if (reasons.empty() && !r.call.empty()) verdict += " (during: " + r.call + ")";
  if (reasons.empty()) {
    r.reason = verdict;
  } else {
    // The first reason is the headline and the others are details. How the process ended comes
    // last, except for a broken contract, where the verdict would add nothing to the reasons.
    r.reason = reasons.front();
    r.details.assign(reasons.begin() + 1, reasons.end());
    if (child.end != child_end::broken) r.details.push_back(verdict);
  }
  return r;
}

void print(const check_result& r, const validate_options& options, std::ostream& out) {
  const bool passed = r.status == check_status::pass;
  out << fmt::format("  {:<4}  {:<18} {}\n", passed ? "pass" : "FAIL", r.name,
                     passed ? r.info : r.reason);
  for (const std::string& d : r.details) out << "        " << d << '\n';
  for (const std::string& w : r.warnings) out << "        warning: " << w << '\n';
  // The first such command is already among the warnings, so a count is needed only from two on.
  if (r.notCarriedOut > 1)
    out << fmt::format("        warning: {} not carried out in all (-v shows them)\n",
                       counted(r.notCarriedOut, "command", "commands"));
  // Without -v a passing check shows no trace and a failing one its last 40 lines: with 100 lines,
  // printing starts at index 60.
  const std::size_t from = passed ? r.trace.size() : r.trace.size() > 40 ? r.trace.size() - 40 : 0;
  for (std::size_t i = options.verbose ? 0 : from; i < r.trace.size(); ++i)
    out << "        | " << r.trace[i] << '\n';
  // What the plug-in printed is its output, never a result.
  if (options.verbose || !passed) {
    const std::size_t first = options.verbose || r.output.size() <= 40 ? 0 : r.output.size() - 40;
    for (std::size_t i = first; i < r.output.size(); ++i)
      out << "        | debug: " << r.output[i] << '\n';
  } else if (!r.output.empty()) {
    out << fmt::format("        the plug-in wrote {} of output (-v shows them)\n",
                       counted(static_cast<long long>(r.output.size()), "line", "lines"));
  }
}

}  // namespace

int validate(const validate_options& options, std::ostream& out) {
  if (options.list) {
    for (const check& c : checkTable()) out << fmt::format("{:<18} {}\n", c.name, c.description);
    return 0;
  }
  bool known = options.only.empty();
  for (const check& c : checkTable()) known = known || options.only == c.name;
  if (!known) {
    out << "validate: no check named " << options.only << "; the checks are:";
    for (const check& c : checkTable()) out << ' ' << c.name;
    out << " (--list describes them)\n";
    return 2;
  }
  // Opened first: a report that cannot be written is found before the checks run.
  std::unique_ptr<std::ofstream> json;
  // Either pointer stays null when that report was not asked for, and is tested before each use
  // below.
  std::unique_ptr<std::ofstream> junit;
  // The pairs hold addresses, so the loop fills json and junit themselves.
  for (const auto& [name, file] :
       {std::pair{&options.jsonReport, &json}, std::pair{&options.junitReport, &junit}}) {
    if (name->empty()) continue;
    *file = std::make_unique<std::ofstream>(*name, std::ios::binary | std::ios::trunc);
    if (!**file) {
      out << fmt::format("validate: cannot write the report {}: {}\n", *name, std::strerror(errno));
      return 2;
    }
  }

  out << fmt::format(
      "validate {}{} (vesk-host {}, panel directory {}, seed {}, {} random steps{})\n",
      options.module, options.mode.empty() ? "" : ", run " + options.mode, hostVersion,
      options.panelDirectory, options.seed, options.steps, options.strict ? ", strict" : "");
  validate_report report;
  report.options = &options;
  const auto started = std::chrono::steady_clock::now();
  bool loadFailed = false;
  for (const check& c : checkTable()) {
    // Skipped checks are recorded too, so the reports have an entry for each check in the table.
    if (loadFailed || (!options.only.empty() && options.only != c.name)) {
      check_result skipped;
      skipped.name = c.name;
      skipped.description = c.description;
      skipped.status = check_status::skipped;
      skipped.reason = loadFailed ? "the module cannot be loaded and deleted"
                                  : fmt::format("not selected (--check {})", options.only);
      ++report.skipped;
      report.checks.push_back(std::move(skipped));
      continue;
    }
    // Text still in a buffer would be copied into the forked child, whose exit could write it a
    // second time. It also lets the lines so far be seen while the check runs.
    out.flush();
    bool created = false;
    check_result r = resultOf(c, runIsolated(c, options), created);
    print(r, options, out);
    if (r.status == check_status::pass)
      ++report.passed;
    else
      ++report.failed;
    report.notCarriedOut += r.notCarriedOut;
    // Only the check named "load" can stop the run, and only if no object was created. If one was,
    // and the check failed later, the others still run. With another check selected, load is
    // skipped and this never applies.
    if (r.status != check_status::pass && std::strcmp(c.name, "load") == 0 && !created) {
      out << "validate: the module cannot even be loaded and deleted; the other checks were not "
             "run\n";
      loadFailed = true;
    }
    report.checks.push_back(std::move(r));
  }
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::string line = fmt::format("validate: {} passed, {} failed", report.passed, report.failed);
  if (report.skipped > 0) line += fmt::format(", {} skipped", report.skipped);
  if (report.notCarriedOut > 0)
    line += fmt::format("; {} not carried out, warnings (--strict fails them)",
                        counted(report.notCarriedOut, "command", "commands"));
  out << line << '\n';
  if (json) {
    // Closing writes out what is still buffered, so that a full disk, say, shows in the stream's
    // state when it is tested below.
    writeJsonReport(report, *json);
    json->close();
  }
  if (junit) {
    writeJunitReport(report, *junit);
    junit->close();
  }
  for (const auto& [name, file] :
       {std::pair{&options.jsonReport, json.get()}, std::pair{&options.junitReport, junit.get()}})
    if (file && !*file) {
      out << fmt::format("validate: the report {} could not be written in full\n", *name);
      return 2;
    }
  // Skipped checks do not count against the run.
  return report.failed == 0 ? 0 : 1;
}

}  // namespace vesk_host
