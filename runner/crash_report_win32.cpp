#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash_report.h"

namespace vesk_runner {

namespace {

channel* reportTo = nullptr;
std::string abortFrame;

const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "an access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "a stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "an integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "a privileged instruction";
    case EXCEPTION_IN_PAGE_ERROR:
      return "a page that could not be read in";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "a misaligned access";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "an array bounds check";
    case EXCEPTION_BREAKPOINT:
      return "a breakpoint";
    default:
      return "an exception";
  }
}

// "Quenlor.dll+0x1a2b", or the bare address outside any module.
void whereIs(const void* address, char* out, std::size_t size) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = "";
  if (::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module) &&
      ::GetModuleFileNameA(module, path, sizeof path)) {
    const char* base = path;
    for (const char* at = path; *at; ++at)
      if (*at == '\\' || *at == '/') base = at + 1;
    std::snprintf(out, size, "in %s at offset 0x%lx", base,
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address) -
                                             reinterpret_cast<std::uintptr_t>(module)));
  } else {
    std::snprintf(out, size, "outside every module");
  }
}

LONG WINAPI onException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  char where[MAX_PATH + 64];
  whereIs(e->ExceptionAddress, where, sizeof where);
  char cause[MAX_PATH + 160];
  std::snprintf(cause, sizeof cause, "crashed with Windows exception 0x%08lx (%s) at 0x%08lx, %s",
                static_cast<unsigned long>(e->ExceptionCode), exceptionName(e->ExceptionCode),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(e->ExceptionAddress)),
                where);
  std::fflush(stdout);
  std::fflush(stderr);
  if (reportTo) reportTo->send(fault{fault_kind::crash, cause});
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// msvcrt.dll is the DLL's C runtime as well: its abort() (where an exception
// that left the DLL ends, through std::terminate) comes here.
void onAbort(int) {
  std::fflush(stderr);
  if (reportTo) reportTo->sendRaw(abortFrame.data(), abortFrame.size());
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

// The DLL's OutputDebugStringA, shown as the .so's diagnostics are: one line
// of standard error a message, its own line feed or one added.
LONG CALLBACK onDebugString(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  if (e->ExceptionCode == DBG_PRINTEXCEPTION_C && e->NumberParameters >= 2 &&
      e->ExceptionInformation[1]) {
    const char* text = reinterpret_cast<const char*>(e->ExceptionInformation[1]);
    std::fputs(text, stderr);
    // A text that ends in a line feed, as Windows code writes them, ends its line.
    const std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void installCrashReport(channel& link) {
  reportTo = &link;
  abortFrame = encode(fault{fault_kind::crash,
                            "crashed: abort() was called (where an exception that leaves the "
                            "DLL ends, through std::terminate)"});
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(onException);
  ::AddVectoredExceptionHandler(1, onDebugString);
  std::signal(SIGABRT, onAbort);
}

void stopCrashReport() { reportTo = nullptr; }

}  // namespace vesk_runner
