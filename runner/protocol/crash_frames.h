#pragma once

#include <cstddef>
#include <cstdint>

// Where a crash lies in the plug-in's module, found from inside a signal
// handler (POSIX; the Windows runner walks its exception's context itself).
// Shared by the runner and by vesk-host's in-process crash guard.

namespace vesk_runner {

// Once the module is loaded: notes where it lies in memory, from any address
// inside it (its factory), and readies the unwinder, which allocates the
// first time it runs. Returns the module's load address (0 when not found).
std::uint64_t noteCrashModule(const void* inModule);

// In a handler installed with SA_SIGINFO, given its context: the faulting
// instruction (0 when it lies outside the module) and the calls above it
// that lie in it, as offsets from its load address (see fault::frames).
// Allocates nothing; returns the count.
std::size_t crashFrames(const void* signalContext, std::uint64_t* out, std::size_t room);

}  // namespace vesk_runner
