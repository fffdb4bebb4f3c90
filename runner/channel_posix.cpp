/*
 * Carries the channel's frames over POSIX descriptors and maps the files shared with the host.
 * takeStandardStreams first moves the pipes to private duplicates, then points descriptor 0 at
 * /dev/null and 1 at standard error, so nothing the plug-in prints lands among the frames. Output
 * position and view are both taken from descriptor 2, which descriptor 1 then duplicates.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "channel.h"

namespace vesk_runner {

namespace {

class posix_channel : public channel {
 public:
  posix_channel(int in, int out) : in_(in), out_(out) {}
  ~posix_channel() override {
    ::close(in_);
    ::close(out_);
  }

  std::uint64_t outputPosition() override {
    // A seek by zero moves nothing and returns the offset; it fails on a pipe.
    const off_t at = ::lseek(2, 0, SEEK_CUR);
    return at < 0 ? unknownOutput : static_cast<std::uint64_t>(at);
  }

  const char* mapOutput(std::size_t size, const std::string&) override {
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, 2, 0);
    if (view == MAP_FAILED) return nullptr;
    // No read-ahead on the look at the next byte: the file is a hole.
    ::madvise(view, size, MADV_RANDOM);
    return static_cast<const char*>(view);
  }

 protected:
  std::size_t readSome(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(in_, data, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A signal that interrupts the read is no end of stream, so it is tried again; other errors
      // read as 0, like the end.
      if (errno != EINTR) return 0;
    }
  }

  bool writeAll(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t put = ::write(out_, data, size);
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write may take only part of the frame; the rest follows.
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  void* mapShared(const std::string& path, std::size_t size, std::string& error) override {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    void* mapped =
        file < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    // The error text is made before close, which could change errno.
    if (mapped == MAP_FAILED) error = "cannot map " + path + ": " + std::strerror(errno);
    if (file >= 0) ::close(file);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }

 private:
  int in_;
  int out_;
};

}  // namespace

std::unique_ptr<channel> channel::takeStandardStreams(std::string& error) {
  // Duplicates start at 3, so the dup2 calls below cannot replace them.
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(2, 1) < 0) {
    error = std::string("cannot take the standard streams: ") + std::strerror(errno);
    return nullptr;
  }
  ::close(nothing);
  // Unbuffered, so that a crash loses none of the plug-in's output.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return std::make_unique<posix_channel>(in, out);
}

}  // namespace vesk_runner
