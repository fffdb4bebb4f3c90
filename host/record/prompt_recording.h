#pragma once

#include <functional>
#include <string>

#include "emulator.h"
#include "recording_writer.h"

namespace vesk_host {

// "record FILE" ... "stop" at the prompt: the session lines typed in between
// (and those before, as the recorder keeps them) become a session file.
class prompt_recording {
 public:
  explicit prompt_recording(emulator& host);

  // True when the line is "record FILE" or "stop", carried out here, with
  // what to tell the operator in said.
  bool command(const std::string& line, std::string& said);
  // Runs a session line. A press, request, notify or tick that ran without a
  // failed line is kept for the recording.
  void run(const std::string& line, const std::function<void()>& work);
  // A recording under way is written; what to tell the operator, or empty.
  std::string finish();

  bool recording() const { return recorder_.recording(); }

 private:
  std::string stop();

  emulator& host_;
  recording_writer recorder_;
};

}  // namespace vesk_host
