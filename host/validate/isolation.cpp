#include "isolation.h"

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

namespace vesk_host {

namespace {

[[noreturn]] void runChild(const check& which, const validate_options& options, int report) {
  ::dup2(report, 1);
  ::dup2(report, 2);
  ::close(report);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int code = check_context::brokenStatus;
  {
    check_context context(options);
    which.run(context);
    code = context.finish();
  }
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace

child_outcome runIsolated(const check& which, const validate_options& options) {
  child_outcome outcome;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    outcome.verdict = fmt::format("could not make a pipe: {}", std::strerror(errno));
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.verdict = fmt::format("could not fork: {}", std::strerror(errno));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(pipeFds[0]);
    runChild(which, options, pipeFds[1]);
  }
  ::setpgid(pid, pid);  // as the child does: no race over which runs first
  ::close(pipeFds[1]);

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(
                                           static_cast<long long>(options.timeoutSeconds * 1000));
  std::string output;
  bool eof = false;
  bool reaped = false;
  bool timedOut = false;
  int status = 0;
  clock::time_point reapedAt;
  while (!(eof && reaped)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (!reaped && left <= 0) {
      timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      break;
    }
    // Something the child started may hold the pipe open; stop reading soon after.
    if (reaped && clock::now() - reapedAt > std::chrono::milliseconds(200)) break;
    if (!eof) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 1, 50))) > 0) {
        char chunk[4096];
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) {
          eof = true;
        } else {
          output.append(chunk, static_cast<std::size_t>(got));
          if (output.size() > (1u << 20)) output.erase(0, output.size() - (1u << 19));
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      reapedAt = clock::now();
    }
  }
  ::close(pipeFds[0]);

  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    outcome.lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  if (timedOut) {
    outcome.verdict =
        fmt::format("did not finish within {} s and was killed", options.timeoutSeconds);
  } else if (WIFSIGNALED(status)) {
    outcome.verdict =
        fmt::format("crashed with signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.passed = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == check_context::brokenStatus) {
    outcome.verdict = "contract broken";
  } else {
    outcome.verdict =
        fmt::format("stopped with status {}", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return outcome;
}

}  // namespace vesk_host
