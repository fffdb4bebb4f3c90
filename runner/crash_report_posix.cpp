/*
 * Tells the host which signal crashed the runner, using reports encoded before any crash.
 * installCrashReport makes one per entry of crashSignals; onCrash finds the one for its signal,
 * fills in the stack's frames and sends it raw, so it encodes nothing itself.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crash_cause.h"
#include "crash_frames.h"
#include "crash_report.h"

namespace vesk_runner {

namespace {

constexpr int signalCount = static_cast<int>(sizeof crashSignals / sizeof crashSignals[0]);

channel* reportTo = nullptr;
std::string* reports = nullptr;

void onCrash(int signal, siginfo_t*, void* context) {
  for (int i = 0; i < signalCount; ++i)
    if (crashSignals[i] == signal && reportTo) {
      std::uint64_t frames[maxCrashFrames];
      fillCrashFrames(reports[i], frames, crashFrames(context, frames, maxCrashFrames));
      reportTo->sendRaw(reports[i].data(), reports[i].size());
    }
  // The host also sees how the process ended.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

void installCrashReport(channel& link) {
  reportTo = &link;
  reports = new std::string[signalCount];
  for (int i = 0; i < signalCount; ++i) {
    fault report{fault_kind::crash, "crashed with " + signalCause(crashSignals[i]), {}};
    // The zeros give the encoded report its room for frames, which onCrash fills later.
    report.frames.assign(maxCrashFrames, 0);
    reports[i] = encode(report);
  }
  // A stack of its own, so that a stack overflow is reported too.
  static std::vector<char> altStack(1 << 16);
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // SA_RESETHAND restores the default action on entry, so the same signal does not enter onCrash
  // twice; SA_SIGINFO supplies the context the frames are read from.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (const int signal : crashSignals) ::sigaction(signal, &action, nullptr);
}

std::uint64_t crashModule(const void* inModule) { return noteCrashModule(inModule); }

// onCrash tests this pointer, so a later crash does not touch a destroyed channel.
void stopCrashReport() { reportTo = nullptr; }

}  // namespace vesk_runner
