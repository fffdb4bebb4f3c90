// The owner's thread and a stop: the task under way ends, and every task
// queued behind it is answered without running, whether the thread had taken
// it from the queue yet or not.
#include "owner_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

using vesk_host::owner_thread;

TEST(owner_thread_stop, TasksTakenTogetherWithTheStoppingOneDoNotRun) {
  constexpr auto deadline = std::chrono::seconds(30);
  std::mutex seenLock;
  std::vector<bool> seen;  // run, in the order answered
  std::promise<void> allAnswered;
  std::promise<void> started;
  std::promise<void> queued;
  std::shared_future<void> released = queued.get_future().share();
  const auto noted = [&](bool run) {
    const std::lock_guard<std::mutex> lock(seenLock);
    seen.push_back(run);
    if (seen.size() == 4) allAnswered.set_value();
  };
  // Last, so that it ends before what its tasks use.
  owner_thread thread;
  ASSERT_EQ(thread.start({}), "");
  // The first task holds the thread while the rest are queued, so that the
  // thread takes them from the queue together, the stopping one first.
  ASSERT_EQ(thread.post([&](bool run) {
    started.set_value();
    released.wait_for(deadline);
    noted(run);
  }),
            owner_thread::posted::queued);
  ASSERT_EQ(started.get_future().wait_for(deadline), std::future_status::ready);
  ASSERT_EQ(thread.post([&](bool run) {
    noted(run);
    thread.requestStop();
  }),
            owner_thread::posted::queued);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(thread.post(noted), owner_thread::posted::queued);
  queued.set_value();
  ASSERT_EQ(allAnswered.get_future().wait_for(deadline), std::future_status::ready);
  thread.stop();
  const std::lock_guard<std::mutex> lock(seenLock);
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false, false}));
}

}  // namespace
