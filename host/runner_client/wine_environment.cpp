#include "wine_environment.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace vesk_host {

const char* const wineInstallLine =
    "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386";

namespace {

bool isExecutable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (isExecutable(candidate)) return candidate;
  }
  return "";
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool makeFolders(const std::string& path, std::string& error) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string cacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache";
  const passwd* user = ::getpwuid(::getuid());
  if (user && user->pw_dir) return std::string(user->pw_dir) + "/.cache";
  return "";
}

// The variables Wine reads that vesk-host sets itself, and those that would
// open a window.
bool replaced(const std::string& entry) {
  static const char* const names[] = {"WINEPREFIX",       "WINEARCH", "WINEDEBUG",
                                      "WINEDLLOVERRIDES", "DISPLAY",  "WAYLAND_DISPLAY"};
  for (const char* name : names) {
    const std::size_t length = std::strlen(name);
    if (entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=')
      return true;
  }
  return false;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv in a session of its own (so the terminal's Ctrl-C does not
// reach it), with standard input from /dev/null and its output appended to
// log. The caller's blocked signals are not passed on: serve blocks SIGINT
// and SIGTERM in every thread.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment,
            const std::string& log) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(environment);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &files, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// The exit status, or -1 when it did not start or ended by a signal.
int waitFor(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::string& log) {
  return waitFor(spawn(argv, environment, log));
}

std::string lastLines(const std::string& path, std::size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::string out;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += "\n  " + lines[i];
  return out;
}

// Takes the lock; says why it waits when another vesk-host holds it for
// longer than a start or a stop takes.
void lockExclusive(int fd, const std::function<void(const std::string&)>& progress,
                   const std::string& prefix) {
  for (int i = 0; i < 20; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (progress) progress("waiting for another vesk-host to finish with the Wine prefix " + prefix);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// --- The watcher: a forked child that may use only async-signal-safe calls,
// since vesk-host can have threads when it forks. Everything it needs is
// prepared before the fork.

struct watcher_plan {
  const char* lockPath;
  const char* serverPidPath;
  char* const* killArgv;  // wineserver -k
  char* const* waitArgv;  // wineserver -w
  char* const* environment;
  int pipe;   // read end: end of file when vesk-host has gone
  int users;  // holds the shared lock of one user of the prefix
};

void runQuietly(char* const* argv, char* const* environment) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(argv[0], argv, environment);
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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

  // The same lock as start() takes: no vesk-host joins while this one decides.
  const int lock = ::open(plan.lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0)
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  ::flock(plan.users, LOCK_UN);
  const bool last = ::flock(plan.users, LOCK_EX | LOCK_NB) == 0;
  if (last && liveServer(plan.serverPidPath) > 0) {
    runQuietly(plan.killArgv, plan.environment);
    runQuietly(plan.waitArgv, plan.environment);
    ::unlink(plan.serverPidPath);
  }
  ::_exit(0);
}

}  // namespace

std::unique_ptr<wine_environment> wine_environment::start(
    const std::string& explicitWine, const std::function<void(const std::string&)>& progress,
    std::string& error) {
  std::unique_ptr<wine_environment> self(new wine_environment());
  const std::string install = "Install it (Debian, as root: " + std::string(wineInstallLine) +
                              "), or name it with --wine PATH or VESK_WINE";

  const char* variable = std::getenv("VESK_WINE");
  if (!explicitWine.empty() || (variable && *variable)) {
    const std::string given = !explicitWine.empty() ? explicitWine : variable;
    if (!isExecutable(given)) {
      error = "the Wine named by " + std::string(!explicitWine.empty() ? "--wine" : "VESK_WINE") +
              " (" + given + ") is not an executable file";
      return nullptr;
    }
    self->wine_ = given;
  } else {
    self->wine_ = onPath("wine");
    if (self->wine_.empty()) {
      error = "a Windows DLL runs under Wine, and wine is not on PATH. " + install;
      return nullptr;
    }
  }
  // The server of the same installation as the wine given: another version
  // refuses its clients.
  const std::string sibling = folderOf(self->wine_) + "/wineserver";
  self->wineserver_ = isExecutable(sibling) ? sibling : onPath("wineserver");
  if (self->wineserver_.empty()) {
    error = "wineserver was found neither beside " + self->wine_ + " nor on PATH. " + install;
    return nullptr;
  }

  const std::string cache = cacheFolder();
  if (cache.empty()) {
    error = "no cache folder for the Wine prefix: set HOME or XDG_CACHE_HOME";
    return nullptr;
  }
  self->folder_ = cache + "/vesk-host";
  self->prefix_ = self->folder_ + "/wine-prefix-win32";
  if (!makeFolders(self->folder_, error)) return nullptr;

  for (char** entry = environ; *entry; ++entry)
    if (!replaced(*entry)) self->environment_.emplace_back(*entry);
  self->environment_.push_back("WINEPREFIX=" + self->prefix_);
  self->environment_.push_back("WINEARCH=win32");
  self->environment_.push_back("WINEDEBUG=-all");
  // No .NET or HTML engine to install, no menu entries or file associations.
  self->environment_.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");

  const std::string lockPath = self->prefix_ + ".lock";
  const std::string usersPath = self->prefix_ + ".users";
  const std::string serverPidPath = self->prefix_ + ".server";
  const std::string log = self->prefix_ + ".log";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return nullptr;
  }
  struct lock_guard {
    int fd;
    ~lock_guard() { ::close(fd); }
  } lockHeld{lock};
  lockExclusive(lock, progress, self->prefix_);

  const std::string madeMark = self->prefix_ + "/.vesk-host-made";
  if (::access(madeMark.c_str(), F_OK) != 0) {
    if (progress)
      progress("making the Wine prefix " + self->prefix_ +
               " (first use only; this takes a few seconds)");
    std::remove(log.c_str());
    const auto began = std::chrono::steady_clock::now();
    // The boot's own server must be gone before the one kept for our life starts.
    const int booted = run({self->wine_, "wineboot", "-i"}, self->environment_, log);
    run({self->wineserver_, "-w"}, self->environment_, log);
    if (booted != 0) {
      error = "making the Wine prefix " + self->prefix_ + " failed (wine wineboot -i " +
              (booted < 0 ? std::string("did not finish") : "exited " + std::to_string(booted)) +
              "); the end of its output, from " + log + ":" + lastLines(log, 6) +
              "\nIf it says wine32 is missing: " + wineInstallLine;
      return nullptr;
    }
    std::ofstream(madeMark) << "made by vesk-host\n";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    char took[64];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    if (progress) progress("Wine prefix made in " + std::string(took));
  }

  const int users = ::open(usersPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (users < 0 || ::flock(users, LOCK_SH) != 0) {
    error = "cannot lock " + usersPath + ": " + std::strerror(errno);
    if (users >= 0) ::close(users);
    return nullptr;
  }
  struct users_guard {
    int fd;
    ~users_guard() { ::close(fd); }
  } usersHeld{users};

  const bool running = run({self->wineserver_, "-k0"}, self->environment_, log) == 0;
  // A server started here and not handed to a watcher is stopped again.
  const auto stopOwnServer = [&self] {
    if (self->server_ <= 0) return;
    run({self->wineserver_, "-k"}, self->environment_, "/dev/null");
    ::kill(self->server_, SIGTERM);
    waitFor(self->server_);
    self->server_ = -1;
  };
  if (!running) {
    // No vesk-host uses the prefix now: the log starts afresh.
    std::ofstream(log, std::ios::trunc).flush();
    self->server_ = spawn({self->wineserver_, "-f", "-p"}, self->environment_, log);
    if (self->server_ <= 0) {
      error = "cannot start " + self->wineserver_ + "; is it a Wine server?";
      return nullptr;
    }
    // Up once it answers; a server that ended instead says why in the log.
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
      int status = 0;
      if (::waitpid(self->server_, &status, WNOHANG) == self->server_) {
        self->server_ = -1;
        break;
      }
      up = run({self->wineserver_, "-k0"}, self->environment_, log) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up) {
      stopOwnServer();
      error = "the Wine server for " + self->prefix_ + " did not start; the end of " + log + ":" +
              lastLines(log, 6);
      return nullptr;
    }
    std::ofstream(serverPidPath) << self->server_ << "\n";
    // The first Wine program starts Wine's services, which keep its output
    // open until they end: let that be this one, writing to the log, not the
    // runner, whose pipes would then never close.
    run({self->wine_, "cmd", "/c", "exit"}, self->environment_, log);
  }

  // Everything the watcher needs, made before the fork.
  std::vector<std::string> killCommand{self->wineserver_, "-k"};
  std::vector<std::string> waitCommand{self->wineserver_, "-w"};
  std::vector<std::string> watcherEnvironment = self->environment_;
  const std::vector<char*> killArgv = pointers(killCommand);
  const std::vector<char*> waitArgv = pointers(waitCommand);
  const std::vector<char*> watcherEnv = pointers(watcherEnvironment);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    stopOwnServer();
    return nullptr;
  }
  const watcher_plan plan{lockPath.c_str(),
                          serverPidPath.c_str(),
                          killArgv.data(),
                          waitArgv.data(),
                          watcherEnv.data(),
                          ends[0],
                          users};
  const pid_t watcher = ::fork();
  if (watcher == 0) watch(plan);
  ::close(ends[0]);
  if (watcher < 0) {
    ::close(ends[1]);
    error = std::string("cannot start the Wine watcher: ") + std::strerror(errno);
    stopOwnServer();
    return nullptr;
  }
  self->watcher_ = watcher;
  self->watcherPipe_ = ends[1];
  return self;
}

wine_environment::~wine_environment() {
  if (watcherPipe_ >= 0) ::close(watcherPipe_);
  waitFor(watcher_);
  // Reaps the server if the watcher stopped it; one another vesk-host still
  // uses runs on and is left to init.
  if (server_ > 0) {
    int status = 0;
    ::waitpid(server_, &status, WNOHANG);
  }
}

std::vector<std::string> wine_environment::command(const std::string& exe,
                                                   const std::vector<std::string>& args) const {
  std::vector<std::string> argv{wine_, exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> wine_environment::environment() const { return environment_; }

}  // namespace vesk_host
