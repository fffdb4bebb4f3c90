#include "child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "executable.h"
#include "lasting_thread.h"

namespace vesk_host {

namespace {

// Everything the child does between fork and exec: async-signal-safe calls
// only, since this process may have other threads.
struct child_plan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int in, out, err;  // already real descriptors: /dev/null opened before
  bool ownSession;
  bool diesWithParent;
  pid_t parent;
  int report;  // the exec's errno goes here; closed by a successful exec
};

[[noreturn]] void becomeChild(const child_plan& plan) {
  if (plan.ownSession)
    ::setsid();
  else
    ::setpgid(0, 0);
  if (plan.diesWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The parent may have ended before the line above: nothing would then
    // send the signal.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  // Born with no signal blocked or ignored by this process (serve blocks
  // SIGINT and SIGTERM in every thread, the lasting thread all of them).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD})
    ::sigaction(sig, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Sources first out of the way of 0-2, so that none is overwritten
  // before it is copied.
  // (This process may run with 0-2 closed, so the report too.)
  int sources[3] = {plan.in, plan.out, plan.err};
  for (int& fd : sources) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int reportFd = ::fcntl(plan.report, F_DUPFD_CLOEXEC, 3);
  for (int target = 0; target < 3; ++target) ::dup2(sources[target], target);
  const unsigned report = static_cast<unsigned>(reportFd);
  if (report > 3) ::close_range(3, report - 1, 0);
  ::close_range(report + 1, ~0U, 0);
  ::execve(plan.path, plan.argv, plan.envp);
  const int why = errno;
  (void)!::write(reportFd, &why, sizeof why);
  ::_exit(127);
}

pid_t forkAndExec(const child_plan& plan) {
  const pid_t pid = ::fork();
  if (pid == 0) becomeChild(plan);
  return pid;
}

}  // namespace

std::vector<char*> execArray(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawnChild(const spawn_request& request, std::string& error) {
  if (request.argv.empty() || request.argv[0].empty()) {
    error = "no program to start";
    return -1;
  }
  const std::string& program = request.argv[0];
  const std::string path = program.find('/') == std::string::npos ? findOnPath(program) : program;
  if (path.empty()) {
    error = "cannot start " + program + ": it is not on PATH";
    return -1;
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];
  if (null < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    error = "cannot start " + program + ": " + std::strerror(errno);
    if (null >= 0) ::close(null);
    return -1;
  }
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = request.environment;
  const std::vector<char*> argp = execArray(args);
  const std::vector<char*> envp = execArray(env);
  const auto orNull = [null](int fd) { return fd < 0 ? null : fd; };
  const child_plan plan{path.c_str(),        argp.data(),
                        envp.data(),         orNull(request.in),
                        orNull(request.out), orNull(request.err),
                        request.ownSession,  request.diesWithParent,
                        ::getpid(),          report[1]};
  pid_t pid = -1;
  int forkError = 0;
  onLastingThread([&] {
    pid = forkAndExec(plan);
    forkError = errno;
  });
  ::close(report[1]);
  ::close(null);
  if (pid < 0) {
    ::close(report[0]);
    error = "cannot start " + program + ": " + std::strerror(forkError);
    return -1;
  }
  int why = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = "cannot start " + path + ": " + std::strerror(why);
    return -1;
  }
  return pid;
}

}  // namespace vesk_host
