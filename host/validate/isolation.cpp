#include "isolation.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "check_context.h"
#include "crash_cause.h"
#include "crash_guard.h"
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
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int code = check_context::brokenStatus;
  crash_guard::reportOn(reportFd < 0 ? 63 : reportFd, std::string(report_key::crash) + ": ");
  {
    check_context context(options, reportFd < 0 ? 63 : reportFd);
    which.run(context);
    code = context.finish();
  }
  std::fflush(nullptr);
  std::exit(code);
}

// Reads what is there, keeping at most 1 MiB: a plug-in may print a lot.
bool readInto(int fd, std::string& into) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(got));
  if (into.size() > (1u << 20)) into.erase(0, into.size() - (1u << 19));
  return true;
}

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
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  child_outcome outcome;
  int reportPipe[2];
  int outputPipe[2];
  if (::pipe(reportPipe) != 0) {
    outcome.verdict = fmt::format("could not make a pipe: {}", std::strerror(errno));
    return outcome;
  }
  if (::pipe(outputPipe) != 0) {
    outcome.verdict = fmt::format("could not make a pipe: {}", std::strerror(errno));
    ::close(reportPipe[0]);
    ::close(reportPipe[1]);
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.verdict = fmt::format("could not fork: {}", std::strerror(errno));
    for (const int fd : {reportPipe[0], reportPipe[1], outputPipe[0], outputPipe[1]}) ::close(fd);
    return outcome;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(reportPipe[0]);
    ::close(outputPipe[0]);
    runChild(which, options, reportPipe[1], outputPipe[1]);
  }
  ::setpgid(pid, pid);  // as the child does: no race over which runs first
  ::close(reportPipe[1]);
  ::close(outputPipe[1]);

  const auto deadline =
      started + std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000));
  std::string reports;
  std::string output;
  bool reportOpen = true;
  bool outputOpen = true;
  bool reaped = false;
  bool timedOut = false;
  int status = 0;
  clock::time_point reapedAt;
  while (reportOpen || outputOpen || !reaped) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (!reaped && left <= 0) {
      timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      break;
    }
    // Something the child started may hold a pipe open; stop reading soon after.
    if (reaped && clock::now() - reapedAt > std::chrono::milliseconds(200)) break;
    if (reportOpen || outputOpen) {
      pollfd readable[2] = {{reportOpen ? reportPipe[0] : -1, POLLIN, 0},
                            {outputOpen ? outputPipe[0] : -1, POLLIN, 0}};
      if (::poll(readable, 2, static_cast<int>(std::clamp<long long>(left, 1, 50))) > 0) {
        if (readable[0].revents != 0) reportOpen = readInto(reportPipe[0], reports);
        if (readable[1].revents != 0) outputOpen = readInto(outputPipe[0], output);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      reapedAt = clock::now();
    }
  }
  // Whatever is left in the pipes, without waiting on a writer that stays.
  for (const int fd : {reportPipe[0], outputPipe[0]})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (readInto(reportPipe[0], reports)) {
  }
  while (readInto(outputPipe[0], output)) {
  }
  ::close(reportPipe[0]);
  ::close(outputPipe[0]);
  outcome.seconds = std::chrono::duration<double>(clock::now() - started).count();

  for (const std::string& line : splitLines(reports)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos)
      outcome.reports.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  outcome.output = splitLines(output);
  std::string crashed;
  for (const auto& [key, text] : outcome.reports)
    if (key == report_key::crash) crashed = text;
  if (timedOut) {
    outcome.end = child_end::timedOut;
    outcome.verdict =
        fmt::format("did not finish within {} s and was killed", options.timeoutSeconds);
  } else if (WIFSIGNALED(status)) {
    outcome.end = child_end::crashed;
    outcome.verdict =
        crashed.empty() ? "crashed with " + vesk_runner::signalCause(WTERMSIG(status)) : crashed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.end = child_end::passed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == check_context::runnerCrashedStatus) {
    outcome.end = child_end::crashed;
    outcome.verdict = crashed.empty() ? "the plug-in crashed in its runner" : crashed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == check_context::runnerHungStatus) {
    outcome.end = child_end::timedOut;
    outcome.verdict = "the plug-in did not return within the call limit; its runner was ended";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == check_context::brokenStatus) {
    outcome.end = child_end::broken;
    outcome.verdict = "contract broken";
  } else {
    // A sanitizer's report ends the process with a status of its own.
    outcome.end = child_end::crashed;
    outcome.verdict =
        fmt::format("stopped with status {}", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return outcome;
}

}  // namespace vesk_host
