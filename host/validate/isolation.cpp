/*
 * Runs one check in a forked process and turns what is left of it into a child_outcome. The child
 * sends its report lines through one pipe and its standard output and error through another, then
 * exits with a status that tells the result. The parent splits both texts into lines, and derives
 * the end and the verdict from the way the process ended, its status and a crash line if one was
 * reported.
 */
#include "isolation.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "check_context.h"
#include "crash_cause.h"
#include "crash_guard.h"
#include "forked_child.h"
#include "report_protocol.h"

namespace vesk_host {

namespace {

[[noreturn]] void runChild(const check& which, const validate_options& options, int report,
                           int output) {
  // Whatever the plug-in prints goes to the output pipe; the report
  // descriptor is moved out of the way of the low numbers.
  const int reportFd = ::fcntl(report, F_DUPFD_CLOEXEC, 64);
  ::close(report);
  ::dup2(output, 1);
  ::dup2(output, 2);
  ::close(output);
  // Standard output is a pipe here and would be fully buffered; by lines, what was printed before
  // a crash still arrives.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int code = check_context::brokenStatus;
  crash_guard::reportOn(reportFd < 0 ? 63 : reportFd, std::string(report_key::crash) + ": ");
  {
    // The block destroys the context before the streams are flushed and the process exits.
    check_context context(options, reportFd < 0 ? 63 : reportFd);
    which.run(context);
    code = context.finish();
  }
  std::fflush(nullptr);
  std::exit(code);
}

// Keeps empty lines and a last line without a newline, but adds none after a final newline:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace

child_outcome runIsolated(const check& which, const validate_options& options) {
  child_outcome outcome;
  // A plug-in may print a lot: its output's last 512 KiB are kept.
  const forked_outcome ran = runForked(
      2,
      [&](const std::vector<int>& channels) -> int {
        // Channel 0 carries the reports and channel 1 the output, in the same order as they are
        // read from ran.channels below.
        runChild(which, options, channels[0], channels[1]);
      },
      std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000)), 1u << 19);
  // The end stays notRun here, and the verdict alone carries the error.
  if (ran.how == forked_outcome::end::notStarted) {
    outcome.verdict = "could not start the check's process: " + ran.error;
    return outcome;
  }
  outcome.seconds = ran.seconds;
  const std::string& reports = ran.channels[0];
  const std::string& output = ran.channels[1];
  for (const std::string& line : splitLines(reports)) {
    // Split at the first ": " only, so a text may hold another: "call: f: 1" gives "call" and "f:
    // 1". A line without one is dropped.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos)
      outcome.reports.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  outcome.output = splitLines(output);
  std::string crashed;
  for (const auto& [key, text] : outcome.reports)
    if (key == report_key::crash) crashed = text;
  const bool exited = ran.how == forked_outcome::end::exited;
  if (ran.how == forked_outcome::end::timedOut) {
    outcome.end = child_end::timedOut;
    outcome.verdict =
        fmt::format("did not finish within {} s and was killed", options.timeoutSeconds);
  } else if (ran.how == forked_outcome::end::signalled) {
    outcome.end = child_end::crashed;
    // The child's own crash line is preferred, as it can name the place; the signal is the
    // fallback.
    outcome.verdict =
        crashed.empty() ? "crashed with " + vesk_runner::signalCause(ran.code) : crashed;
  } else if (exited && ran.code == 0) {
    outcome.end = child_end::passed;
  } else if (exited && ran.code == check_context::runnerCrashedStatus) {
    // A crash inside the runner does not kill this child, which exits normally with a status for
    // it. It still counts as a crash, as a hung runner counts as a timeout.
    outcome.end = child_end::crashed;
    outcome.verdict = crashed.empty() ? "the plug-in crashed in its runner" : crashed;
  } else if (exited && ran.code == check_context::runnerHungStatus) {
    outcome.end = child_end::timedOut;
    outcome.verdict = "the plug-in did not return within the call limit; its runner was ended";
  } else if (exited && ran.code == check_context::brokenStatus) {
    outcome.end = child_end::broken;
    outcome.verdict = "contract broken";
  } else {
    // A sanitizer's report ends the process with a status of its own.
    outcome.end = child_end::crashed;
    outcome.verdict = fmt::format("stopped with status {}", ran.code);
  }
  return outcome;
}

}  // namespace vesk_host
