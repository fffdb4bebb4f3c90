#include <sched.h>

#include <chrono>

#include "ring_link.h"

namespace vesk_runner {

bool ring_link::spinForInput(bool anyFrame) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicroseconds);
  for (unsigned i = 1;; ++i) {
    if (rang() || (anyFrame && incoming().holds())) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // Both ends on one processor: the other cannot put anything until this
    // one gives way.
    if (i % 16 == 0) {
      ::sched_yield();
      if (std::chrono::steady_clock::now() >= until) return rang();
    }
  }
}

}  // namespace vesk_runner
