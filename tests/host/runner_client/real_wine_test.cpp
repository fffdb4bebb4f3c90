// One start of the machine's own Wine, as a user's first vesk-host run makes
// it: a fresh prefix, a Windows program run in it, and nothing left running.
// Slow and in need of Wine and of the win32 build, so a program of its own
// that CTest does not run: the test command's win32 stage runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "module_format.h"
#include "wine_environment.h"

namespace {

using vesk_host::wine_environment;

TEST(RealWine, TheBuiltDllIsToldByItsHeader) {
  ASSERT_EQ(::access(QUENLOR_DLL, R_OK), 0)
      << QUENLOR_DLL << " is not built: build the win32 preset first";
  std::string error;
  EXPECT_EQ(vesk_host::readModuleFormat(QUENLOR_DLL, error), vesk_host::module_format::pe32)
      << error;
}

struct finished {
  int exit = -1;
  std::string output;
  bool timedOut = false;
};

// Runs argv and reads its output to the end, for at most 60 s: output held
// open by a process that outlives it (Wine's services) shows as a time-out.
finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  int ends[2];
  finished result;
  if (::pipe2(ends, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, ends[1], 1);
  posix_spawn_file_actions_adddup2(&files, ends[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&files);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char chunk[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      result.timedOut = true;
      break;
    }
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got <= 0) break;
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(RealWine, MakesItsPrefixRunsAWindowsProgramAndLeavesNothingRunning) {
  const std::string cache = ::testing::TempDir() + "real_wine_" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf '" + cache + "'").c_str()), 0);
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  std::vector<std::string> progress;
  const auto report = [&progress](const std::string& line) {
    progress.push_back(line);
    std::printf("vesk-host: %s\n", line.c_str());
  };
  std::string error;
  std::string server;
  std::vector<std::string> environment;
  for (int round = 0; round < 2; ++round) {
    const auto began = std::chrono::steady_clock::now();
    auto wine = wine_environment::start("", report, error);
    ASSERT_TRUE(wine) << error;
    std::printf("start %d: %.2f s\n", round + 1,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    EXPECT_EQ(progress.size(), 2u) << "the prefix is made on the first start only";

    const finished echo =
        runToEnd(wine->command("cmd", {"/c", "echo", "vesk-host-was-here"}), wine->environment());
    EXPECT_FALSE(echo.timedOut) << "the program's output stayed open after it ended";
    EXPECT_EQ(echo.exit, 0) << echo.output;
    EXPECT_NE(echo.output.find("vesk-host-was-here"), std::string::npos) << echo.output;
    server = wine->wineserver();
    environment = wine->environment();
    const auto stopping = std::chrono::steady_clock::now();
    wine.reset();
    std::printf("stop %d: %.2f s\n", round + 1,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count());
  }
  EXPECT_NE(runToEnd({server, "-k0"}, environment).exit, 0) << "a Wine server is still running";

  if (saved)
    ::setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  std::system(("rm -rf '" + cache + "'").c_str());
}

}  // namespace
