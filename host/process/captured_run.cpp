/*
 * Runs a program to its end or to a time limit, keeps the tail of what it prints, and puts the
 * outcome into words. One loop both drains the pipe and polls for the child's end: a child facing
 * a full pipe would block and never end if it were only waited for.
 */
#include "captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "child_spawn.h"
#include "child_wait.h"

namespace vesk_host {

captured_run runCaptured(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds limit, std::size_t keepBytes) {
  using clock = std::chrono::steady_clock;
  captured_run run;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return run;
  }
  spawn_request request;
  request.argv = argv;
  request.environment = environment;
  request.out = ends[1];
  request.err = ends[1];
  const pid_t pid = spawnChild(request, run.error);
  ::close(ends[1]);
  // The write end is closed by now on both paths; while this process held it, the read would never
  // reach end of file.
  if (pid < 0) {
    ::close(ends[0]);
    return run;
  }
  run.started = true;
  const auto deadline = clock::now() + limit;
  bool open = true;
  std::optional<int> status;
  clock::time_point endedAt;
  while (!status || open) {
    const auto now = clock::now();
    if (!status && now >= deadline) {
      run.timedOut = true;
      status = endAndReap(pid);
      break;
    }
    // What it started may keep the pipe open: read on briefly only.
    if (status && now - endedAt > std::chrono::milliseconds(200)) break;
    if (open) {
      pollfd readable{ends[0], POLLIN, 0};
      // Waiting at most 10 ms keeps the deadline in view even when the child prints nothing.
      if (::poll(&readable, 1, 10) > 0) {
        char chunk[4096];
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got > 0) {
          run.output.append(chunk, static_cast<std::size_t>(got));
          // Drops the oldest bytes: with keepBytes at 10 and 14 held, the first 4 go.
          if (run.output.size() > keepBytes) run.output.erase(0, run.output.size() - keepBytes);
        } else if (got == 0 || errno != EINTR) {
          open = false;
        }
      }
    } else {
      // With the pipe closed there is no poll to pause in, so this wait keeps the loop from
      // spinning.
      status = waitForChild(pid, std::chrono::milliseconds(10));
      if (status) endedAt = clock::now();
      continue;
    }
    if (!status) {
      status = waitForChild(pid, std::chrono::milliseconds(0));
      if (status) endedAt = clock::now();
    }
  }
  ::close(ends[0]);
  // Each way out of the loop has set status: its condition, the timeout, or the break after the
  // child's end.
  run.status = *status;
  return run;
}

std::string describeEnd(const captured_run& run) {
  if (!run.started) return "did not start: " + run.error;
  if (run.timedOut) return "did not end in time and was killed";
  if (WIFSIGNALED(run.status)) return "signal " + std::to_string(WTERMSIG(run.status));
  return "exit status " + std::to_string(WEXITSTATUS(run.status));
}

// Empty lines are skipped and do not count: "a\n\nb\n" with a count of 2 gives both a and b.
std::string lastLines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  // The sizes are unsigned, so the subtraction is made only when there are more lines than count.
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += "\n  " + lines[i];
  return out;
}

}  // namespace vesk_host
