#include <sched.h>

#include <chrono>

#include "ring_link.h"

namespace vesk_runner {

bool ring_link::spinForInput(bool anyFrame) {
  const auto start = std::chrono::steady_clock::now();
  const auto yieldFrom = start + std::chrono::microseconds(onlySpinMicroseconds);
  const auto until = start + std::chrono::microseconds(spinMicroseconds);
  for (unsigned i = 1;; ++i) {
    if (rang() || (anyFrame && incoming().holds())) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % 16 == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return rang();
      // Both ends on one processor: the other cannot put anything until this
      // one gives way.
      if (now >= yieldFrom) ::sched_yield();
    }
  }
}

}  // namespace vesk_runner
