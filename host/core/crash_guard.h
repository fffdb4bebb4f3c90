#pragma once

#include <cstddef>
#include <string_view>

namespace vesk_host {

// A crash inside the plug-in (a signal such as SIGSEGV) ends the process, and
// with it whatever the host still held. Installed, the guard leaves on
// standard output what the crash would lose: the trace lines not yet written
// or not yet shown, the plug-in's debugger output of the call, and one line
// naming the call, the signal and the crash's place in the module (its
// source lines when the module has debug information); then the process exits with
// crash_guard::exitStatus. All of it is prepared before each call, since a
// signal handler may not allocate.
namespace crash_guard {

// Shared with an exception out of the plug-in, which also ends the run.
constexpr int exitStatus = 3;

// Handlers for the crash signals, on a stack of their own, so that a stack
// overflow is reported as well.
void install();
bool installed();

// Instead of the line on standard output: one line, prefix and the cause, on
// fd, and the process ends by the signal (a validate check's child).
void reportOn(int fd, std::string_view prefix);

// The module loaded, by its path and any address inside it, for placing a
// crash in it.
void module(std::string_view path, const void* inModule);

// The call about to be made into the plug-in.
void during(std::string_view call);

// The terminal settings to put back (the prompt runs it raw).
void restoreTerminalOnCrash(int fd);

// Lines the front end holds but has not shown; forgotten once shown.
void hold(std::string_view line);
void shown();

// Output gathered but not yet written (trace_output): its buffer and its
// size, both read at the crash; null for none.
void pendingOutput(const char* buffer, const std::size_t* size);

// The file the plug-in's standard error goes to during a call, and how much
// of it has been shown; -1 when there is none.
void captureFile(int fd, const long long* alreadyRead);

}  // namespace crash_guard

}  // namespace vesk_host
