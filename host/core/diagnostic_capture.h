#pragma once

#include <functional>
#include <string>

namespace vesk_host {

// The plug-in's debugger output reaches standard error, one line a message.
// While a capture is active, file descriptor 2 points at a temporary file and
// drain() hands each complete line written since the last drain to the sink;
// end() passes on the rest, even a last line without its line feed, and puts
// the real standard error back. A file, unlike a pipe, never fills up and so
// can never block a plug-in that writes a lot in one call.
//
// Reading costs what was written: the file is mapped, zero-filled, so that
// drain() sees whether the plug-in wrote since the last look from the byte at
// the read offset, without a system call; it reads only when that byte is no
// longer zero. (Output that begins with a NUL byte is seen at the end of the
// call.) The file is emptied only once it holds much. A call that writes
// nothing costs two dup2 and a look at the file's offset.
class diagnostic_capture {
 public:
  using sink = std::function<void(const std::string& line)>;
  explicit diagnostic_capture(sink target);
  ~diagnostic_capture();
  diagnostic_capture(const diagnostic_capture&) = delete;
  diagnostic_capture& operator=(const diagnostic_capture&) = delete;

  // False when no temporary file could be made: output then goes straight to
  // standard error, uncaptured.
  bool usable() const { return file_ >= 0; }

  void begin();
  void drain();
  void end();
  bool active() const { return active_; }
  // For a crash report: the file, and how much of it was delivered.
  int fileDescriptor() const { return file_; }
  const long long* readOffset() const { return &read_; }

  // The mapped size; once this much has been read, the file starts again empty.
  static constexpr long long mapped = 1 << 20;

 private:
  bool grew() const;
  void deliver(bool all);
  void startEmpty();

  sink target_;
  int file_ = -1;
  const char* view_ = nullptr;  // the file, mapped; null when it could not be
  int saved_ = -1;              // the real standard error, kept from the first call on
  bool active_ = false;
  long long read_ = 0;
  std::string partial_;
  std::string line_;
};

// Runs begin() and end() around one call into the plug-in.
class capture_scope {
 public:
  explicit capture_scope(diagnostic_capture* capture) : capture_(capture) {
    if (capture_) capture_->begin();
  }
  ~capture_scope() {
    if (capture_) capture_->end();
  }
  capture_scope(const capture_scope&) = delete;
  capture_scope& operator=(const capture_scope&) = delete;

 private:
  diagnostic_capture* capture_;
};

}  // namespace vesk_host
