/*
 * Turns a fatal signal into one line of text and a fixed exit status. installCrashReport() sets up
 * the descriptor, the program name and the handlers; noteCall() leaves the line that onCrash()
 * later reads. What the handler needs lies ready in static storage, because a crash may leave the
 * heap or a lock unusable, so it must not allocate or use streams.
 */
#include "crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesk_host {

namespace {

int reportFd = -1;
char programName[64] = "vesk-host";
// Written by the plug-in's thread between calls, read by the handler on the
// same thread: no other thread touches it while it matters.
char lastCall[512] = "";
thread_local bool pluginThread = false;

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory access)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGFPE:
      return "SIGFPE (arithmetic fault)";
    case SIGABRT:
      return "SIGABRT (abort)";
    default:
      return "a signal";
  }
}

void put(const char* text) {
  if (reportFd >= 0 && ::write(reportFd, text, std::strlen(text)) < 0) {
  }
}

void onCrash(int sig) {
  put(programName);
  if (pluginThread) {
    put(": the plug-in crashed with ");
    put(signalName(sig));
    put(" during: ");
    put(lastCall[0] ? lastCall : "(no call yet)");
    put("; the server has stopped\n");
  } else {
    put(": crashed with ");
    put(signalName(sig));
    put(" outside the plug-in's calls; the server has stopped\n");
  }
  ::_exit(crashExitStatus);
}

void altStack() {
  // The handler must run even when the plug-in overflowed its stack.
  static thread_local bool done = false;
  // An alternate signal stack belongs to one thread, so each thread that notes calls sets up its
  // own, once.
  if (done) return;
  done = true;
  stack_t stack{};
  stack.ss_size = 64 * 1024;
  stack.ss_sp = std::malloc(stack.ss_size);
  if (stack.ss_sp) ::sigaltstack(&stack, nullptr);
}

}  // namespace

void installCrashReport(const std::string& program) {
  std::strncpy(programName, program.c_str(), sizeof programName - 1);
  // The 3 is the lowest number the copy may get, which keeps it off the standard descriptors.
  reportFd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  struct sigaction action {};
  action.sa_handler = onCrash;
  // SA_RESETHAND restores the default action, so a second fault of the same kind in the handler
  // ends the process instead of recursing.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    ::sigaction(sig, &action, nullptr);
}

void noteCall(const std::string& line) {
  pluginThread = true;
  altStack();
  // A line of 600 bytes is cut to 511, leaving room for the final zero.
  const std::size_t n = std::min(line.size(), sizeof lastCall - 1);
  std::memcpy(lastCall, line.data(), n);
  lastCall[n] = '\0';
}

}  // namespace vesk_host
