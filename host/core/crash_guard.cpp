#include "crash_guard.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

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
const char* pendingBuffer = nullptr;
const std::size_t* pendingSize = nullptr;
int captureFd = -1;
const long long* captureRead = nullptr;

void put(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(1, text, size);
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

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

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV, an invalid memory access";
    case SIGBUS:
      return "SIGBUS, a bus error";
    case SIGFPE:
      return "SIGFPE, an arithmetic error";
    case SIGILL:
      return "SIGILL, an illegal instruction";
    case SIGABRT:
      return "SIGABRT, the process aborted";
    case SIGSYS:
      return "SIGSYS, a bad system call";
    default:
      return "an unexpected signal";
  }
}

// The plug-in's standard error since the last line shown, as debug: lines.
void putCapture() {
  if (captureFd < 0 || !captureRead) return;
  char chunk[4096];
  long long at = *captureRead;
  // The file is longer than what was written (diagnostic_capture maps it):
  // the shared offset is where the writing stopped.
  const off_t written = ::lseek(captureFd, 0, SEEK_CUR);
  bool lineStart = true;
  while (at < written) {
    const long long left = written - at;
    const auto wanted = static_cast<std::size_t>(
        left < static_cast<long long>(sizeof chunk) ? left : static_cast<long long>(sizeof chunk));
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

void onCrash(int signal) {
  if (terminalFd >= 0) ::tcsetattr(terminalFd, TCSANOW, &terminal);
  if (pendingBuffer && pendingSize) put(pendingBuffer, *pendingSize);
  put("\n");
  if (heldCut) put("[earlier lines not shown]\n");
  put(held, heldSize);
  putCapture();
  put("result: the run ended: the plug-in crashed with signal ");
  putNumber(signal);
  put(" (");
  put(signalName(signal));
  put(")");
  if (currentCall[0] != '\0') {
    put(" during ");
    put(currentCall);
  }
  put(" (exit status ");
  putNumber(exitStatus);
  put(")\n");
  ::_exit(exitStatus);
}

}  // namespace

void install() {
  if (isInstalled) return;
  static std::vector<char> stack(1 << 16);
  stack_t alternate{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS})
    ::sigaction(signal, &action, nullptr);
  isInstalled = true;
}

bool installed() { return isInstalled; }

void during(std::string_view call) {
  const std::size_t size = std::min(call.size(), callRoom - 1);
  std::memcpy(currentCall, call.data(), size);
  currentCall[size] = '\0';
}

void restoreTerminalOnCrash(int fd) {
  if (::tcgetattr(fd, &terminal) == 0) terminalFd = fd;
}

void hold(std::string_view line) {
  if (line.size() + 1 > heldRoom) return;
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

void pendingOutput(const char* buffer, const std::size_t* size) {
  pendingBuffer = buffer;
  pendingSize = size;
}

void captureFile(int fd, const long long* alreadyRead) {
  captureFd = fd;
  captureRead = alreadyRead;
}

}  // namespace vesk_host::crash_guard
