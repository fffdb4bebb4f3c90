#include <fcntl.h>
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

  std::uint64_t outputMark() override {
    const off_t at = ::lseek(2, 0, SEEK_CUR);
    return at < 0 ? unknownOutput : static_cast<std::uint64_t>(at);
  }

 protected:
  std::size_t readSome(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(in_, data, size);
      if (got >= 0) return static_cast<std::size_t>(got);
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
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

 private:
  int in_;
  int out_;
};

}  // namespace

std::unique_ptr<channel> channel::takeStandardStreams(std::string& error) {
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
