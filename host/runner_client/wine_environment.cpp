/*
 * Brings Wine up in a fixed order: find its programs, name the prefix files, take the prefix lock,
 * make the prefix, join its users, start the server, then the watcher. A step that fails returns
 * null with the reason in error. The prefix lock is a local, so it covers set-up only; after that
 * the watcher process holds this user's place.
 */
#include "wine_environment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "child_environment.h"

namespace vesk_host {

std::unique_ptr<wine_environment> wine_environment::start(
    const std::string& explicitWine, const std::function<void(const std::string&)>& progress,
    std::string& error) {
  std::unique_ptr<wine_environment> self(new wine_environment());
  if (!locateWine(explicitWine, self->installation_, error)) return nullptr;
  if (!findPrefixFiles(self->files_, error)) return nullptr;
  const std::vector<std::string> environment = childEnvironment(self->environment());

  const prefix_lock lock(self->files_, progress, error);
  if (!lock.held()) return nullptr;
  if (!makePrefixOnce(self->installation_, self->files_, environment, progress, error))
    return nullptr;

  const int users = ::open(self->files_.users.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (users < 0 || ::flock(users, LOCK_SH) != 0) {
    error = "cannot lock " + self->files_.users + ": " + std::strerror(errno);
    if (users >= 0) ::close(users);
    return nullptr;
  }
  // A flock belongs to the open file, so closing this copy keeps the shared lock while the forked
  // watcher holds its own. With no watcher, the close gives it up.
  struct users_guard {
    int fd;
    ~users_guard() { ::close(fd); }
  } usersHeld{users};

  if (!self->server_.startIfNeeded(self->installation_, self->files_, environment, error))
    return nullptr;
  if (!self->watcher_.start(self->installation_, self->files_, environment, users, error)) {
    // Does nothing when the server was already running before this start.
    self->server_.stopOwn(self->installation_, environment);
    return nullptr;
  }
  return self;
}

wine_environment::~wine_environment() {
  // The watcher has done its work once it has been waited for.
  watcher_.release();
  server_.reapIfEnded();
}

std::vector<std::string> wine_environment::command(const std::string& exe,
                                                   const std::vector<std::string>& args) const {
  std::vector<std::string> argv{wine(), exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace vesk_host
