/*
 * Builds the gdb command and the banner for the process that holds the module, then waits by
 * polling that process's status under /proc. The command is assembled as separate words and quoted
 * last, so that each gdb argument survives the shell whole.
 */
#include "debug_attach.h"

#include <fmt/format.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "source_lines.h"

namespace vesk_host {

namespace {

// Words made of harmless characters stay bare; others go in single quotes. A single quote inside
// must close the quoting, stand escaped, and open it again: it's becomes 'it'\''s'. An empty word
// becomes ''.
std::string shellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./=:,+@%") == std::string::npos)
    return word;
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The debugger may be started in another directory, where a relative path would not resolve. A
// path that cannot be resolved is returned as given.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// Gives the tracer's pid, 0 when there is none, and -1 when the status cannot be read. The 10
// skips the label, and atoi skips the blank after it.
int tracerOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10);
  return -1;
}

}  // namespace

std::string attachCommand(const module_process& holder, const std::string& modulePath) {
  std::vector<std::string> words = {"gdb", "-p", std::to_string(holder.pid)};
  if (holder.windows) {
    // gdb reads the DLL's DWARF itself; Wine's own signals are no stops.
    const std::uint64_t shift = holder.loadedAt - preferredImageBase(modulePath);
    words.insert(words.end(),
                 {"-ex", "handle SIGUSR1 SIGUSR2 SIGSEGV nostop noprint pass", "-ex",
                  fmt::format("add-symbol-file {} -o 0x{:x}", absolute(modulePath), shift)});
  }
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + shellWord(word);
  return command;
}

std::vector<std::string> debugBanner(const module_process& holder, const std::string& modulePath) {
  // The host's own pid is tested first, since the runner names fit only another process.
  const std::string who = holder.pid == static_cast<int>(::getpid()) ? "this vesk-host"
                          : holder.windows ? "the Windows runner under Wine"
                                           : "the native runner";
  return {fmt::format("debug: {} is loaded in process {} ({}); nothing in it has been called, and "
                      "calls have no time limit",
                      modulePath, holder.pid, who),
          "debug: attach a debugger from another terminal with:",
          "  " + attachCommand(holder, modulePath),
          "debug: the run goes on once the debugger is attached and lets it run (in gdb: set "
          "breakpoints, then continue)"};
}

bool waitForDebugger(int pid) {
  // Yama's ptrace_scope 1 lets only a parent attach unless the process asks.
  if (pid == static_cast<int>(::getpid())) ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  for (;;) {
    // Read anew in each round, so a process that ends while waited for is noticed too.
    const int tracer = tracerOf(pid);
    if (tracer < 0) return false;
    if (tracer > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vesk_host
