#include "ring_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk_host {

std::unique_ptr<ring_file> ring_file::make(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/vesk-ring-XXXXXX";
  const int file = ::mkostemp(name.data(), O_CLOEXEC);
  if (file < 0) {
    error = "cannot make the runner's message ring in " + name.substr(0, name.rfind('/')) + ": " +
            std::strerror(errno) + " (is TMPDIR writable?)";
    return nullptr;
  }
  void* mapped = MAP_FAILED;
  if (::ftruncate(file, static_cast<off_t>(vesk_runner::ring_link::fileSize)) == 0)
    mapped = ::mmap(nullptr, vesk_runner::ring_link::fileSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                    file, 0);
  const int cause = errno;
  ::close(file);
  if (mapped == MAP_FAILED) {
    ::unlink(name.c_str());
    error = "cannot map the runner's message ring " + name + ": " + std::strerror(cause);
    return nullptr;
  }
  return std::unique_ptr<ring_file>(new ring_file(std::move(name), mapped));
}

ring_file::~ring_file() {
  unlink();
  ::munmap(mapped_, vesk_runner::ring_link::fileSize);
}

void ring_file::unlink() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace vesk_host
