#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "ring_link.h"

namespace vesk_runner {

// The number the host's sched_getcpu gives for the processor: under Wine the
// Linux kernel keeps it in the low 12 bits of the TSC_AUX that rdtscp reads.
// GetCurrentProcessorNumber would be a system call there.
std::uint32_t ring_link::processor() {
#if defined(__i386__) || defined(__x86_64__)
  static const bool has = [] {
    constexpr unsigned rdtscp = 1u << 27;  // of EDX, leaf 0x80000001
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (d & rdtscp) != 0;
  }();
  if (!has) return 0;
  unsigned aux = 0;
  __rdtscp(&aux);
  return (aux & 0xfffu) + 1;
#else
  return 0;
#endif
}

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
      if (now.QuadPart >= yieldFrom && sharesProcessor()) ::SwitchToThread();
    }
  }
}

}  // namespace vesk_runner
