/*
 * Makes the shared memory for the host's side of the rings and owns its descriptor and mapping.
 * The two have separate lifetimes: release() gives up the descriptor early, and the destructor
 * ends the mapping.
 */
#include "ring_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk_host {

std::string descriptorPath(int file) {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(file);
}

std::unique_ptr<ring_file> ring_file::make(std::string& error) {
  const int file = ::memfd_create("vesk-ring", MFD_CLOEXEC);
  if (file < 0) {
    error =
        std::string("cannot make the runner's message ring: memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  void* mapped = MAP_FAILED;
  // A new memfd has size zero, and touching a mapped page past its end raises SIGBUS, so it is
  // sized first.
  if (::ftruncate(file, static_cast<off_t>(vesk_runner::ring_link::fileSize)) == 0)
    mapped = ::mmap(nullptr, vesk_runner::ring_link::fileSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                    file, 0);
  if (mapped == MAP_FAILED) {
    error = std::string("cannot map the runner's message ring: ") + std::strerror(errno);
    ::close(file);
    return nullptr;
  }
  return std::unique_ptr<ring_file>(new ring_file(file, mapped));
}

ring_file::ring_file(int file, void* mapped)
    : file_(file),
      path_(descriptorPath(file)),
      mapped_(mapped),
      link_(mapped, vesk_runner::ring_link::side::host) {}

ring_file::~ring_file() {
  release();
  ::munmap(mapped_, vesk_runner::ring_link::fileSize);
}

void ring_file::release() {
  if (file_ < 0) return;
  ::close(file_);
  // Marks it released, so the destructor's call does not close a number that may since belong to
  // another file.
  file_ = -1;
  path_.clear();
}

}  // namespace vesk_host
