// The message ring between runner and host: frames come out as they went
// in, across the end of its bytes too; a frame that does not fit is refused
// whole; counters that cannot be are refused, not read.
#include "message_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vesk_runner::message_ring;

struct mapped_ring {
  std::vector<char> bytes = std::vector<char>(message_ring::fileSize, '\0');
  message_ring ring{bytes.data()};

  std::string take() {
    std::string got;
    EXPECT_TRUE(ring.take([&](const char* data, std::size_t size) { got.append(data, size); }));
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
  EXPECT_FALSE(m.ring.take([&](const char*, std::size_t) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(m.ring.put("x", 1));
}

}  // namespace
