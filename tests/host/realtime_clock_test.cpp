// The prompt's clock, driven by a hand-moved clock source through the
// emulator and the session runner on the real Quenlor module.
#include "realtime_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator.h"
#include "session_runner.h"

namespace {

using vesk_host::manual_clock_source;
using vesk_host::realtime_clock;

// Each test moves time_ by hand and feeds script lines through run(), so no test waits on real
// time; the trace callback collects the tick times that takeTicks() hands over and empties.
class RealtimeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.load(QUENLOR));
    ASSERT_TRUE(host_.create(VESK_PANEL_DIR));
    ticks_.clear();
  }

  void run(const std::string& line) {
    // Running the line inside step() is what lets time passed without a catchUp() still count
    // before the line takes effect.
    clock_.step([&] { lines_.run(line, ++number_); });
  }

  // The times of the ticks delivered since the last call.
  std::vector<std::string> takeTicks() {
    std::vector<std::string> seen;
    seen.swap(ticks_);
    return seen;
  }

  // Declared before out_, whose callback appends here; out_, host_ and time_ likewise precede the
  // members built from them.
  std::vector<std::string> ticks_;
  vesk_host::trace out_{[this](vesk_host::trace_kind kind, const std::string& line) {
    // rfind with position 0 is a prefix test; only the text after "t=" is kept, such as "1.000s".
    if (kind == vesk_host::trace_kind::call && line.rfind("> tick ", 0) == 0)
      ticks_.push_back(line.substr(line.find("t=") + 2));
  }};
  vesk_host::emulator host_{out_, {false}};
  vesk_host::session lines_{host_};
  manual_clock_source time_;
  realtime_clock clock_{host_, time_};
  int number_ = 0;
};

TEST_F(RealtimeClock, ATimerStartedAfterAnIdlePauseCountsFromItsStart) {
  run("press CCU_4");
  time_.pass(20000);  // the operator looks away; no timer runs
  run("press Allocate_C");
  EXPECT_TRUE(takeTicks().empty());
  EXPECT_EQ(clock_.untilNextTick(), 1000);
  time_.pass(999);
  clock_.catchUp();
  EXPECT_TRUE(takeTicks().empty());
  time_.pass(1);
  clock_.catchUp();
  // The timer starts at 20000 ms, so its first tick falls at 20000 + 1000 = 21000 ms.
  EXPECT_EQ(takeTicks(), (std::vector<std::string>{"21.000s"}));
  run("expect Confirm enabled");
  EXPECT_EQ(lines_.checksPassed(), 1);
}

TEST_F(RealtimeClock, AFrontEndThatFellBehindGetsOneTickNotABurst) {
  run("press CCU_4");
  run("press Allocate_C");
  time_.pass(5500);  // a slow machine: five ticks missed
  clock_.catchUp();
  EXPECT_EQ(takeTicks(), (std::vector<std::string>{"5.500s"}));
  // The next tick is a full period after the late one, at 6500 ms, not at the 6000 ms mark.
  EXPECT_EQ(clock_.untilNextTick(), 1000);
  time_.pass(1000);
  clock_.catchUp();
  EXPECT_EQ(takeTicks(), (std::vector<std::string>{"6.500s"}));
}

TEST_F(RealtimeClock, AnAdvanceIsExactAndRealTimeGoesOnFromWhereItLeftTheClock) {
  run("press CCU_4");
  run("press Allocate_C");
  time_.pass(300);
  run("advance 3s");
  EXPECT_EQ(takeTicks(), (std::vector<std::string>{"1.000s", "2.000s", "3.000s"}));
  // 300 ms of real time plus the 3000 ms advance; another 700 ms reaches the tick at 4000.
  EXPECT_EQ(clock_.present(), 3300);
  time_.pass(700);
  clock_.catchUp();
  EXPECT_EQ(takeTicks(), (std::vector<std::string>{"4.000s"}));
}

TEST(ScaledClockSource, RunsAtItsFactorAndWaitsAccordingly) {
  manual_clock_source base;
  base.set(5000);
  const vesk_host::scaled_clock_source fast(base, 4);
  // Scaled time counts from the base's reading at construction, so 5000 reads as 0.
  EXPECT_EQ(fast.milliseconds(), 0);
  base.pass(250);
  EXPECT_EQ(fast.milliseconds(), 1000);
  EXPECT_EQ(fast.realDelay(1000), 250);
  // Its origin is 5250, so the next 1000 base ms give 1000 * 0.5 = 500.
  const vesk_host::scaled_clock_source slow(base, 0.5);
  base.pass(1000);
  EXPECT_EQ(slow.milliseconds(), 500);
  EXPECT_EQ(slow.realDelay(500), 1000);
}

}  // namespace
