#include "debug_output.h"

#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cstdio>
#include <cstring>
#endif

namespace {
thread_local vesk_debug_capture* activeCapture = nullptr;
}

vesk_debug_capture::vesk_debug_capture(sink target)
    : target_(std::move(target)), previous_(activeCapture) {
  activeCapture = this;
}

vesk_debug_capture::~vesk_debug_capture() { activeCapture = previous_; }

void vesk_debug_output(const char* text) {
  if (!text) text = "";
  if (activeCapture) {
    activeCapture->target_(text);
    return;
  }
#ifdef _WIN32
  OutputDebugStringA(text);
#else
  // Windows code ends its texts with a line feed as often as not: one there
  // already ends the line.
  std::fputs(text, stderr);
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
#endif
}
