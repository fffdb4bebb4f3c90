/*
 * Detects file changes by polling with stat and comparing stamps. watch() sets the baseline in
 * loaded_; look() compares against it and restarts the settle time whenever the stamps differ from
 * seen_. files_, loaded_ and seen_ share one index, so they are replaced together.
 */
#include "module_watch.h"

#include <sys/stat.h>

#include <algorithm>

namespace vesk_host {

module_watch::stamp module_watch::of(const std::string& path) {
  struct stat info {};
  // A file that cannot be statted gets the default stamp, so its appearing or vanishing counts as
  // a change.
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::vector<module_watch::stamp> module_watch::stamps() const {
  std::vector<stamp> out;
  out.reserve(files_.size());
  for (const std::string& file : files_) out.push_back(of(file));
  return out;
}

void module_watch::watch(std::vector<std::string> files) {
  files_ = std::move(files);
  loaded_ = stamps();
  seen_ = loaded_;
}

void module_watch::extend(const std::vector<std::string>& files) {
  std::vector<stamp> loaded;
  std::vector<stamp> seen;
  for (const std::string& file : files) {
    const auto known = std::find(files_.begin(), files_.end(), file);
    if (known == files_.end()) {
      loaded.push_back(of(file));
      seen.push_back(loaded.back());
    } else {
      const auto at = static_cast<std::size_t>(known - files_.begin());
      loaded.push_back(loaded_[at]);
      seen.push_back(seen_[at]);
    }
  }
  files_ = files;
  loaded_ = std::move(loaded);
  seen_ = std::move(seen);
}

std::vector<std::string> module_watch::look(std::chrono::steady_clock::time_point now) {
  const std::vector<stamp> current = stamps();
  if (current != seen_) {
    seen_ = current;
    lastChange_ = now;
  }
  // loaded_ stays as it is, so a lasting change is reported at each look until watch() is called.
  // With a 300 ms settle time and a last difference seen at 200 ms, a look at 400 ms returns
  // nothing, one at 500 ms reports.
  if (current == loaded_ || now - lastChange_ < settle_) return {};
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (current[i] != loaded_[i]) changed.push_back(files_[i]);
  return changed;
}

}  // namespace vesk_host
