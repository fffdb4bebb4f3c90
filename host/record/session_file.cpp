/*
 * Creates session files and writes them so that a failed write still leaves whole lines.
 * record_folder::create, with a checked name, and createSessionFile, with a path, both open
 * through openFor. write sends one line at a time and remembers where the latest ones start; when
 * a line fails, markCut goes back to such a start and ends the file with a comment. From then on
 * error_ stays set: write refuses more text, and close returns the reason.
 */
#include "session_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vesk_host {

namespace {

constexpr std::size_t maxNameBytes = 255;
constexpr char suffix[] = ".session";

// Opens (dir, name) for writing, refusing a link and anything but a regular
// file; O_NONBLOCK so a FIFO planted under the name cannot stall the server.
std::optional<session_file> openFor(int dir, const std::string& name, const std::string& shown,
                                    bool overwrite, std::string& error) {
  // O_EXCL makes the test for an existing name and the creation one step, so a file that appears
  // in between is not overwritten. O_NOCTTY keeps a terminal opened by name from becoming the
  // controlling one.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                    (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::openat(dir, name.c_str(), flags, 0644);
  if (fd < 0) {
    const int cause = errno;
    if (cause == EEXIST)
      error = fmt::format("{} exists already; name a new file, or ask to overwrite it", shown);
    else if (cause == ELOOP)
      error = fmt::format("{} is a symbolic link; a recording is never written through one", shown);
    else
      error = fmt::format("cannot write {}: {}", shown, std::strerror(cause));
    return std::nullopt;
  }
  struct stat info {};
  // Asked of the open descriptor, not the name, so the file tested is the one that will be
  // written.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = fmt::format("{} is not a regular file", shown);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return session_file(fd, shown);
}

}  // namespace

session_file::~session_file() { close(); }

session_file::session_file(session_file&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)),
      size_(other.size_),
      lineStarts_(std::move(other.lineStarts_)) {
  // Leaves the other's destructor nothing to close; otherwise the descriptor would be closed under
  // its new owner.
  other.fd_ = -1;
}

session_file& session_file::operator=(session_file&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first, and its error, if any, is lost: a caller who wants
    // it calls close before assigning.
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    size_ = other.size_;
    lineStarts_ = std::move(other.lineStarts_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Lines kept in mind to make room for the comment on a full disk, where
// dropping one line may free no block.
constexpr std::size_t droppableLines = 64;

// One write of the whole of data; errno set when it did not all go.
bool writeOnce(int fd, const char* data, std::size_t size) {
  ssize_t put;
  do put = ::write(fd, data, size);
  while (put < 0 && errno == EINTR);
  if (put == static_cast<ssize_t>(size)) return true;
  if (put >= 0) {
    // A short write: the rest says why, or the disk is full.
    const ssize_t rest = ::write(fd, data + put, size - static_cast<std::size_t>(put));
    // write sets errno only when it returns -1, so a partial count needs a cause set here for the
    // message in writeLine.
    if (rest >= 0) errno = ENOSPC;
  }
  return false;
}

}  // namespace

bool session_file::write(const std::string& text) {
  if (fd_ < 0 || !error_.empty()) return false;
  for (std::size_t at = 0; at < text.size();) {
    // Split after each newline, so that the starts kept are places markCut can cut back to: "a\nb"
    // goes out as "a\n" and then "b".
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (!writeLine(text.data() + at, end - at)) return false;
    at = end;
  }
  return true;
}

bool session_file::writeLine(const char* data, std::size_t size) {
  if (writeOnce(fd_, data, size)) {
    // The start is size_ before it grows: with size_ at 120, a line of 30 bytes keeps 120 and
    // moves size_ to 150. size_ counts complete lines only.
    lineStarts_.push_back(size_);
    if (lineStarts_.size() > droppableLines) lineStarts_.pop_front();
    size_ += static_cast<off_t>(size);
    return true;
  }
  // Built before markCut, whose own calls change errno and whose comment quotes this text.
  error_ = fmt::format("cannot write {}: {}", path_, std::strerror(errno));
  markCut();
  return false;
}

void session_file::markCut() {
  std::string why = error_;
  for (char& c : why)
    if (c == '\n' || c == '\r') c = ' ';
  // Each pass cuts the file to size_ and tries the comment, then gives up one more line. With
  // starts 0, 40 and 90 and size_ at 120, the cuts fall at 120, 90, 40 and 0. ftruncate does not
  // move the write position, hence the lseek: without it the comment could follow a gap of zero
  // bytes.
  for (std::size_t dropped = 0;; ++dropped) {
    // Whatever of the failed line reached the file goes.
    if (::ftruncate(fd_, size_) != 0 || ::lseek(fd_, size_, SEEK_SET) < 0) return;
    const std::string comment =
        std::string(cutMarker) + why +
        (dropped > 0 ? fmt::format(" (the {} lines before were dropped to make room)", dropped)
                     : std::string()) +
        "; nothing after this was recorded\n";
    if (writeOnce(fd_, comment.data(), comment.size())) return;
    // With no start left to go back to, a comment written in part is cut off again and the file
    // ends without one.
    if (lineStarts_.empty()) {
      (void)!::ftruncate(fd_, size_);
      return;
    }
    size_ = lineStarts_.back();
    lineStarts_.pop_back();
  }
}

std::string session_file::close() {
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_.empty())
      error_ = fmt::format("cannot write {}: {}", path_, std::strerror(errno));
    // Cleared even when close fails, since Linux has released the number by then and a second
    // close could hit another file. Closing again, as the destructor does, is therefore harmless
    // and returns the same error.
    fd_ = -1;
  }
  return error_;
}

std::optional<record_folder> record_folder::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = fmt::format("cannot record into {}: {}", path, std::strerror(errno));
    return std::nullopt;
  }
  char full[PATH_MAX];
  if (!::realpath(path.c_str(), full)) {
    error = fmt::format("cannot record into {}: {}", path, std::strerror(errno));
    ::close(fd);
    return std::nullopt;
  }
  // create opens names against this descriptor, so it stays with the same folder even if that is
  // renamed; the resolved path is for the names shown.
  return record_folder(fd, full);
}

record_folder::~record_folder() {
  if (fd_ >= 0) ::close(fd_);
}

record_folder::record_folder(record_folder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

record_folder& record_folder::operator=(record_folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::string record_folder::checkName(const std::string& name) {
  const std::string rule =
      "a recording is named by a file name alone, ending in \".session\", such as "
      "\"panel.session\"; it is written in the server's recording folder";
  // sizeof counts the ending null, so the suffix is 9 - 1 = 8 bytes, and ".session" alone is
  // refused. The length goes first: for a shorter name the subtraction would wrap and compare
  // would throw.
  if (name.size() <= sizeof suffix - 1 ||
      name.compare(name.size() - (sizeof suffix - 1), std::string::npos, suffix) != 0)
    return "the name does not end in \".session\": " + rule;
  if (name.size() > maxNameBytes)
    return fmt::format("the name is longer than {} bytes", maxNameBytes);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return "the name holds a folder separator: " + rule;
  // Refused anywhere in the name, so "a..session" fails as well.
  if (name.find("..") != std::string::npos) return "the name holds \"..\": " + rule;
  // openat reads a name up to its first NUL: "a", a NUL and ".session" would pass the suffix test
  // and create "a". Bytes above 0x7f are let through.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return "the name holds a NUL or another control character: " + rule;
  return "";
}

std::optional<session_file> record_folder::create(const std::string& name, bool overwrite,
                                                  std::string& error) const {
  error = checkName(name);
  if (!error.empty()) return std::nullopt;
  return openFor(fd_, name, path_ + "/" + name, overwrite, error);
}

// Takes the path as given, whatever its folder or ending, and empties a file already there;
// record_folder::create accepts only checked names and overwrites only when asked.
std::optional<session_file> createSessionFile(const std::string& path, std::string& error) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    error = "record needs a file name";
    return std::nullopt;
  }
  return openFor(AT_FDCWD, path, path, true, error);
}

}  // namespace vesk_host
