#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vesk_host {

struct wine_installation;

// vesk-host's own Wine prefix in the user's cache folder ($XDG_CACHE_HOME
// or ~/.cache, vesk-host/wine-prefix-win32), and the files beside it.
struct wine_prefix_files {
  std::string prefix;
  std::string lock;       // orders the prefix's making, the server's start and stop
  std::string users;      // each vesk-host on the prefix holds it shared
  std::string serverPid;  // the server a vesk-host started, while it runs
  std::string log;        // what Wine printed
};

// The files, the cache folder made. False, with why in error.
bool findPrefixFiles(wine_prefix_files& files, std::string& error);

// The environment changes that run Wine on the prefix: 32-bit, silent, no
// window and no desktop integration (see childEnvironment).
std::vector<std::string> wineSettings(const wine_prefix_files& files);

// Holds the prefix's lock for its life; says why it waits when another
// vesk-host holds it longer than a start or a stop takes.
class prefix_lock {
 public:
  prefix_lock(const wine_prefix_files& files,
              const std::function<void(const std::string&)>& progress, std::string& error);
  ~prefix_lock();
  prefix_lock(const prefix_lock&) = delete;
  prefix_lock& operator=(const prefix_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Makes the prefix on first use, under the lock (a progress line, and the
// time it took). False, with what Wine said in error.
bool makePrefixOnce(const wine_installation& wine, const wine_prefix_files& files,
                    const std::vector<std::string>& environment,
                    const std::function<void(const std::string&)>& progress, std::string& error);

// Runs argv in a session of its own, its output appended to log, and waits
// for it: its exit status, or -1 when it did not start or ended by a signal.
int runLogged(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& log);

// The last count lines of the file, for an error message.
std::string lastLinesOf(const std::string& path, std::size_t count);

}  // namespace vesk_host
