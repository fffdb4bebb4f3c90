/*
 * Reads a whole regular file into memory under a size limit and returns either its text or a
 * reason. One descriptor serves the checks and the reading, and the limit is applied to the
 * reported size first and to the bytes actually read after that.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk_host {

bounded_read readBoundedFile(const std::string& path, std::size_t maxBytes) {
  bounded_read result;
  // The text is set only at the very end, so a failed result never carries a partial one.
  const auto fail = [&](std::string reason) {
    result.error = std::move(reason);
    return result;
  };
  if (path.empty()) return fail("no file named");
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int cause = errno;
    result.missing = cause == ENOENT || cause == ENOTDIR;
    return fail(std::strerror(cause));
  }
  // Closes the descriptor on every return below.
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closeIt{fd};
  // Looked at through the descriptor, so the file read is the file checked.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("is not a regular file");
  const std::string tooLarge = fmt::format("is larger than {} bytes", maxBytes);
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return fail(tooLarge);

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("could not be read: {}", std::strerror(errno)));
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    // The reported size may be too small, so the limit is tested per chunk; text exceeds it by at
    // most one chunk.
    if (text.size() > maxBytes) return fail(tooLarge);
  }
  result.text = std::move(text);
  return result;
}

}  // namespace vesk_host
