// Starting a program: what it inherits (no vesk-host setting, no stray
// descriptor), what it is told when it cannot start, and that it dies with
// this process but not with the thread that asked for it.
#include "child_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "captured_run.h"
#include "child_environment.h"
#include "child_wait.h"
#include "process_ended.h"

namespace {

using namespace std::chrono_literals;
using vesk_host::captured_run;
using vesk_host::childEnvironment;
using vesk_host::runCaptured;

std::string shell(const std::string& script, const std::vector<std::string>& changes = {}) {
  const captured_run run = runCaptured({"/bin/sh", "-c", script}, childEnvironment(changes), 10s);
  EXPECT_TRUE(run.started) << run.error;
  EXPECT_FALSE(run.timedOut);
  return run.output;
}

TEST(ChildSpawn, TheEnvironmentKeepsNoSettingOfVeskHostAndTakesTheChanges) {
  ::setenv("VESK_TOKEN", "secret", 1);
  ::setenv("VESK_WINE", "/usr/bin/wine", 1);
  ::setenv("CHILD_SPAWN_KEPT", "kept", 1);
  ::setenv("CHILD_SPAWN_REMOVED", "removed", 1);
  const std::string seen =
      shell("env", {"CHILD_SPAWN_SET=set", "CHILD_SPAWN_REMOVED", "CHILD_SPAWN_KEPT=replaced"});
  ::unsetenv("VESK_TOKEN");
  ::unsetenv("VESK_WINE");
  EXPECT_EQ(seen.find("VESK_"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("CHILD_SPAWN_REMOVED"), std::string::npos) << seen;
  EXPECT_NE(seen.find("CHILD_SPAWN_SET=set\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("CHILD_SPAWN_KEPT=replaced\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("CHILD_SPAWN_KEPT=kept"), std::string::npos) << seen;
}

TEST(ChildSpawn, TakesOnlyItsThreeStandardDescriptors) {
  const int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 3);
  // The shell's own descriptor for the listing is the one above 2.
  const std::string listed = shell("ls /proc/$$/fd");
  ::close(stray);
  EXPECT_EQ(listed, "0\n1\n2\n");
}

struct refusal {
  const char* name;
  const char* program;
  const char* error;
};
void PrintTo(const refusal& c, std::ostream* out) { *out << c.name; }

class ChildRefused : public ::testing::TestWithParam<refusal> {};

TEST_P(ChildRefused, SaysWhy) {
  vesk_host::spawn_request request;
  request.argv = {GetParam().program};
  request.environment = childEnvironment();
  std::string error;
  EXPECT_EQ(vesk_host::spawnChild(request, error), -1);
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    , ChildRefused,
    ::testing::Values(refusal{"not_on_path", "no-such-program-here",
                              "cannot start no-such-program-here: it is not on PATH"},
                      refusal{"no_such_file", "/nonexistent/program",
                              "cannot start /nonexistent/program: No such file or directory"},
                      refusal{"not_executable", "/etc/passwd",
                              "cannot start /etc/passwd: Permission denied"},
                      refusal{"nothing", "", "no program to start"}),
    [](const auto& info) { return std::string(info.param.name); });

bool running(pid_t pid) {
  return !vesk_host::waitForChild(pid, std::chrono::milliseconds(0)).has_value();
}

// serve starts its runners from a thread of its own, which may end before
// them: Linux ties the death signal to the thread that forks.
TEST(ChildSpawn, OutlivesTheThreadThatAskedForIt) {
  pid_t pid = -1;
  std::string error;
  std::thread asker([&] {
    vesk_host::spawn_request request;
    request.argv = {"sleep", "30"};
    request.environment = childEnvironment();
    pid = vesk_host::spawnChild(request, error);
  });
  asker.join();
  ASSERT_GT(pid, 0) << error;
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(running(pid));
  vesk_host::endAndReap(pid);
}

// A process that starts a child, from its main thread and from another, and
// is then killed: the children go with it.
TEST(ChildSpawn, DiesWithTheProcessThatStartedIt) {
  for (const bool fromThread : {false, true}) {
    SCOPED_TRACE(fromThread ? "from a thread" : "from the main thread");
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    // A fresh process, so that "main thread" means one.
    const pid_t parent = ::fork();
    if (parent == 0) {
      vesk_host::spawn_request request;
      request.argv = {"sleep", "30"};
      request.environment = childEnvironment();
      std::string error;
      pid_t child = -1;
      const auto start = [&] { child = vesk_host::spawnChild(request, error); };
      if (fromThread)
        std::thread(start).join();
      else
        start();
      (void)!::write(pids[1], &child, sizeof child);
      for (;;) ::pause();
    }
    ::close(pids[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(pids[0]);
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(vesk_test::endsWithin(child, 1000ms)) << "pid " << child << " outlived its parent";
  }
}

}  // namespace
