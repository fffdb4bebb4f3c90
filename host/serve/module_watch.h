#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

// Watches the module, the panel files and the style sheets for --watch. A
// file being written changes from one look to the next, so a change is
// reported only once every watched file has held still for the settle time:
// a module copied in pieces is loaded once, whole.
class module_watch {
 public:
  explicit module_watch(std::chrono::milliseconds settle) : settle_(settle) {}

  // Files as they are now are what later looks compare against.
  void watch(std::vector<std::string> files);
  // Watches files from now on; those watched already keep what they are
  // compared against, so a change under way is not lost.
  void extend(const std::vector<std::string>& files);
  // A look at the files: the names of those that changed, once settled;
  // empty while nothing changed or a change has not settled yet.
  std::vector<std::string> look(std::chrono::steady_clock::time_point now);

 private:
  struct stamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const stamp& o) const {
      return exists == o.exists && inode == o.inode && size == o.size && modified == o.modified;
    }
    bool operator!=(const stamp& o) const { return !(*this == o); }
  };
  static stamp of(const std::string& path);
  std::vector<stamp> stamps() const;

  std::chrono::milliseconds settle_;
  std::vector<std::string> files_;
  std::vector<stamp> loaded_;  // as they were when last watched
  std::vector<stamp> seen_;    // at the last look
  std::chrono::steady_clock::time_point lastChange_;
};

}  // namespace vesk_host
