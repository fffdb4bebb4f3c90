/*
 * Keeps one Wine prefix per user in the cache folder and makes it once, however many processes ask
 * for it. findPrefixFiles names the files, prefix_lock lets one process at a time work on them,
 * and makePrefixOnce, called with that lock held, boots the prefix and leaves a mark inside it.
 * runLogged runs the Wine programs and gathers their output in one log, from which lastLinesOf
 * quotes when something fails.
 */
#include "wine_prefix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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

#include "captured_run.h"
#include "child_spawn.h"
#include "child_wait.h"
#include "wine_locator.h"

namespace vesk_host {

namespace {

bool makeFolders(const std::string& path, std::string& error) {
  // Makes each parent before its child: "/home/u/.cache" tries "/home", "/home/u", then the whole
  // path. Starting at 1 skips the empty name before the leading slash, and the step at path.size()
  // makes the last folder.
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
  // An empty or relative value is passed over, here and for HOME, so the prefix never depends on
  // the current directory.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache";
  const passwd* user = ::getpwuid(::getuid());
  if (user && user->pw_dir) return std::string(user->pw_dir) + "/.cache";
  return "";
}

}  // namespace

bool findPrefixFiles(wine_prefix_files& files, std::string& error) {
  const std::string cache = cacheFolder();
  if (cache.empty()) {
    error = "no cache folder for the Wine prefix: set HOME or XDG_CACHE_HOME";
    return false;
  }
  const std::string folder = cache + "/vesk-host";
  if (!makeFolders(folder, error)) return false;
  files.prefix = folder + "/wine-prefix-win32";
  // These files lie beside the prefix, not in it, so the lock can be taken before the prefix
  // exists.
  files.lock = files.prefix + ".lock";
  files.users = files.prefix + ".users";
  files.serverPid = files.prefix + ".server";
  files.log = files.prefix + ".log";
  return true;
}

// The same settings serve the making of the prefix and later runs in it; WINEARCH has to match the
// architecture the prefix was made with, or Wine refuses it.
std::vector<std::string> wineSettings(const wine_prefix_files& files) {
  // No .NET or HTML engine to install, no menu entries or file associations,
  // and no display to open a window on.
  return {"WINEPREFIX=" + files.prefix,
          "WINEARCH=win32",
          "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
          "DISPLAY",
          "WAYLAND_DISPLAY"};
}

prefix_lock::prefix_lock(const wine_prefix_files& files,
                         const std::function<void(const std::string&)>& progress,
                         std::string& error) {
  fd_ = ::open(files.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = "cannot open " + files.lock + ": " + std::strerror(errno);
    return;
  }
  // 20 tries 100 ms apart give a short holder about 2 s before the user is told of the wait; after
  // that flock blocks, and is retried when a signal interrupts it.
  for (int i = 0; i < 20; ++i) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (progress)
    progress("waiting for another vesk-host to finish with the Wine prefix " + files.prefix);
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

prefix_lock::~prefix_lock() {
  // The lock is freed when the last copy of this descriptor is closed, so a forked child that does
  // not exec must close its copy. The lock file stays: if it were removed, two processes could
  // lock different files under the same name.
  if (fd_ >= 0) ::close(fd_);
}

int runLogged(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& log) {
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  spawn_request request;
  request.argv = argv;
  request.environment = environment;
  request.out = out;
  request.err = out;
  request.ownSession = true;
  std::string error;
  const pid_t pid = spawnChild(request, error);
  if (out >= 0) ::close(out);
  if (pid < 0) return -1;
  // The limit of a year amounts to waiting until the child ends, so the result is read directly as
  // a wait status.
  const int status = *waitForChild(pid, std::chrono::hours(24 * 365));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lastLinesOf(const std::string& path, std::size_t count) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return lastLines(text.str(), count);
}

bool makePrefixOnce(const wine_installation& wine, const wine_prefix_files& files,
                    const std::vector<std::string>& environment,
                    const std::function<void(const std::string&)>& progress, std::string& error) {
  const std::string madeMark = files.prefix + "/.vesk-host-made";
  // The mark is written only after a boot that succeeded, so a prefix folder left by an
  // interrupted or failed boot does not count as made and is booted again.
  if (::access(madeMark.c_str(), F_OK) == 0) return true;
  if (progress)
    progress("making the Wine prefix " + files.prefix +
             " (first use only; this takes a few seconds)");
  // Runs append to the log, so an old one is removed first; the lines quoted on failure are then
  // from this attempt.
  std::remove(files.log.c_str());
  const auto began = std::chrono::steady_clock::now();
  // The boot's own server must be gone before the one kept for our life starts.
  const int booted = runLogged({wine.wine, "wineboot", "-i"}, environment, files.log);
  // Waits for the server to end even when the boot failed, so the failure is reported only after
  // that. Its own status is not used.
  runLogged({wine.wineserver, "-w"}, environment, files.log);
  if (booted != 0) {
    // A negative value means wineboot did not start or was ended by a signal; otherwise it is the
    // exit status.
    error = "making the Wine prefix " + files.prefix + " failed (wine wineboot -i " +
            (booted < 0 ? std::string("did not finish") : "exited " + std::to_string(booted)) +
            "); the end of its output, from " + files.log + ":" + lastLinesOf(files.log, 6) +
            "\nIf it says wine32 is missing: " + wineInstallLine;
    return false;
  }
  std::ofstream(madeMark) << "made by vesk-host\n";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  char took[64];
  // One decimal is kept: 7.26 seconds is shown as "7.3 s". The time includes the wait for the
  // boot's server to end.
  std::snprintf(took, sizeof took, "%.1f s", seconds);
  if (progress) progress("Wine prefix made in " + std::string(took));
  return true;
}

}  // namespace vesk_host
