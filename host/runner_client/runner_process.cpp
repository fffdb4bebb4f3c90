#include "runner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "child_environment.h"
#include "child_spawn.h"
#include "child_wait.h"
#include "crash_cause.h"
#include "group_guard.h"

namespace vesk_host {

std::unique_ptr<runner_process> runner_process::start(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& environment,
                                                      int errorFile, std::string& error) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(toChild[0]);
    ::close(toChild[1]);
    return nullptr;
  }
  spawn_request request;
  request.argv = argv;
  request.environment = childEnvironment(environment);
  request.in = toChild[0];
  request.out = fromChild[1];
  request.err = errorFile;
  const pid_t pid = spawnChild(request, error);
  ::close(fromChild[1]);
  if (pid < 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return nullptr;
  }
  // A reader of the host's own on the runner's input: a write to a runner
  // that is gone lands in the pipe instead of raising SIGPIPE, and its end
  // is read from its output. Not blocking, so a frame larger than the pipe
  // can wait for room or for that end.
  const int keptReader =
      ::fcntl(toChild[1], F_SETFL, O_NONBLOCK) == 0 ? ::fcntl(toChild[0], F_DUPFD_CLOEXEC, 3) : -1;
  ::close(toChild[0]);
  if (keptReader < 0) {
    error = std::string("cannot keep the runner's input open: ") + std::strerror(errno);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return nullptr;
  }
  std::unique_ptr<runner_process> made(new runner_process(pid, toChild[1], fromChild[0]));
  made->keptReader_ = keptReader;
  // The runner dies with this process; what Wine started for it is not its
  // child, and goes with its group.
  made->guard_ = group_guard::start(pid, error);
  if (!made->guard_) return nullptr;
  return made;
}

runner_process::runner_process(pid_t pid, int toChild, int fromChild)
    : pid_(pid),
      toChild_(toChild),
      fromChild_(fromChild),
      handle_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

runner_process::~runner_process() {
  kill();
  ::close(toChild_);
  ::close(keptReader_);
  ::close(fromChild_);
  if (handle_ >= 0) ::close(handle_);
}

void runner_process::interrupt() {
  // Its group goes when the thread that waits on it reaps it.
  if (handle_ >= 0) (void)::syscall(SYS_pidfd_send_signal, handle_, SIGKILL, nullptr, 0);
}

bool runner_process::hungUp() {
  pollfd wait{fromChild_, POLLIN, 0};
  if (::poll(&wait, 1, 0) <= 0) return false;
  if ((wait.revents & POLLIN) != 0) {
    // A wake the runner wrote as the host woke by itself is read past;
    // anything else waits for the next call.
    char chunk[512];
    const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) return false;
    frames_.feed(chunk, static_cast<std::size_t>(got));
    wait.revents = 0;
    if (::poll(&wait, 1, 0) <= 0) return false;
  }
  return (wait.revents & (POLLHUP | POLLERR)) != 0 && (wait.revents & POLLIN) == 0;
}

bool runner_process::ended() {
  if (reaped_) return true;
  siginfo_t info{};
  // WNOWAIT: reap() takes it, and records how it ended.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid_)
    return false;
  reap(std::chrono::milliseconds(0));
  return true;
}

bool runner_process::sendFrame() {
  // The runner waits for no more than one message of the host's at a time,
  // so one that goes on the pipe for want of room cannot be overtaken.
  if (sendThroughRings_ && link_->outgoing().put(frame_.data(), frame_.size())) {
    // A pipe too full for it already holds what wakes the runner.
    runnerWasAsleep_ = link_->ring();
    if (runnerWasAsleep_)
      (void)::write(toChild_, vesk_runner::wakeFrame().data(), vesk_runner::wakeFrame().size());
    return true;
  }
  return write(frame_.data(), frame_.size());
}

bool runner_process::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(toChild_, data, size);
    if (put >= 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    // The pipe is full: wait for the runner to read, or for its end.
    pollfd wait[2] = {{toChild_, POLLOUT, 0}, {fromChild_, 0, 0}};
    if (::poll(wait, 2, -1) < 0 && errno != EINTR) return false;
    if ((wait[1].revents & (POLLHUP | POLLERR)) != 0) return false;
  }
  return true;
}

runner_process::received runner_process::receive(std::chrono::milliseconds limit,
                                                 vesk_runner::message& out, std::string& error) {
  // Set when the wait begins: a message already in the ring costs no look
  // at the clock.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const auto decoded = [&](std::string_view body) {
    runnerWasAsleep_ = false;
    return vesk_runner::decode(body, out, error) ? received::message : received::broken;
  };
  for (;;) {
    std::string frameError;
    // What the runner put in its ring came before whatever is on the pipe.
    if (link_) {
      if (!link_->incoming().take(
              [this](const char* data, std::size_t size) { ringFrames_.feed(data, size); })) {
        error = "its message ring counts more than it holds";
        return received::broken;
      }
      if (std::optional<std::string_view> body = ringFrames_.next(frameError))
        return decoded(*body);
      if (!frameError.empty()) {
        error = frameError;
        return received::broken;
      }
    }
    if (std::optional<std::string_view> body = frames_.next(frameError)) {
      if (vesk_runner::isWake(*body)) continue;
      return decoded(*body);
    }
    if (!frameError.empty()) {
      error = frameError;
      return received::broken;
    }
    // The rest of a frame on the pipe is not worth a spin on the ring, nor
    // is an answer from a runner this end has just had to wake.
    if (link_ && !frames_.holdsPart() && !runnerWasAsleep_ && link_->spinForInput(true)) continue;
    const auto now = std::chrono::steady_clock::now();
    if (!deadline) deadline = now + limit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
    // What came without a ring is taken before the wait ends.
    if (left.count() <= 0) {
      if (link_ && link_->incoming().holds()) continue;
      return received::timeout;
    }
    if (link_ && !link_->sleep()) continue;
    pollfd wait{fromChild_, POLLIN, 0};
    const int ready =
        ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (link_) link_->awake();
    if (ready < 0 && errno != EINTR) {
      error = std::string("cannot wait for the runner: ") + std::strerror(errno);
      return received::broken;
    }
    if (ready <= 0) continue;
    char chunk[8192];
    const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (link_ && link_->incoming().holds()) continue;
      return received::closed;
    }
    frames_.feed(chunk, static_cast<std::size_t>(got));
  }
}

void runner_process::kill() {
  // Whatever of its group outlived it goes too, then the guard.
  if (!reaped_) ended(endAndReap(pid_));
  endProcessGroup(pid_);
  guard_.reset();
}

std::string runner_process::reap(std::chrono::milliseconds limit) {
  if (reaped_) return ended_;
  const std::optional<int> status = waitForChild(pid_, limit);
  endedByHost_ = !status && limit.count() > 0;
  ended(status ? *status : endAndReap(pid_));
  return ended_;
}

void runner_process::ended(int status) {
  reaped_ = true;
  if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    ended_ = vesk_runner::signalCause(signal_);
  } else {
    ended_ = "exit status " + std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace vesk_host
