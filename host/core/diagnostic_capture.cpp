#include "diagnostic_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vesk_host {

diagnostic_capture::diagnostic_capture(sink target) : target_(std::move(target)) {
  if (std::FILE* f = std::tmpfile()) {
    // A descriptor of our own, so the FILE can be closed at once.
    file_ = ::dup(::fileno(f));
    std::fclose(f);
  }
}

diagnostic_capture::~diagnostic_capture() {
  if (active()) end();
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

void diagnostic_capture::drain() {
  if (active()) deliver(false);
}

void diagnostic_capture::end() {
  if (!active()) return;
  deliver(true);
  ::dup2(saved_, 2);
  active_ = false;
  if (read_ >= emptiedAt) {
    // Descriptor 2 shared the offset: both start again at 0.
    if (::ftruncate(file_, 0) == 0) ::lseek(file_, 0, SEEK_SET);
    read_ = 0;
  }
}

void diagnostic_capture::deliver(bool all) {
  std::fflush(stderr);
  struct stat status {};
  if (::fstat(file_, &status) == 0 && status.st_size > read_) {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::pread(file_, chunk, sizeof chunk, static_cast<off_t>(read_));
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
