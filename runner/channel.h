#pragma once

#include <memory>
#include <optional>
#include <string>

#include "protocol/ring_link.h"
#include "protocol/runner_protocol.h"

namespace vesk_runner {

// The runner's end of the pipes to the host, and of the rings once the host
// has named them. It takes the standard input and output for itself and
// leaves the plug-in a standard input that reads nothing and a standard
// output that goes where standard error goes.
class channel {
 public:
  // Null, with the reason in error, when the standard streams cannot be taken.
  static std::unique_ptr<channel> takeStandardStreams(std::string& error);
  virtual ~channel() = default;

  // Into the ring while it has room, else on the pipe, and so is every one
  // after it until an answer comes. False when the host is gone.
  template <typename Message>
  bool send(const Message& m) {
    encode(m, frame_);
    return sendFrame(true);
  }
  // The same for a message nothing waits on: it wakes no one.
  template <typename Message>
  bool sendAhead(const Message& m) {
    encode(m, frame_);
    return sendFrame(false);
  }
  // Maps the host's rings, named as Linux names their file; false with why
  // in error.
  bool attachRing(const std::string& path, std::string& error);
  // The next message, into into (whose texts keep their room for the next
  // of its type); false when the host is gone or sent a broken frame.
  bool receive(message& into);

  // How many bytes of output the plug-in has written to its standard output
  // and error (one file, the host's), or unknownOutput.
  std::uint64_t outputMark();
  // The output file's first window bytes were zeros when the host made it:
  // mapped, they tell outputMark whether anything was written since it last
  // asked. When they cannot be mapped it asks every time. path: the file's
  // name as Linux gives it, for a runner that cannot map it otherwise.
  void watchOutput(std::uint64_t window, const std::string& path);

  // Writes a frame made beforehand, with no allocation: for crash reports.
  void sendRaw(const char* data, std::size_t size) { writeAll(data, size); }

 protected:
  // All of it, or false when the host is gone.
  virtual bool writeAll(const char* data, std::size_t size) = 0;
  // Up to size bytes; 0 at the end of the stream or on an error.
  virtual std::size_t readSome(char* data, std::size_t size) = 0;
  // size bytes of the file at path (as Linux names it), shared with the
  // host and never unmapped; null with why in error.
  virtual void* mapShared(const std::string& path, std::size_t size, std::string& error) = 0;
  // Where the plug-in's output file stands, by a system call; unknownOutput
  // when it is no file.
  virtual std::uint64_t outputPosition() = 0;
  // size bytes of the output file (also named path), read-only, never
  // unmapped; null when they cannot be mapped.
  virtual const char* mapOutput(std::size_t size, const std::string& path) = 0;

 private:
  bool sendFrame(bool waitedFor);

  frame_reader frames_;      // from the pipe
  frame_reader ringFrames_;  // from the ring: whole frames, copied out
  std::string frame_;        // kept, so that a frame costs no allocation
  std::optional<ring_link> link_;
  // Something went on the pipe for want of room: the ring waits for the
  // host to have read it.
  bool overflowed_ = false;
  const char* outputView_ = nullptr;
  std::uint64_t outputWindow_ = 0;
  std::uint64_t lastMark_ = 0;
};

}  // namespace vesk_runner
