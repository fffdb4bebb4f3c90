#include "source_lines.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vesk_host {

namespace {

// llvm-symbolizer (Debian's llvm) reads ELF and PE/COFF alike, with DWARF or
// a PDB, and prints inlined frames; VESK_SYMBOLIZER names another.
std::string symbolizerName() {
  const char* chosen = std::getenv("VESK_SYMBOLIZER");
  return chosen && *chosen ? chosen : "llvm-symbolizer";
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct symbolized {
  bool ran = false;
  bool timedOut = false;
  std::string output;
};

// Started here by posix_spawnp rather than by host/process: the crash guard
// runs this in a raw clone of a crashed process, where spawnChild's fork()
// would run every pthread_atfork handler (the crashed plug-in's own among
// them) and take every malloc arena's lock, any of which another thread of
// the crashed process may hold for good. posix_spawnp runs no handler and
// takes no lock; the symbolizer's stderr stays out of the frames it prints.
symbolized runSymbolizer(const std::string& modulePath, const std::vector<std::uint64_t>& at,
                         std::chrono::milliseconds deadline) {
  symbolized result;
  std::vector<std::string> words = {symbolizerName(), "--obj=" + modulePath, "--basenames",
                                    "--functions=short", "--inlines"};
  for (const std::uint64_t address : at) words.push_back(fmt::format("0x{:x}", address));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd wait{pipeFds[0], POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    if (result.output.size() < (1u << 20))
      result.output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (result.timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A shell's "command not found", when a name given was not a program.
  result.ran = result.timedOut || !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  return result;
}

struct source_frame {
  std::string function;
  std::string file;
  unsigned line = 0;
};

// Its blocks, one an address, of "function" and "file:line:column" lines, an
// inlined function's first.
std::vector<source_frame> parseFrames(const std::string& output) {
  std::vector<source_frame> frames;
  std::istringstream lines(output);
  std::string function;
  std::string place;
  while (std::getline(lines, function)) {
    if (function.empty()) continue;
    if (!std::getline(lines, place)) break;
    source_frame frame;
    frame.function = function;
    // file:line:column, the file's name itself holding no colon once a base name.
    const std::size_t lastColon = place.rfind(':');
    const std::size_t lineColon = lastColon == std::string::npos || lastColon == 0
                                      ? std::string::npos
                                      : place.rfind(':', lastColon - 1);
    if (lineColon != std::string::npos) {
      frame.file = place.substr(0, lineColon);
      frame.line = static_cast<unsigned>(std::strtoul(
          place.substr(lineColon + 1, lastColon - lineColon - 1).c_str(), nullptr, 10));
    }
    if (frame.file == "??" || frame.line == 0) continue;
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

std::uint64_t preferredImageBase(const std::string& modulePath) {
  std::ifstream in(modulePath, std::ios::binary);
  unsigned char head[0x40] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 'M' || head[1] != 'Z')
    return 0;
  const std::uint32_t at = head[0x3c] | head[0x3d] << 8 | head[0x3e] << 16 |
                           static_cast<std::uint32_t>(head[0x3f]) << 24;
  unsigned char nt[4 + 20 + 32] = {};
  if (!in.seekg(at) || !in.read(reinterpret_cast<char*>(nt), sizeof nt) || nt[0] != 'P' ||
      nt[1] != 'E' || nt[2] != 0 || nt[3] != 0)
    return 0;
  const unsigned char* optional = nt + 24;
  const unsigned magic = optional[0] | optional[1] << 8;
  std::uint64_t base = 0;
  if (magic == 0x10b)
    for (int i = 3; i >= 0; --i) base = base << 8 | optional[28 + i];
  else if (magic == 0x20b)
    for (int i = 7; i >= 0; --i) base = base << 8 | optional[24 + i];
  return base;
}

std::string crashPlace(const std::string& modulePath, const std::vector<std::uint64_t>& frames,
                       std::chrono::milliseconds deadline) {
  std::vector<std::uint64_t> inModule;
  for (const std::uint64_t at : frames)
    if (at != 0) inModule.push_back(at);
  if (inModule.empty()) return "";
  const bool faultInModule = frames.front() != 0;
  const std::string module = baseName(modulePath);
  std::string text = faultInModule
                         ? fmt::format(", in {} at offset 0x{:x}", module, inModule[0])
                         : fmt::format(", called from {} at offset 0x{:x}", module, inModule[0]);
  const std::uint64_t base = preferredImageBase(modulePath);
  std::vector<std::uint64_t> addresses;
  for (const std::uint64_t at : inModule) addresses.push_back(base + at);
  const symbolized found = runSymbolizer(modulePath, addresses, deadline);
  if (!found.ran)
    return text + fmt::format(" (no source lines: {} was not found; install Debian's llvm package)",
                              symbolizerName());
  if (found.timedOut)
    return text + fmt::format(" (no source lines: {} did not answer within {} ms)",
                              symbolizerName(), deadline.count());
  const std::vector<source_frame> lines = parseFrames(found.output);
  if (lines.empty())
    return text + " (no source lines: the module has no debug information; build it with -g)";
  constexpr std::size_t shown = 8;
  text += faultInModule ? ": " : ": from ";
  for (std::size_t i = 0; i < lines.size() && i < shown; ++i)
    text += fmt::format("{}{} at {}:{}", i == 0 ? "" : ", called from ", lines[i].function,
                        lines[i].file, lines[i].line);
  if (lines.size() > shown) text += fmt::format(", and {} frames more", lines.size() - shown);
  return text;
}

}  // namespace vesk_host
