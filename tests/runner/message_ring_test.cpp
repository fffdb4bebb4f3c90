// The message rings between runner and host: frames come out as they went
// in, across the end of its bytes too; a frame that does not fit is refused
// whole; counters that cannot be are refused, not read; an end that sleeps
// is woken exactly when something it waits for was put.
#include "message_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ring_link.h"

namespace {

using vesk_runner::message_ring;
using vesk_runner::ring_link;

// One file, seen from both ends: the runner's ring written, the host's read.
struct mapped_ring {
  std::vector<char> bytes = std::vector<char>(ring_link::fileSize, '\0');
  ring_link runner{bytes.data(), ring_link::side::runner};
  ring_link host{bytes.data(), ring_link::side::host};
  message_ring& ring = runner.outgoing();

  std::string take() {
    std::string got;
    EXPECT_TRUE(
        host.incoming().take([&](const char* data, std::size_t size) { got.append(data, size); }));
    return got;
  }
};

std::string pattern(std::size_t size, char first) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

TEST(MessageRing, GivesBackWhatWasPutAcrossItsEnd) {
  mapped_ring m;
  const std::string big = pattern(message_ring::capacity - 100, 'a');
  ASSERT_TRUE(m.ring.put(big.data(), big.size()));
  EXPECT_EQ(m.take(), big);
  // This one runs past the last byte and on from the first.
  const std::string across = pattern(1000, 'A');
  ASSERT_TRUE(m.ring.put(across.data(), across.size()));
  const std::string next = pattern(10, 'k');
  ASSERT_TRUE(m.ring.put(next.data(), next.size()));
  EXPECT_EQ(m.take(), across + next);
  EXPECT_EQ(m.take(), "");
}

TEST(MessageRing, RefusesWhatDoesNotFitWhole) {
  mapped_ring m;
  const std::string most = pattern(message_ring::capacity - 5, 'a');
  ASSERT_TRUE(m.ring.put(most.data(), most.size()));
  EXPECT_FALSE(m.ring.put("123456", 6));
  ASSERT_TRUE(m.ring.put("12345", 5));
  EXPECT_EQ(m.take(), most + "12345");
  const std::string all = pattern(message_ring::capacity, 'x');
  EXPECT_TRUE(m.ring.put(all.data(), all.size()));
  EXPECT_FALSE(m.ring.put("1", 1));
}

TEST(MessageRing, RefusesCountersThatCannotBe) {
  mapped_ring m;
  // The writer's count ahead of the reader's by more than the ring holds:
  // what a plug-in writing over the runner's memory could leave.
  const std::uint32_t wild = message_ring::capacity + 1;
  std::memcpy(m.bytes.data(), &wild, sizeof wild);
  bool called = false;
  EXPECT_FALSE(m.host.incoming().take([&](const char*, std::size_t) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(m.ring.put("x", 1));
}

TEST(MessageRing, KeepsEachDirectionApart) {
  mapped_ring m;
  ASSERT_TRUE(m.host.outgoing().put("down", 4));
  ASSERT_TRUE(m.runner.outgoing().put("up", 2));
  EXPECT_EQ(m.take(), "up");
  std::string down;
  ASSERT_TRUE(m.runner.incoming().take([&](const char* d, std::size_t n) { down.append(d, n); }));
  EXPECT_EQ(down, "down");
}

TEST(RingLink, WakesAnEndThatSleepsOnceAndOnlyThen) {
  mapped_ring m;
  // Awake (spinning or busy): a frame rung for wakes no one.
  ASSERT_TRUE(m.runner.outgoing().put("a", 1));
  EXPECT_FALSE(m.runner.ring());
  EXPECT_TRUE(m.host.spinForInput());
  EXPECT_EQ(m.take(), "a");

  // Asleep on its pipe: the first ring after wakes it, once.
  EXPECT_TRUE(m.host.sleep());
  ASSERT_TRUE(m.runner.outgoing().put("b", 1));
  EXPECT_TRUE(m.runner.ring());
  EXPECT_FALSE(m.runner.ring());
  m.host.awake();
  EXPECT_EQ(m.take(), "b");
  EXPECT_TRUE(m.host.spinForInput()) << "the rings it slept through";

  // Woken by something else (a timeout, the pipe): no wake is owed it.
  EXPECT_TRUE(m.host.sleep());
  m.host.awake();
  ASSERT_TRUE(m.runner.outgoing().put("c", 1));
  EXPECT_FALSE(m.runner.ring());
  EXPECT_EQ(m.take(), "c");
}

TEST(RingLink, StaysAwakeWhenRungAsItWasFallingAsleep) {
  mapped_ring m;
  ASSERT_TRUE(m.runner.outgoing().put("late", 4));
  EXPECT_FALSE(m.runner.ring());
  EXPECT_FALSE(m.host.sleep());
  EXPECT_FALSE(m.runner.ring()) << "the host did not sleep";
  EXPECT_TRUE(m.host.spinForInput());
  EXPECT_EQ(m.take(), "late");
  EXPECT_FALSE(m.host.spinForInput()) << "nothing more rang";
}

// A frame sent without waiting rings no bell: it waits in the ring for the
// next that does, unless the end that waits looks for any frame.
TEST(RingLink, LeavesWhatNeedsNoAnswerInTheRing) {
  mapped_ring m;
  ASSERT_TRUE(m.runner.outgoing().put("ahead", 5));
  EXPECT_FALSE(m.host.spinForInput());
  EXPECT_TRUE(m.host.incoming().holds());
  EXPECT_TRUE(m.host.spinForInput(true)) << "a frame put is enough for an end that takes any";
  ASSERT_TRUE(m.runner.outgoing().put("waits", 5));
  m.runner.ring();
  EXPECT_TRUE(m.host.spinForInput());
  EXPECT_EQ(m.take(), "aheadwaits");
  EXPECT_FALSE(m.host.spinForInput(true)) << "nothing put, nothing rung";
}

}  // namespace
