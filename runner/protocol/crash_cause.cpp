/*
 * Turns the number of a signal or a Windows exception into words for a crash report. The two
 * meaning functions pick a string literal, so the caller frees nothing, and an unlisted number
 * falls to a general phrase. The two cause functions wrap that phrase together with the number in
 * a std::string, which may allocate.
 */
#include "crash_cause.h"

#include <cstdio>

namespace vesk_runner {

const char* signalMeaning(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV, an invalid memory access";
    case SIGFPE:
      return "SIGFPE, an arithmetic error";
    case SIGILL:
      return "SIGILL, an illegal instruction";
    case SIGABRT:
      return "SIGABRT, the process aborted";
#ifdef SIGBUS
    case SIGBUS:
      return "SIGBUS, a bus error";
#endif
#ifdef SIGSYS
    case SIGSYS:
      return "SIGSYS, a bad system call";
#endif
#ifdef SIGKILL
    // No handler can catch SIGKILL, so this phrase suits a caller that learned the number another
    // way, such as from a wait status.
    case SIGKILL:
      return "SIGKILL, killed";
#endif
    default:
      return "an unexpected signal";
  }
}

std::string signalCause(int signal) {
  return "signal " + std::to_string(signal) + " (" + signalMeaning(signal) + ")";
}

const char* exceptionMeaning(std::uint32_t code) {
  switch (code) {
    case 0xc0000005u:
      return "an access violation";
    case 0xc00000fdu:
      return "a stack overflow";
    case 0xc0000094u:
      return "an integer division by zero";
    case 0xc000001du:
      return "an illegal instruction";
    case 0xc0000096u:
      return "a privileged instruction";
    case 0xc0000006u:
      return "a page that could not be read in";
    case 0x80000002u:
      return "a misaligned access";
    case 0xc000008cu:
      return "an array bounds check";
    case 0x80000003u:
      return "a breakpoint";
    default:
      return "an exception";
  }
}

// The code is padded to eight hex digits, so 5 reads 0x00000005; with the prefix and the NUL that
// takes 11 of the 16 bytes.
std::string exceptionCause(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  return std::string("Windows exception ") + hex + " (" + exceptionMeaning(code) + ")";
}

}  // namespace vesk_runner
