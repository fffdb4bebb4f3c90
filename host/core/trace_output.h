#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vesk_host {

// Trace lines on their way to a descriptor (the run's standard output),
// gathered and written at once: before each call into the plug-in, so that
// the trace up to a call is out before it is made; when the room is full;
// and at the end. Should the plug-in crash in the middle of a call, the crash
// guard writes what is held, and should it end the process, so does exit.
// One at a time holds the crash guard's attention.
class trace_output {
 public:
  explicit trace_output(int fd, std::size_t room = 64 * 1024);
  ~trace_output();
  trace_output(const trace_output&) = delete;
  trace_output& operator=(const trace_output&) = delete;

  // The line and its line feed.
  void add(std::string_view line) { add({}, line); }
  // The same, the line in two parts.
  void add(std::string_view head, std::string_view rest);
  void flush();

 private:
  void write(const char* bytes, std::size_t size);

  int fd_;
  std::size_t room_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

}  // namespace vesk_host
