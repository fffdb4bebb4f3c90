// The guard ends a process group when the process that made it dies,
// however it dies; the group's members need not be its children.
#include "group_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_environment.h"
#include "child_spawn.h"
#include "child_wait.h"
#include "process_ended.h"

namespace {

using namespace std::chrono_literals;

TEST(GroupGuard, EndsTheGroupWhenItsMakerIsKilled) {
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  const pid_t maker = ::fork();
  if (maker == 0) {
    // A group that would outlive its maker, as Wine's processes do.
    vesk_host::spawn_request request;
    request.argv = {"sleep", "30"};
    request.environment = vesk_host::childEnvironment();
    request.diesWithParent = false;
    std::string error;
    const pid_t group = vesk_host::spawnChild(request, error);
    auto guard = vesk_host::group_guard::start(group, error);
    const pid_t said = guard ? group : -1;
    (void)!::write(pids[1], &said, sizeof said);
    for (;;) ::pause();
  }
  ::close(pids[1]);
  pid_t group = -1;
  ASSERT_EQ(::read(pids[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
  ::close(pids[0]);
  ASSERT_GT(group, 0);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::kill(-group, 0), 0) << "the group should run while its maker does";
  ::kill(maker, SIGKILL);
  ::waitpid(maker, nullptr, 0);
  EXPECT_TRUE(vesk_test::endsWithin(group, 1000ms)) << "group " << group << " outlived its maker";
}

}  // namespace
