#pragma once

#include <csignal>
#include <cstdint>
#include <string>

// How a crash of the plug-in is worded, the same at both ends and in every
// view of it (run, validate and its reports, serve's state and its page), so
// that one crash reads the same wherever it is seen.

namespace vesk_runner {

// The signals that are a crash of the plug-in, not an end someone asked for.
inline constexpr int crashSignals[] = {
    SIGSEGV, SIGFPE, SIGILL, SIGABRT,
#ifdef SIGBUS
    SIGBUS,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
};

// "signal 11 (SIGSEGV, an invalid memory access)".
std::string signalCause(int signal);
// What the signal means, "SIGSEGV, an invalid memory access"; never null and
// allocates nothing, for a signal handler.
const char* signalMeaning(int signal);

// "Windows exception 0xc0000005 (an access violation)".
std::string exceptionCause(std::uint32_t code);
const char* exceptionMeaning(std::uint32_t code);

}  // namespace vesk_runner
