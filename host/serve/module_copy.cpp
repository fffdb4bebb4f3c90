/*
 * Keeps numbered copies of a module in a temporary folder whose name carries the server's process
 * ID. make() first clears out folders of dead processes, then creates this one and sets path_;
 * copy() writes into path_, so make() must have succeeded before it. remove(), which the
 * destructor also runs, deletes the files and then the folder. make() and copy() give the reason
 * for a failure in error, while cleanup is best effort and reports nothing.
 */
#include "module_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bounded_file.h"

namespace vesk_host {

namespace {

constexpr char prefix[] = "vesk-serve-";
constexpr std::size_t maxModuleBytes = std::size_t{512} << 20;

std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empties and removes a folder of ours; entries are unlinked, never followed.
void removeFolder(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success fdopendir takes fd over and closedir closes it, so the unlinking comes before that.
  // A subfolder cannot be unlinked with flags 0, and the folder then stays.
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") ::unlinkat(fd, entryName.c_str(), 0);
    }
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Folders named vesk-serve-PID-... of this user whose process is gone.
void removeLeftovers(const std::string& where) {
  const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names are gathered first, so that no folder is deleted from the directory while readdir walks
  // it.
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, sizeof prefix - 1, prefix) != 0) continue;
    const std::string rest = name.substr(sizeof prefix - 1);
    const std::size_t dash = rest.find('-');
    // The first non-digit must be the dash, after one to nine digits, so stol cannot throw and the
    // number fits a 32-bit pid_t: 4321-Ab12Cd gives 4321.
    if (dash == 0 || dash == std::string::npos || dash > 9 ||
        rest.find_first_not_of("0123456789") < dash)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    // Signal 0 sends nothing and just tests for the process; EPERM means it exists under another
    // user, so ESRCH alone counts as gone.
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) gone.push_back(name);
  }
  for (const std::string& name : gone) removeFolder(fd, name);
  ::closedir(dir);
}

}  // namespace

module_folder::~module_folder() { remove(); }

bool module_folder::make(std::string& error) {
  const std::string where = temporaryDirectory();
  removeLeftovers(where);
  std::string pattern = fmt::format("{}/{}{}-XXXXXX", where, prefix, ::getpid());
  if (!::mkdtemp(pattern.data())) {
    error = fmt::format("cannot make a folder for the module's copy in {}: {}", where,
                        std::strerror(errno));
    return false;
  }
  path_ = pattern;
  return true;
}

std::string module_folder::copy(const std::string& module, std::string& error) {
  const bounded_read read = readBoundedFile(module, maxModuleBytes);
  if (!read.text) {
    error = fmt::format("cannot load {}: the file {}", module, read.error);
    return "";
  }
  const std::string target = fmt::format("{}/{}-{}", path_, ++copies_, baseName(module));
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  bool written = fd >= 0;
  // A write may take part of the data, so done moves on by what was taken; EINTR tries again, and
  // a write of 0 bytes ends the loop as a failure.
  for (std::size_t done = 0; written && done < read.text->size();) {
    const ssize_t put = ::write(fd, read.text->data() + done, read.text->size() - done);
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    if (written) done += static_cast<std::size_t>(put);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    error = fmt::format("cannot copy {} to {}: {}", module, target, std::strerror(errno));
    ::unlink(target.c_str());
    return "";
  }
  return target;
}

void module_folder::remove() {
  if (path_.empty()) return;
  const std::size_t slash = path_.rfind('/');
  const std::string parent = path_.substr(0, slash);
  const int fd = ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    removeFolder(fd, path_.substr(slash + 1));
    ::close(fd);
  }
  // Cleared even if the parent could not be opened, so a later call, such as the destructor's,
  // does nothing.
  path_.clear();
}

}  // namespace vesk_host
