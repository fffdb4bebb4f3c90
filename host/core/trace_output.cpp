/*
 * Gathers lines in one fixed buffer and writes them to the descriptor when the next line does not
 * fit or on a flush. The newest instance is the one that the exit hook and the crash guard know.
 */
#include "trace_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash_guard.h"

namespace vesk_host {

namespace {

trace_output* current = nullptr;

void flushAtExit() {
  if (current) current->flush();
}

}  // namespace

trace_output::trace_output(int fd, std::size_t room)
    : fd_(fd), room_(room), buffer_(new char[room]) {
  // A static local, so the exit hook is registered once however many instances are made.
  static const bool hooked = std::atexit(flushAtExit) == 0;
  (void)hooked;
  current = this;
  crash_guard::pendingOutput(buffer_.get(), &size_);
}

trace_output::~trace_output() {
  flush();
  // A newer instance may have taken over, and its registration must stay.
  if (current == this) {
    current = nullptr;
    crash_guard::pendingOutput(nullptr, nullptr);
  }
}

void trace_output::add(std::string_view head, std::string_view rest) {
  const std::size_t size = head.size() + rest.size() + 1;
  if (size_ + size > room_) {
    flush();
    // Longer than the whole buffer: written directly, after the flush above, so the order of lines
    // holds.
    if (size > room_) {
      write(head.data(), head.size());
      write(rest.data(), rest.size());
      write("\n", 1);
      return;
    }
  }
  char* const at = buffer_.get() + size_;
  if (!head.empty()) std::memcpy(at, head.data(), head.size());
  if (!rest.empty()) std::memcpy(at + head.size(), rest.data(), rest.size());
  at[size - 1] = '\n';
  size_ += size;
}

void trace_output::flush() {
  // Emptied first: should a write be cut short by a crash, nothing is written twice.
  const std::size_t size = size_;
  size_ = 0;
  write(buffer_.get(), size);
}

void trace_output::write(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd_, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of these bytes without a report.
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

}  // namespace vesk_host
