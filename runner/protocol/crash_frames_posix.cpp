/*
 * Finds which calls on a crashing stack lie in one loaded module and gives them as offsets from
 * its load address. noteCrashModule must run first, outside the handler: it walks the loaded
 * objects and leaves the module's address range in a file-wide record. crashFrames then only reads
 * that record, the signal context and the stack.
 */
#include <execinfo.h>
#include <link.h>
#include <ucontext.h>

#include "crash_frames.h"

namespace vesk_runner {

namespace {

struct module_span {
  std::uintptr_t wanted = 0;
  std::uintptr_t base = 0;
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

module_span span;

// Called by dl_iterate_phdr for each loaded object; returning 1 ends the walk, 0 goes on to the
// next. The range covers the lowest to the highest PT_LOAD segment, but wanted must fall inside
// one of them, not in a gap between two.
int findSpan(dl_phdr_info* info, std::size_t, void* data) {
  module_span& s = *static_cast<module_span*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t end = start + segment.p_memsz;
    if (start < low) low = start;
    if (end > high) high = end;
    if (s.wanted >= start && s.wanted < end) holds = true;
  }
  if (!holds) return 0;
  s.base = info->dlpi_addr;
  s.low = low;
  s.high = high;
  return 1;
}

std::uintptr_t programCounter(const void* context) {
  const auto* c = static_cast<const ucontext_t*>(context);
  if (!c) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(c->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(c->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(c->uc_mcontext.pc);
#else
  return 0;
#endif
}

}  // namespace

std::uint64_t noteCrashModule(const void* inModule) {
  module_span found;
  found.wanted = reinterpret_cast<std::uintptr_t>(inModule);
  // A result of 0 means no object held the address; the reset clears wanted too, and the zero high
  // then makes crashFrames return nothing.
  if (::dl_iterate_phdr(findSpan, &found) == 0) found = module_span{};
  span = found;
  void* warm[2];
  ::backtrace(warm, 2);
  return span.base;
}

std::size_t crashFrames(const void* signalContext, std::uint64_t* out, std::size_t room) {
  if (span.high == 0) return 0;
  const auto inside = [](std::uintptr_t a) { return a >= span.low && a < span.high; };
  std::size_t count = 0;
  const std::uintptr_t pc = programCounter(signalContext);
  if (room == 0) return 0;
  // The first slot is kept for the faulting instruction even when it is 0, so callers can tell it
  // from the return addresses after it.
  out[count++] = pc != 0 && inside(pc) ? pc - span.base : 0;
  void* stack[64];
  // The walk starts in the handler itself; frames outside the module are dropped below, and the
  // faulting address is skipped as it is already in the first slot. With base 0x10000, a return
  // address of 0x11235 is stored as 0x1234.
  const int depth = ::backtrace(stack, 64);
  for (int i = 0; i < depth && count < room; ++i) {
    const auto at = reinterpret_cast<std::uintptr_t>(stack[i]);
    // A return address is past its call: the call is the byte before.
    if (at != pc && inside(at)) out[count++] = at - 1 - span.base;
  }
  return count;
}

}  // namespace vesk_runner
