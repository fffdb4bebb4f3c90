/*
 * Forks a child that runs body with the write ends of a set of pipes, while the parent collects
 * what comes out of the read ends. The pipes are made before the fork, so both sides hold both
 * ends and each closes the half it does not use. The parent's loop watches the deadline, the
 * channels and the child's end in turn. It then drains what is left and turns the wait status into
 * the outcome.
 */
#include "forked_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "child_wait.h"

namespace vesk_host {

namespace {

using clock = std::chrono::steady_clock;

void closeAll(const std::vector<int>& fds) {
  for (const int fd : fds)
    if (fd >= 0) ::close(fd);
}

// Reads what is there into text, keeping its last keep bytes; false at the
// end of the channel.
bool readInto(int fd, std::string& text, std::size_t keep) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got < 0 && errno == EINTR) return true;
  // An empty non-blocking channel (EAGAIN) reads as the end too, which is what stops the last
  // drain in runForked.
  if (got <= 0) return false;
  text.append(chunk, static_cast<std::size_t>(got));
  // Cut only past twice keep, so the bytes are not moved on every read: with keep at 10000, 20001
  // bytes become 10000. runForked makes the final cut.
  if (text.size() > keep * 2) text.erase(0, text.size() - keep);
  return true;
}

}  // namespace

forked_outcome runForked(std::size_t channels,
                         const std::function<int(const std::vector<int>&)>& body,
                         std::chrono::milliseconds limit, std::size_t keepBytes) {
  const auto started = clock::now();
  // how starts as notStarted, so the early returns below only fill in error.
  forked_outcome outcome;
  std::vector<int> readEnds;
  std::vector<int> writeEnds;
  for (std::size_t i = 0; i < channels; ++i) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      outcome.error = std::string("cannot make a pipe: ") + std::strerror(errno);
      closeAll(readEnds);
      closeAll(writeEnds);
      return outcome;
    }
    readEnds.push_back(ends[0]);
    writeEnds.push_back(ends[1]);
  }
  // Text still in stdio buffers would be copied by the fork and written by both processes.
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.error = std::string("cannot fork: ") + std::strerror(errno);
    closeAll(readEnds);
    closeAll(writeEnds);
    return outcome;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // A parent that died before prctl took effect sends no signal; the changed parent pid shows
    // it.
    if (::getppid() != parent) ::_exit(127);
    closeAll(readEnds);
    const int code = body(writeEnds);
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::setpgid(pid, pid);  // as the child does: no race over which runs first
  // While this process held a write end itself, its read end would never come to an end of file.
  closeAll(writeEnds);

  const auto deadline = started + limit;
  outcome.channels.assign(channels, "");
  std::vector<bool> open(channels, true);
  const auto anyOpen = [&] { return std::find(open.begin(), open.end(), true) != open.end(); };
  std::optional<int> status;
  clock::time_point endedAt;
  while (!status || anyOpen()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (!status && left <= 0) {
      status = endAndReap(pid);
      outcome.how = forked_outcome::end::timedOut;
      break;
    }
    // What the child started may hold a channel open: read on briefly only.
    if (status && clock::now() - endedAt > std::chrono::milliseconds(200)) break;
    // poll skips a negative descriptor, so a finished channel keeps its index without waking the
    // loop.
    std::vector<pollfd> readable;
    for (std::size_t i = 0; i < channels; ++i)
      readable.push_back({open[i] ? readEnds[i] : -1, POLLIN, 0});
    // At most 20 ms, so that the end of a silent child is noticed soon; at least 1, as left may be
    // negative once the child has ended.
    const int wait = static_cast<int>(std::clamp<long long>(left, 1, 20));
    if (anyOpen() && ::poll(readable.data(), readable.size(), wait) > 0) {
      for (std::size_t i = 0; i < channels; ++i)
        if (readable[i].revents != 0)
          open[i] = readInto(readEnds[i], outcome.channels[i], keepBytes);
    } else if (!anyOpen()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    if (!status) {
      status = waitForChild(pid, std::chrono::milliseconds(0));
      if (status) endedAt = clock::now();
    }
  }
  // What is left in the channels, without waiting on a writer that stays.
  for (std::size_t i = 0; i < channels; ++i) {
    ::fcntl(readEnds[i], F_SETFL, ::fcntl(readEnds[i], F_GETFL) | O_NONBLOCK);
    while (readInto(readEnds[i], outcome.channels[i], keepBytes)) {
    }
    if (outcome.channels[i].size() > keepBytes)
      outcome.channels[i].erase(0, outcome.channels[i].size() - keepBytes);
  }
  closeAll(readEnds);
  outcome.seconds = std::chrono::duration<double>(clock::now() - started).count();
  if (outcome.how == forked_outcome::end::timedOut) return outcome;
  // status is set here: apart from the timeout, returned above, the loop is left only after
  // waitForChild gave one.
  if (WIFSIGNALED(*status)) {
    outcome.how = forked_outcome::end::signalled;
    outcome.code = WTERMSIG(*status);
  } else {
    outcome.how = forked_outcome::end::exited;
    outcome.code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 0;
  }
  return outcome;
}

}  // namespace vesk_host
