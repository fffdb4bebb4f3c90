#include "group_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "child_environment.h"
#include "child_spawn.h"
#include "child_wait.h"

namespace vesk_host {

namespace {

// End of file without "done": this process is gone.
constexpr char script[] = "IFS= read -r said; [ \"$said\" = done ] || kill -s KILL -- \"-$1\"";

}  // namespace

std::unique_ptr<group_guard> group_guard::start(pid_t group, std::string& error) {
  // A socket rather than a pipe: telling a guard that has gone must not
  // raise SIGPIPE.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot make a socket pair: ") + std::strerror(errno);
    return nullptr;
  }
  spawn_request request;
  request.argv = {"/bin/sh", "-c", script, "vesk-host-group-guard", std::to_string(group)};
  request.environment = childEnvironment();
  request.in = ends[0];
  request.ownSession = true;
  request.diesWithParent = false;
  const pid_t pid = spawnChild(request, error);
  ::close(ends[0]);
  if (pid < 0) {
    ::close(ends[1]);
    return nullptr;
  }
  return std::unique_ptr<group_guard>(new group_guard(pid, ends[1]));
}

group_guard::~group_guard() {
  (void)!::send(pipe_, "done\n", 5, MSG_NOSIGNAL);
  ::close(pipe_);
  if (!waitForChild(pid_, std::chrono::milliseconds(1000))) endAndReap(pid_);
}

}  // namespace vesk_host
