#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "ring_link.h"

namespace vesk_runner {

bool ring_link::spinForInput(bool anyFrame) {
  LARGE_INTEGER now{};
  LARGE_INTEGER rate{};
  ::QueryPerformanceFrequency(&rate);
  ::QueryPerformanceCounter(&now);
  const LONGLONG yieldFrom = now.QuadPart + rate.QuadPart * onlySpinMicroseconds / 1000000;
  const LONGLONG until = now.QuadPart + rate.QuadPart * spinMicroseconds / 1000000;
  for (unsigned i = 1;; ++i) {
    if (rang() || (anyFrame && incoming().holds())) return true;
    YieldProcessor();
    if (i % 16 == 0) {
      ::QueryPerformanceCounter(&now);
      if (now.QuadPart >= until) return rang();
      // Both ends on one processor: the other cannot put anything until this
      // one gives way.
      if (now.QuadPart >= yieldFrom) ::SwitchToThread();
    }
  }
}

}  // namespace vesk_runner
