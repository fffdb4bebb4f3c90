#pragma once

#include <cstdint>

#include "channel.h"

namespace vesk_runner {

// A crash inside the plug-in ends the runner; before it goes, the host is
// sent a fault naming the cause (a signal, or a Windows exception with its
// code, address, module and offset), so the call can be named with it.
// Everything a report needs is made at install time where the crash itself
// may not allocate.
void installCrashReport(channel& link);
// Once the module is loaded (from any address inside it): a crash then names
// its place in the module as well, for the host to find the source lines.
// Returns the address the module was loaded at.
std::uint64_t crashModule(const void* inModule);
// Before the channel goes: a crash after this is reported by how the runner ends.
void stopCrashReport();

}  // namespace vesk_runner
