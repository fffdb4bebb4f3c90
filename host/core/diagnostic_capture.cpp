#include "diagnostic_capture.h"

#include <stdio_ext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vesk_host {

diagnostic_capture::diagnostic_capture(sink target) : target_(std::move(target)) {
  if (std::FILE* f = std::tmpfile()) {
    // A descriptor of our own, so the FILE can be closed at once.
    file_ = ::dup(::fileno(f));
    std::fclose(f);
  }
  if (file_ >= 0 && ::ftruncate(file_, mapped) == 0) {
    void* view = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, file_, 0);
    if (view != MAP_FAILED) {
      // No read-ahead on the look at the next byte: the file is a hole, and
      // a fault would have the kernel zero a large run of it.
      ::madvise(view, mapped, MADV_RANDOM);
      view_ = static_cast<const char*>(view);
    }
  }
}

diagnostic_capture::~diagnostic_capture() {
  if (active()) end();
  if (view_) ::munmap(const_cast<char*>(view_), mapped);
  if (saved_ >= 0) ::close(saved_);
  if (file_ >= 0) ::close(file_);
}

void diagnostic_capture::begin() {
  if (!usable() || active()) return;
  std::fflush(stderr);
  if (saved_ < 0) saved_ = ::dup(2);
  if (saved_ < 0) return;
  active_ = ::dup2(file_, 2) >= 0;
}

bool diagnostic_capture::grew() const {
  if (view_ && read_ < mapped) return view_[read_] != '\0';
  // Descriptor 2 shares the file's offset: it stands where the plug-in wrote last.
  return ::lseek(file_, 0, SEEK_CUR) > read_;
}

void diagnostic_capture::drain() {
  if (!active()) return;
  // Per command: the stream's lock only when the plug-in left bytes in it.
  if (__fpending(stderr) > 0) std::fflush(stderr);
  if (grew()) deliver(false);
}

void diagnostic_capture::end() {
  if (!active()) return;
  deliver(true);
  ::dup2(saved_, 2);
  active_ = false;
  if (read_ >= mapped) startEmpty();
}

void diagnostic_capture::startEmpty() {
  // Zero-filled again, at offset 0 for descriptor 2 as well.
  if (::ftruncate(file_, 0) != 0) return;
  if (view_ && ::ftruncate(file_, mapped) != 0) {
    ::munmap(const_cast<char*>(view_), mapped);
    view_ = nullptr;
  }
  ::lseek(file_, 0, SEEK_SET);
  read_ = 0;
}

void diagnostic_capture::deliver(bool all) {
  std::fflush(stderr);
  const off_t written = ::lseek(file_, 0, SEEK_CUR);
  if (written > read_) {
    char chunk[4096];
    while (read_ < written) {
      const auto wanted = static_cast<std::size_t>(
          std::min<long long>(static_cast<long long>(sizeof chunk), written - read_));
      const ssize_t got = ::pread(file_, chunk, wanted, static_cast<off_t>(read_));
      if (got <= 0) break;
      read_ += got;
      partial_.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      line_.assign(partial_, start, end - start);
      if (target_) target_(line_);
    }
    partial_.erase(0, start);
  }
  if (all && !partial_.empty()) {
    if (target_) target_(partial_);
    partial_.clear();
  }
}

}  // namespace vesk_host
