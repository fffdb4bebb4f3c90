/*
 * Fills fixed static buffers ahead of time, so that the signal handler can write its account
 * without composing strings itself. The setters note the call, the held lines, the pending output,
 * the capture file and the module; they have an effect only once install has run, which reportOn
 * does itself. On a crash onCrash has a helper process word the place, then takes one of two ways
 * out: one line on reportFd and death by the signal, or the full account on standard output and
 * exitStatus.
 */
#include "crash_guard.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "crash_cause.h"
#include "crash_frames.h"
#include "runner_protocol.h"
#include "source_lines.h"

namespace vesk_host::crash_guard {

namespace {

constexpr std::size_t callRoom = 1024;
constexpr std::size_t heldRoom = 64 * 1024;

char currentCall[callRoom] = "";
char held[heldRoom];
std::size_t heldSize = 0;
bool heldCut = false;
bool isInstalled = false;
int terminalFd = -1;
termios terminal{};
// Both pointers refer to the caller's own storage, which must stay alive while registered: the
// handler looks through them at the moment of the crash.
const char* pendingBuffer = nullptr;
const std::size_t* pendingSize = nullptr;
int captureFd = -1;
const long long* captureRead = nullptr;
int reportFd = -1;
char reportPrefix[64] = "";
char modulePath[4096] = "";
char place[4096];
constexpr std::chrono::milliseconds placeDeadline{5000};
constexpr std::size_t signalCount = std::size(vesk_runner::crashSignals);
// Indexed like crashSignals. Composed in install, because joining strings allocates and the
// handler may not.
std::string causes[signalCount];

// A write may take only part of the bytes, so the loop goes on from where it stopped. An error
// ends it silently, since a crashing process has nowhere left to report it.
void put(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, text, size);
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }
void put(const char* text, std::size_t size) { put(1, text, size); }
void put(const char* text) { put(1, text); }

// Digits are filled in from the end of the buffer, so 3 becomes one byte at index 11. Twelve bytes
// hold the longest value, a sign and ten digits; negating as unsigned keeps the lowest int from
// overflowing.
void putNumber(int n) {
  char digits[12];
  std::size_t at = sizeof digits;
  unsigned value = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 1);
  if (n < 0) digits[--at] = '-';
  put(digits + at, sizeof digits - at);
}

// Where the crash lies in the module, in words, from a process of its own:
// this one may have crashed inside the allocator, holding its lock, and the
// place needs the allocator. A raw clone, since fork() would take that lock
// here first; the helper is ended at the deadline if it hangs on it itself.
std::size_t findPlace(const std::uint64_t* frames, std::size_t count) {
  if (modulePath[0] == '\0' || count == 0) return 0;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 0;
  // With no flags but SIGCHLD the child gets a copy of the memory, as after a fork, and can be
  // reaped by waitpid. A failed clone gives -1, which skips the reading and leaves the place
  // empty.
  const long child = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    const std::string text =
        crashPlace(modulePath, std::vector<std::uint64_t>(frames, frames + count), placeDeadline);
    const ssize_t done = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(done < 0 ? 1 : 0);
  }
  ::close(pipeFds[1]);
  // The parent's write end has to be closed by now: otherwise read would not see the end of the
  // pipe once the helper is gone.
  std::size_t size = 0;
  if (child > 0) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond part may be negative and still sums up right: from 10.9 s to 12.1 s is 2000
      // - 800 = 1200 ms.
      const long long spent =
          (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
      // The helper works to the 5000 ms deadline itself; the 2000 ms on top leave it time to write
      // its answer. After 1200 ms, 5800 are left.
      const long long left = placeDeadline.count() + 2000 - spent;
      pollfd wait{pipeFds[0], POLLIN, 0};
      if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t got = ::read(pipeFds[0], place + size, sizeof place - 1 - size);
      if (got <= 0 || size + static_cast<std::size_t>(got) >= sizeof place - 1) break;
      size += static_cast<std::size_t>(got);
    }
    ::kill(static_cast<pid_t>(child), SIGKILL);
    ::waitpid(static_cast<pid_t>(child), nullptr, 0);
  }
  ::close(pipeFds[0]);
  place[size] = '\0';
  return size;
}

// Hands out a string prepared by install, so nothing is allocated here.
const char* causeOf(int signal) {
  for (std::size_t i = 0; i < signalCount; ++i)
    if (vesk_runner::crashSignals[i] == signal) return causes[i].c_str();
  return "crashed";
}

// The plug-in's standard error since the last line shown, as debug: lines.
void putCapture() {
  if (captureFd < 0 || !captureRead) return;
  char chunk[4096];
  long long at = *captureRead;
  // The file is longer than what was written (diagnostic_capture maps it):
  // the shared offset is where the writing stopped.
  const off_t written = ::lseek(captureFd, 0, SEEK_CUR);
  // Carried across chunks, so a line split between two reads gets its prefix once. It stays true
  // when nothing was written, and then no line feed is added at the end either.
  bool lineStart = true;
  while (at < written) {
    const long long left = written - at;
    const auto wanted = static_cast<std::size_t>(
        left < static_cast<long long>(sizeof chunk) ? left : static_cast<long long>(sizeof chunk));
    // pread leaves the shared offset alone, which the loop's end was taken from.
    const ssize_t got = ::pread(captureFd, chunk, wanted, static_cast<off_t>(at));
    if (got <= 0) break;
    at += got;
    for (ssize_t i = 0; i < got; ++i) {
      if (lineStart) put("  debug: ");
      lineStart = chunk[i] == '\n';
      put(&chunk[i], 1);
    }
  }
  if (!lineStart) put("\n");
}

void onCrash(int signal, siginfo_t*, void* context) {
  // Done first, so that the account below is printed with the normal terminal settings and they
  // are back even if a later step fails.
  if (terminalFd >= 0) ::tcsetattr(terminalFd, TCSANOW, &terminal);
  std::uint64_t frames[vesk_runner::maxCrashFrames];
  const std::size_t placed =
      findPlace(frames, vesk_runner::crashFrames(context, frames, vesk_runner::maxCrashFrames));
  if (reportFd >= 0) {
    // A check's child: the parent words it, from this line and the signal.
    put(reportFd, reportPrefix);
    put(reportFd, causeOf(signal));
    put(reportFd, place, placed);
    put(reportFd, "\n");
    ::signal(signal, SIG_DFL);
    // A signal is blocked while its handler runs. With the default action back and the block
    // lifted, raise ends the process by that signal, which the parent can read from the wait
    // status; the _exit is reached only if raise returns.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
  }
  // Written first, then a line feed, so that the account starts on a line of its own even if the
  // pending output stopped within one.
  if (pendingBuffer && pendingSize) put(pendingBuffer, *pendingSize);
  put("\n");
  if (heldCut) put("[earlier lines not shown]\n");
  put(held, heldSize);
  putCapture();
  put("result: the run ended: ");
  put(currentCall[0] != '\0' ? currentCall : "the plug-in");
  put(" ");
  put(causeOf(signal));
  put(place, placed);
  put(" (exit status ");
  putNumber(exitStatus);
  put(")\n");
  ::_exit(exitStatus);
}

}  // namespace

void install() {
  if (isInstalled) return;
  // Static, since the handler may need it at any time until the process ends. It serves the thread
  // that calls install, as sigaltstack is set per thread.
  static std::vector<char> stack(1 << 16);
  stack_t alternate{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  ::sigaltstack(&alternate, nullptr);
  for (std::size_t i = 0; i < signalCount; ++i)
    causes[i] = "crashed with " + vesk_runner::signalCause(vesk_runner::crashSignals[i]);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // SA_RESETHAND puts the default action back on entry, so the same signal raised by the handler
  // itself ends the process. SA_SIGINFO supplies the context that crashFrames reads.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (const int signal : vesk_runner::crashSignals) ::sigaction(signal, &action, nullptr);
  isInstalled = true;
}

bool installed() { return isInstalled; }

// Copies the name, cut to 1023 bytes and a terminator, so the caller's text need not outlive this
// call.
void during(std::string_view call) {
  const std::size_t size = std::min(call.size(), callRoom - 1);
  std::memcpy(currentCall, call.data(), size);
  currentCall[size] = '\0';
}

// Call this before the terminal is switched to raw, since the settings read here are the ones put
// back. If they can't be read, the handler leaves the terminal alone.
void restoreTerminalOnCrash(int fd) {
  if (::tcgetattr(fd, &terminal) == 0) terminalFd = fd;
}

void hold(std::string_view line) {
  if (line.size() + 1 > heldRoom) return;
  // The buffer is not a ring: with 65000 bytes held, a line of 600 would pass 65536, so all held
  // lines are dropped and this one starts afresh.
  if (heldSize + line.size() + 1 > heldRoom) {
    // Keep the latest: the crash is at the end.
    heldSize = 0;
    heldCut = true;
  }
  std::memcpy(held + heldSize, line.data(), line.size());
  heldSize += line.size();
  held[heldSize++] = '\n';
}

void shown() {
  heldSize = 0;
  heldCut = false;
}

void reportOn(int fd, std::string_view prefix) {
  const std::size_t size = std::min(prefix.size(), sizeof reportPrefix - 1);
  std::memcpy(reportPrefix, prefix.data(), size);
  reportPrefix[size] = '\0';
  reportFd = fd;
  install();
}

void module(std::string_view path, const void* inModule) {
  const std::size_t size = std::min(path.size(), sizeof modulePath - 1);
  std::memcpy(modulePath, path.data(), size);
  modulePath[size] = '\0';
  vesk_runner::noteCrashModule(inModule);
}

void pendingOutput(const char* buffer, const std::size_t* size) {
  pendingBuffer = buffer;
  pendingSize = size;
}

// The descriptor is stored, not duplicated, so it must stay open until another one or -1 is set
// here.
void captureFile(int fd, const long long* alreadyRead) {
  captureFd = fd;
  captureRead = alreadyRead;
}

}  // namespace vesk_host::crash_guard
