#include "wine_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "child_spawn.h"
#include "child_wait.h"
#include "wine_locator.h"
#include "wine_prefix.h"

namespace vesk_host {

namespace {

// The watcher is a forked child that may use only async-signal-safe calls,
// since vesk-host can have threads when it forks. Everything it needs is
// prepared before the fork.
struct watcher_plan {
  const char* lockPath;
  const char* serverPidPath;
  char* const* killArgv;      // wineserver -k
  char* const* waitArgv;      // wineserver -w
  char* const* askArgv;       // wineserver -k0: whether one runs
  char* const* leftoverArgv;  // ends what still runs in the prefix
  char* const* environment;
  int pipe;   // read end: end of file when vesk-host has gone
  int users;  // holds the shared lock of one user of the prefix
};

// Every process of this user whose folder is in the prefix (Wine's own run
// in its C: drive) is Wine's, once no vesk-host uses the prefix.
constexpr char leftoverScript[] =
    "for p in /proc/[0-9]*; do case \"$(readlink \"$p/cwd\" 2>/dev/null)\" in \"$1\"/*) "
    "kill -s KILL \"${p#/proc/}\" 2>/dev/null;; esac; done";

// Its wait status; -1 when it could not be started.
int runQuietly(char* const* argv, char* const* environment) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(argv[0], argv, environment);
    ::_exit(127);
  }
  int status = -1;
  if (pid > 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  return status;
}

// Reads the pid in the file and whether it is a running wineserver.
pid_t liveServer(const char* pidPath) {
  const int fd = ::open(pidPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  pid_t pid = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
    pid = pid * 10 + (text[i] - '0');
  if (pid <= 0 || ::kill(pid, 0) != 0) return -1;
  // /proc/PID/comm must start with "wineserver": a pid reused since is left alone.
  char commPath[64] = "/proc/";
  char digits[16];
  int n = 0;
  for (pid_t rest = pid; rest > 0; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
  int at = 6;
  while (n > 0) commPath[at++] = digits[--n];
  const char tail[] = "/comm";
  for (const char c : tail) commPath[at++] = c;
  const int comm = ::open(commPath, O_RDONLY | O_CLOEXEC);
  if (comm < 0) return -1;
  char name[32] = {};
  const ssize_t read = ::read(comm, name, sizeof name - 1);
  ::close(comm);
  const char expected[] = "wineserver";
  if (read < static_cast<ssize_t>(sizeof expected - 1)) return -1;
  for (std::size_t i = 0; i + 1 < sizeof expected; ++i)
    if (name[i] != expected[i]) return -1;
  return pid;
}

// Keeps only the pipe and the users' lock: a copy of any other descriptor
// (the set-up lock, a runner's pipe, serve's socket) would outlive vesk-host.
void closeAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd)
      if (fd != a && fd != b) ::dup2(null, fd);
    if (null > 2 && null != a && null != b) ::close(null);
  }
  const unsigned low = 3;
  if (static_cast<unsigned>(a) > low) ::close_range(low, static_cast<unsigned>(a) - 1, 0);
  if (b > a + 1) ::close_range(static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1, 0);
  ::close_range(static_cast<unsigned>(b) + 1, ~0U, 0);
}

[[noreturn]] void watch(const watcher_plan& plan) {
  closeAllBut(plan.pipe, plan.users);
  // Told apart from vesk-host in ps (a fork has its command line).
  ::prctl(PR_SET_NAME, "vesk-host-wine", 0, 0, 0);
  ::setsid();  // out of the terminal's process group: Ctrl-C must not end it first
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int sig : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  char byte = 0;
  while (true) {
    const ssize_t got = ::read(plan.pipe, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }

  // The same lock as a start takes: no vesk-host joins while this one decides.
  const int lock = ::open(plan.lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0)
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  ::flock(plan.users, LOCK_UN);
  const bool last = ::flock(plan.users, LOCK_EX | LOCK_NB) == 0;
  if (last) {
    const bool ours = liveServer(plan.serverPidPath) > 0;
    if (ours) {
      runQuietly(plan.killArgv, plan.environment);
      runQuietly(plan.waitArgv, plan.environment);
    }
    // A server of the user's own is left alone, with what runs on it; with
    // none at all, what Wine left running serves nothing.
    const bool other = !ours && runQuietly(plan.askArgv, plan.environment) == 0;
    ::unlink(plan.serverPidPath);
    if (!other) runQuietly(plan.leftoverArgv, plan.environment);
  }
  ::_exit(0);
}

}  // namespace

bool wine_watcher::start(const wine_installation& wine, const wine_prefix_files& files,
                         const std::vector<std::string>& environment, int users,
                         std::string& error) {
  std::vector<std::string> killCommand{wine.wineserver, "-k"};
  std::vector<std::string> waitCommand{wine.wineserver, "-w"};
  std::vector<std::string> askCommand{wine.wineserver, "-k0"};
  std::vector<std::string> leftoverCommand{"/bin/sh", "-c", leftoverScript, "vesk-host-wine",
                                           files.prefix};
  std::vector<std::string> watcherEnvironment = environment;
  const std::vector<char*> killArgv = execArray(killCommand);
  const std::vector<char*> waitArgv = execArray(waitCommand);
  const std::vector<char*> askArgv = execArray(askCommand);
  const std::vector<char*> leftoverArgv = execArray(leftoverCommand);
  const std::vector<char*> watcherEnv = execArray(watcherEnvironment);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  const watcher_plan plan{files.lock.c_str(),
                          files.serverPid.c_str(),
                          killArgv.data(),
                          waitArgv.data(),
                          askArgv.data(),
                          leftoverArgv.data(),
                          watcherEnv.data(),
                          ends[0],
                          users};
  const pid_t watcher = ::fork();
  if (watcher == 0) watch(plan);
  ::close(ends[0]);
  if (watcher < 0) {
    ::close(ends[1]);
    error = std::string("cannot start the Wine watcher: ") + std::strerror(errno);
    return false;
  }
  pid_ = watcher;
  pipe_ = ends[1];
  return true;
}

void wine_watcher::release() {
  if (pipe_ >= 0) ::close(pipe_);
  if (pid_ > 0) waitForChild(pid_, std::chrono::hours(1));
  pipe_ = -1;
  pid_ = -1;
}

}  // namespace vesk_host
