#pragma once

#include <functional>

// The debugger-output channel: OutputDebugStringA on Windows; elsewhere the
// text on standard error, as one line: a line feed is added unless the text
// ends in one.
void vesk_debug_output(const char* text);

// Redirects vesk_debug_output on the current thread for the life of the
// object, then puts back whatever was there, so captures nest and never leak
// from one test (or one emulated plug-in run) into the next.
class vesk_debug_capture {
 public:
  using sink = std::function<void(const char* text)>;
  explicit vesk_debug_capture(sink target);
  ~vesk_debug_capture();
  vesk_debug_capture(const vesk_debug_capture&) = delete;
  vesk_debug_capture& operator=(const vesk_debug_capture&) = delete;

 private:
  sink target_;
  vesk_debug_capture* previous_;
  friend void vesk_debug_output(const char* text);
};
