#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crash_report.h"

namespace vesk_runner {

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr int signalCount = static_cast<int>(sizeof crashSignals / sizeof crashSignals[0]);

channel* reportTo = nullptr;
std::string* frames = nullptr;

void onCrash(int signal) {
  for (int i = 0; i < signalCount; ++i)
    if (crashSignals[i] == signal && reportTo)
      reportTo->sendRaw(frames[i].data(), frames[i].size());
  // The host also sees how the process ended.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

void installCrashReport(channel& link) {
  reportTo = &link;
  frames = new std::string[signalCount];
  for (int i = 0; i < signalCount; ++i)
    frames[i] = encode(fault{fault_kind::crash, "crashed with " + signalCause(crashSignals[i])});
  // A stack of its own, so that a stack overflow is reported too.
  static std::vector<char> altStack(1 << 16);
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : crashSignals) ::sigaction(signal, &action, nullptr);
}

void stopCrashReport() { reportTo = nullptr; }

}  // namespace vesk_runner
