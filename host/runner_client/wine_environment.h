#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wine_locator.h"
#include "wine_prefix.h"
#include "wine_server.h"
#include "wine_watcher.h"

namespace vesk_host {

// Wine, set up for running the Windows runner: vesk-host's own prefix
// (wine_prefix_files), 32-bit, silent, with no window and no desktop
// integration, and one Wine server kept for as long as some vesk-host uses
// the prefix.
//
// Several vesk-host processes may share the prefix at once: a lock beside it
// orders its making and the server's start, and the last of them to end stops
// the server (wine_watcher).
class wine_environment {
 public:
  // Finds Wine (explicit path, else $VESK_WINE, else PATH) and checks it
  // starts, makes the prefix on first use (a progress line through
  // `progress`, and the time it took), starts one wineserver for its life.
  // Null, with what to do in `error` (the install line when Wine is missing).
  static std::unique_ptr<wine_environment> start(
      const std::string& explicitWine, const std::function<void(const std::string&)>& progress,
      std::string& error);
  ~wine_environment();  // stops what it started

  wine_environment(const wine_environment&) = delete;
  wine_environment& operator=(const wine_environment&) = delete;

  // argv to run a Windows program under this Wine, and the changes to the
  // environment to run it with (see childEnvironment).
  std::vector<std::string> command(const std::string& exe,
                                   const std::vector<std::string>& args) const;
  std::vector<std::string> environment() const { return wineSettings(files_); }

  const std::string& prefix() const { return files_.prefix; }
  const std::string& wine() const { return installation_.wine; }
  const std::string& wineserver() const { return installation_.wineserver; }
  // "/usr/bin/wine, wine-8.0", for banners.
  std::string described() const { return describe(installation_); }

 private:
  wine_environment() = default;

  wine_installation installation_;
  wine_prefix_files files_;
  wine_server server_;
  wine_watcher watcher_;  // after the server: it goes first
};

}  // namespace vesk_host
