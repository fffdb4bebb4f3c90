/*
 * Checks timer_table on times handed in by the tests, so no clock is read and nothing waits.
 * takeDue gives out missed ticks one by one, at the times they were due, and drain() repeats it
 * until none is left. takeLate instead gives a late timer a single tick stamped with the present.
 */
#include "timers.h"

#include <gtest/gtest.h>

#include <vector>

using vesk_host::timer_table;

namespace {

std::vector<std::pair<std::int64_t, std::int32_t>> drain(timer_table& timers, std::int64_t until) {
  std::vector<std::pair<std::int64_t, std::int32_t>> ticks;
  while (const auto t = timers.takeDue(until)) ticks.emplace_back(t->at, t->id);
  return ticks;
}

}  // namespace

TEST(Timers, TicksComeInTimeOrderAndTiesGoToTheLowerId) {
  timer_table timers;
  timers.start(2, 400, 0);
  timers.start(1, 1000, 0);
  timers.start(-4, 1000, 200);
  using ticks = std::vector<std::pair<std::int64_t, std::int32_t>>;
  EXPECT_EQ(
      drain(timers, 2000),
      (ticks{
          {400, 2}, {800, 2}, {1000, 1}, {1200, -4}, {1200, 2}, {1600, 2}, {2000, 1}, {2000, 2}}));
  EXPECT_EQ(timers.nextDue(), 2200);
  EXPECT_TRUE(drain(timers, 2199).empty());
}

TEST(Timers, FifteenSecondsOfTimerOneAreFifteenTicks) {
  timer_table timers;
  timers.start(1, 1000, 3500);
  // The first tick is at 4500 and the last at 18500, so a tick due exactly at the limit counts.
  EXPECT_EQ(drain(timers, 3500 + 15000).size(), 15u);
  EXPECT_EQ(timers.nextDue(), 3500 + 16000);
}

TEST(Timers, ARestartCountsFromItsOwnTimeAndAStopEndsTheTicks) {
  timer_table timers;
  timers.start(1, 1000, 0);
  EXPECT_EQ(drain(timers, 1500).size(), 1u);
  // The restart drops the tick that was due at 2000; the next is 1500 + 1000 = 2500.
  timers.start(1, 1000, 1500);
  EXPECT_FALSE(timers.takeDue(2000));
  EXPECT_EQ(timers.takeDue(2500)->at, 2500);
  EXPECT_TRUE(timers.stop(1));
  EXPECT_FALSE(timers.stop(1));
  EXPECT_FALSE(timers.takeDue(100000));
  EXPECT_FALSE(timers.nextDue());
}

TEST(Timers, ALateTimerTicksOnceAndIsNextDueAnIntervalAfterThePresent) {
  timer_table timers;
  timers.start(1, 1000, 0);
  timers.start(2, 300, 0);
  // 20 s behind: one tick each, at the present, not 20 and 66.
  const auto first = timers.takeLate(20000);
  const auto second = timers.takeLate(20000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, 2);
  EXPECT_EQ(second->id, 1);
  EXPECT_EQ(first->at, 20000);
  EXPECT_FALSE(timers.takeLate(20000));
  EXPECT_EQ(timers.running().at(1).due, 21000);
  EXPECT_EQ(timers.running().at(2).due, 20300);
}

TEST(Timers, ATimerLessThanAnIntervalLateKeepsItsPhase) {
  timer_table timers;
  timers.start(1, 1000, 0);
  EXPECT_EQ(timers.takeLate(1040)->at, 1040);
  // Only 40 ms late, the timer is next due at 2000, not 2040, so small delays do not add up.
  EXPECT_EQ(timers.nextDue(), 2000);
  EXPECT_FALSE(timers.takeLate(1999));
  EXPECT_EQ(timers.takeLate(2000)->at, 2000);
}
