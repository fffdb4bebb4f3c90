#include "runner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

extern char** environ;

namespace vesk_host {

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> byName;
  std::vector<std::string> order;
  const auto put = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (byName.find(name) == byName.end()) order.push_back(name);
    byName[name] = entry;
  };
  for (char** at = environ; at && *at; ++at) put(*at);
  for (const std::string& entry : overrides) put(entry);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const std::string& name : order) out.push_back(byName[name]);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(&text[0]);
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::unique_ptr<runner_process> runner_process::start(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& environment,
                                                      int errorFile, std::string& error) {
  if (argv.empty()) {
    error = "no runner program to start";
    return nullptr;
  }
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
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&files, fromChild[1], 1);
  posix_spawn_file_actions_adddup2(&files, errorFile, 2);
  // Nothing else of the host's (a listening socket of serve, say) goes with it.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, born with no signal blocked or ignored by the host.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(environment);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argp[0], &files, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (failed != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(failed);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return nullptr;
  }
  return std::unique_ptr<runner_process>(new runner_process(pid, toChild[1], fromChild[0]));
}

runner_process::~runner_process() {
  if (!reaped_) kill();
  ::close(toChild_);
  ::close(fromChild_);
}

bool runner_process::send(const vesk_runner::message& m) {
  const std::string frame = vesk_runner::encode(m);
  // A runner that died must not end the host with SIGPIPE: blocked on this
  // thread for the write, and taken back if it was raised.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  bool ok = true;
  bool broke = false;
  const char* data = frame.data();
  std::size_t size = frame.size();
  while (size > 0) {
    const ssize_t put = ::write(toChild_, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      broke = errno == EPIPE;
      ok = false;
      break;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  if (broke && !sigismember(&before, SIGPIPE)) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

runner_process::received runner_process::receive(std::chrono::milliseconds limit,
                                                 vesk_runner::message& out, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string frameError;
    if (std::optional<std::string> body = frames_.next(frameError)) {
      std::optional<vesk_runner::message> m = vesk_runner::decode(*body, error);
      if (!m) return received::broken;
      out = std::move(*m);
      return received::message;
    }
    if (!frameError.empty()) {
      error = frameError;
      return received::broken;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return received::timeout;
    pollfd wait{fromChild_, POLLIN, 0};
    const int ready =
        ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno != EINTR) {
      error = std::string("cannot wait for the runner: ") + std::strerror(errno);
      return received::broken;
    }
    if (ready <= 0) continue;
    char chunk[8192];
    const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return received::closed;
    frames_.feed(chunk, static_cast<std::size_t>(got));
  }
}

void runner_process::kill() {
  {
    const std::lock_guard<std::mutex> lock(reaping_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  reap(std::chrono::milliseconds(0));
}

void runner_process::interrupt() {
  const std::lock_guard<std::mutex> lock(reaping_);
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

bool runner_process::hungUp() const {
  pollfd wait{fromChild_, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLHUP | POLLERR)) != 0 &&
         (wait.revents & POLLIN) == 0;
}

bool runner_process::ended() {
  {
    const std::lock_guard<std::mutex> lock(reaping_);
    if (reaped_) return true;
    siginfo_t info{};
    // WNOWAIT: the process is reaped by reap(), which records how it ended.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_)
      return false;
  }
  reap(std::chrono::milliseconds(0));
  return true;
}

std::string runner_process::reap(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(reaping_);
      if (reaped_) return ended_;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        break;
      }
      if (done < 0 && errno != EINTR) {
        reaped_ = true;
        ended_ = "an unknown end";
        return ended_;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        endedByHost_ = limit.count() > 0;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    ended_ = vesk_runner::signalCause(signal_);
  } else {
    ended_ = "exit status " + std::to_string(WEXITSTATUS(status));
  }
  return ended_;
}

}  // namespace vesk_host
