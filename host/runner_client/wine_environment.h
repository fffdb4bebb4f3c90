#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_host {

// Wine, set up for running the Windows runner: vesk-host's own prefix in the
// user's cache folder ($XDG_CACHE_HOME or ~/.cache, vesk-host/wine-prefix-win32),
// 32-bit, silent, with no window and no desktop integration, and one Wine server
// kept for as long as some vesk-host uses the prefix.
//
// Several vesk-host processes may share the prefix at once: a lock beside it
// orders its making and the server's start, and the last of them to end stops
// the server, and only a server one of them started. The stop is done by a
// small watcher process, so it happens however vesk-host ends (Ctrl-C, a
// signal, a crash included).
class wine_environment {
 public:
  // Finds wine (explicit path, else $VESK_WINE, else PATH), makes the prefix on
  // first use (a progress line through `progress`, and the time it took),
  // starts one wineserver for its life. Null, with what to do in `error` (the
  // install line when Wine is missing).
  static std::unique_ptr<wine_environment> start(
      const std::string& explicitWine, const std::function<void(const std::string&)>& progress,
      std::string& error);
  ~wine_environment();  // stops what it started

  wine_environment(const wine_environment&) = delete;
  wine_environment& operator=(const wine_environment&) = delete;

  // argv to run a Windows program under this Wine, and the environment to run
  // it with ("NAME=value").
  std::vector<std::string> command(const std::string& exe,
                                   const std::vector<std::string>& args) const;
  std::vector<std::string> environment() const;

  const std::string& prefix() const { return prefix_; }
  const std::string& wine() const { return wine_; }
  const std::string& wineserver() const { return wineserver_; }

 private:
  wine_environment() = default;

  std::string wine_;
  std::string wineserver_;
  std::string folder_;  // the cache folder holding the prefix, its lock and logs
  std::string prefix_;
  std::vector<std::string> environment_;
  pid_t server_ = -1;   // the server, when this process started it
  pid_t watcher_ = -1;  // does the stop when this process ends
  int watcherPipe_ = -1;
};

// The line that installs Wine on Debian, for messages.
extern const char* const wineInstallLine;

}  // namespace vesk_host
