// The server's byte budget: what is held against its bound, and who is shed
// when answers take it over.
#include "byte_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vesk_host::byte_budget;

// Drives the budget through both its bounds: bytes held for answers being written, where shedding
// a writer runs a callback that gives its charge back, and bytes asked for but not yet answered,
// where an ask that waits is retried once.
TEST(byte_budget, ShedsTheLongestWaitingWritersButTheOneSparedUntilItHolds) {
  byte_budget budget(100, 100);
  std::vector<int> shed;
  byte_budget::ticket tickets[4];
  for (int i = 0; i < 4; ++i) {
    budget.charge(40);
    tickets[i] = budget.writing([&budget, &shed, i] {
      shed.push_back(i);
      budget.release(40);
    });
  }
  ASSERT_EQ(budget.held(), 160u);
  EXPECT_FALSE(budget.allows(1));
  budget.forget(tickets[1]);  // its write is done
  // From 160, shedding writer 2 leaves 120, still over 100, so writer 3 goes too and shedding
  // stops at 80.
  budget.shedIfOver(tickets[0]);
  EXPECT_EQ(shed, (std::vector<int>{2, 3})) << "oldest first, the spared one and a done one not";
  EXPECT_EQ(budget.held(), 80u);
  budget.shedIfOver();
  EXPECT_EQ(shed.size(), 2u) << "shed while within the bound";
}

TEST(byte_budget, AnAskOverItsBoundWaitsForAnAnswerAndThenGoes) {
  byte_budget budget(1000, 100);
  EXPECT_TRUE(budget.mayAsk(500)) << "one ask always goes, whatever its size";
  budget.ask(60);
  // 60 + 40 just reaches the bound of 100, and 41 would pass it.
  EXPECT_TRUE(budget.mayAsk(40));
  EXPECT_FALSE(budget.mayAsk(41));
  int retried = 0;
  budget.waitToAsk([&] { ++retried; });
  budget.answered(60);
  EXPECT_EQ(retried, 1);
  EXPECT_TRUE(budget.mayAsk(100));
  budget.answered(0);
  EXPECT_EQ(retried, 1) << "retried once, not at every answer";
}

}  // namespace
