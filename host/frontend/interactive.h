#pragma once

#include "emulator.h"
#include "prompt_recording.h"
#include "realtime_clock.h"
#include "session_runner.h"

namespace vesk_host {

// The interactive front end: a prompt taking session lines, with line editing,
// history and completion of commands and control ids; the panel redrawn after
// every step; timers ticking in real time (an interval in milliseconds, see
// realtime_clock), so "advance" fast-forwards from the present. Ends at
// "quit" or end of input. Trace lines arrive through feed().
class interactive {
 public:
  interactive(emulator& host, session& lines, bool screen, const clock_source& time);
  ~interactive();
  interactive(const interactive&) = delete;
  interactive& operator=(const interactive&) = delete;

  // The trace sink while the prompt runs.
  void feed(const std::string& line);
  void run();

 private:
  void line(char* text);
  void redraw(bool inHandler);
  void catchUp();
  void interrupt();
  static void onLine(char* text);
  static char** complete(const char* text, int start, int end);
  static char* completion(const char* text, int state);

  emulator& host_;
  session& lines_;
  bool screen_;  // a terminal on standard output: redraw in place
  bool done_ = false;
  int number_ = 0;
  realtime_clock clock_;
  prompt_recording recording_;
  std::vector<std::string> recent_;
  std::size_t unshown_ = 0;
};

}  // namespace vesk_host
