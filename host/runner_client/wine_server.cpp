#include "wine_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "child_spawn.h"
#include "child_wait.h"
#include "wine_locator.h"
#include "wine_prefix.h"

namespace vesk_host {

bool wine_server::startIfNeeded(const wine_installation& wine, const wine_prefix_files& files,
                                const std::vector<std::string>& environment, std::string& error) {
  if (runLogged({wine.wineserver, "-k0"}, environment, files.log) == 0) return true;
  // No vesk-host uses the prefix now: the log starts afresh.
  std::ofstream(files.log, std::ios::trunc).flush();
  const int log = ::open(files.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  spawn_request request;
  request.argv = {wine.wineserver, "-f", "-p"};
  request.environment = environment;
  request.out = log;
  request.err = log;
  request.ownSession = true;
  // Another vesk-host may still use it when this one ends: the watcher stops it.
  request.diesWithParent = false;
  std::string why;
  server_ = spawnChild(request, why);
  if (log >= 0) ::close(log);
  if (server_ <= 0) {
    server_ = -1;
    error = "cannot start " + wine.wineserver + " (" + why + "); is it a Wine server?";
    return false;
  }
  // Up once it answers; a server that ended instead says why in the log.
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    if (waitForChild(server_, std::chrono::milliseconds(0))) {
      server_ = -1;
      break;
    }
    up = runLogged({wine.wineserver, "-k0"}, environment, files.log) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!up) {
    stopOwn(wine, environment);
    error = "the Wine server for " + files.prefix + " did not start; the end of " + files.log +
            ":" + lastLinesOf(files.log, 6);
    return false;
  }
  std::ofstream(files.serverPid) << server_ << "\n";
  // The first Wine program starts Wine's services, which keep its output
  // open until they end: let that be this one, writing to the log, not the
  // runner, whose pipes would then never close.
  runLogged({wine.wine, "cmd", "/c", "exit"}, environment, files.log);
  return true;
}

void wine_server::stopOwn(const wine_installation& wine,
                          const std::vector<std::string>& environment) {
  if (server_ <= 0) return;
  runLogged({wine.wineserver, "-k"}, environment, "/dev/null");
  ::kill(server_, SIGTERM);
  waitForChild(server_, std::chrono::hours(1));
  server_ = -1;
}

void wine_server::reapIfEnded() {
  if (server_ > 0) waitForChild(server_, std::chrono::milliseconds(0));
}

}  // namespace vesk_host
