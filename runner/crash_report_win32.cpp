#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crash_cause.h"
#include "crash_report.h"

namespace vesk_runner {

namespace {

channel* reportTo = nullptr;
std::string abortFrame;

std::uintptr_t moduleLow = 0;
std::uintptr_t moduleHigh = 0;

bool inModule(std::uintptr_t at) { return at >= moduleLow && at < moduleHigh; }

// A return address is the byte after a call: a direct one (E8 and four
// bytes) or an indirect one (FF /2, two to seven bytes long).
bool followsCall(std::uintptr_t at) {
  if (at < moduleLow + 7 || !inModule(at - 1)) return false;
  const auto* code = reinterpret_cast<const unsigned char*>(at);
  if (code[-5] == 0xe8) return true;
  for (int length = 2; length <= 7; ++length)
    if (code[-length] == 0xff && ((code[-length + 1] >> 3) & 7) == 2) return true;
  return false;
}

// The faulting instruction and the calls above it inside the module. A
// DLL built with optimisation keeps no frame pointers, so the stack is read
// for return addresses into the module, as crash reporters do when there is
// no unwind table to follow.
std::vector<std::uint64_t> moduleFrames(const CONTEXT& context) {
  std::vector<std::uint64_t> frames;
  if (moduleHigh == 0) return frames;
#if defined(_M_X64) || defined(__x86_64__)
  const std::uintptr_t pc = context.Rip;
  std::uintptr_t sp = context.Rsp;
#else
  const std::uintptr_t pc = context.Eip;
  std::uintptr_t sp = context.Esp;
#endif
  frames.push_back(inModule(pc) ? pc - moduleLow : 0);
  // The committed part of the stack above sp: all of it that can be read.
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(reinterpret_cast<const void*>(sp), &region, sizeof region) == 0 ||
      region.State != MEM_COMMIT)
    return frames;
  const auto top = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  for (int words = 0;
       words < 4096 && sp + sizeof(std::uintptr_t) <= top && frames.size() < maxCrashFrames;
       ++words, sp += sizeof(std::uintptr_t)) {
    const std::uintptr_t value = *reinterpret_cast<const std::uintptr_t*>(sp);
    if (inModule(value) && followsCall(value)) frames.push_back(value - 1 - moduleLow);
  }
  return frames;
}

// "Quenlor.dll+0x1a2b", or the bare address outside any module.
void whereIs(const void* address, char* out, std::size_t size) {
  HMODULE module = nullptr;
  // Room past MAX_PATH: a module loaded from a deep folder is named whole.
  char path[2048] = "";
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
  char where[2048 + 64];
  whereIs(e->ExceptionAddress, where, sizeof where);
  // In the plug-in's module, the host names the place, with its source line.
  const auto pc = reinterpret_cast<std::uintptr_t>(e->ExceptionAddress);
  char at[2048 + 96];
  if (inModule(pc))
    std::snprintf(at, sizeof at, " at 0x%08lx", static_cast<unsigned long>(pc));
  else
    std::snprintf(at, sizeof at, " at 0x%08lx, %s", static_cast<unsigned long>(pc), where);
  std::fflush(stdout);
  std::fflush(stderr);
  if (reportTo)
    reportTo->send(fault{fault_kind::crash, "crashed with " + exceptionCause(e->ExceptionCode) + at,
                         moduleFrames(*info->ContextRecord)});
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
                            "DLL ends, through std::terminate)",
                            {}});
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(onException);
  ::AddVectoredExceptionHandler(1, onDebugString);
  std::signal(SIGABRT, onAbort);
}

std::uint64_t crashModule(const void* inModule) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(inModule), &module))
    return 0;
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  moduleLow = base;
  moduleHigh = base + nt->OptionalHeader.SizeOfImage;
  return base;
}

void stopCrashReport() { reportTo = nullptr; }

}  // namespace vesk_runner
