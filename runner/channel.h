#pragma once

#include <memory>
#include <optional>
#include <string>

#include "protocol/runner_protocol.h"

namespace vesk_runner {

// The runner's end of the pipes to the host. It takes the standard input and
// output for itself and leaves the plug-in a standard input that reads
// nothing and a standard output that goes where standard error goes.
class channel {
 public:
  // Null, with the reason in error, when the standard streams cannot be taken.
  static std::unique_ptr<channel> takeStandardStreams(std::string& error);
  virtual ~channel() = default;

  // False when the host is gone.
  bool send(const message& m);
  // The next message; nullopt when the host is gone or sent a broken frame.
  std::optional<message> receive();

  // How many bytes of output the plug-in has written to its standard output
  // and error (one file, the host's), or unknownOutput.
  virtual std::uint64_t outputMark() = 0;

  // Writes a frame made beforehand, with no allocation: for crash reports.
  void sendRaw(const char* data, std::size_t size) { writeAll(data, size); }

 protected:
  // All of it, or false when the host is gone.
  virtual bool writeAll(const char* data, std::size_t size) = 0;
  // Up to size bytes; 0 at the end of the stream or on an error.
  virtual std::size_t readSome(char* data, std::size_t size) = 0;

 private:
  frame_reader frames_;
};

}  // namespace vesk_runner
