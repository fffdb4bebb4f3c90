#include "reply_ledger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vesk_host::reply_ledger;
using hand_back = reply_ledger::hand_back;

TEST(ReplyLedger, AReplyComesBackOnceAsTheSamePointer) {
  reply_ledger ledger;
  char* reply = ledger.handOut("TG '1' '4' 'value'", "value=0");
  EXPECT_STREQ(reply, "value=0");
  EXPECT_EQ(ledger.outstanding().size(), 1u);

  const auto back = ledger.handBack(reply);
  EXPECT_EQ(back.status, hand_back::returned);
  EXPECT_EQ(back.command, "TG '1' '4' 'value'");
  EXPECT_TRUE(ledger.outstanding().empty());
  EXPECT_TRUE(ledger.overdue().empty());

  // Still recognised, though its address is no longer handed out.
  const auto again = ledger.handBack(reply);
  EXPECT_EQ(again.status, hand_back::twice);
  EXPECT_EQ(again.command, "TG '1' '4' 'value'");
  EXPECT_EQ(ledger.handedOut(), 1);
  EXPECT_EQ(ledger.handedBack(), 1);
}

TEST(ReplyLedger, NothingElseMayComeBack) {
  reply_ledger ledger;
  char* reply = ledger.handOut("XI '1' 'alm_'", "alm_1");
  char foreign[] = "value=0";
  EXPECT_EQ(ledger.handBack(foreign).status, hand_back::notHandedOut);
  // A pointer into a reply is not the reply.
  EXPECT_EQ(ledger.handBack(reply + 1).status, hand_back::notHandedOut);
  EXPECT_EQ(ledger.handBack(ledger.keptReply()).status, hand_back::kept);
  EXPECT_EQ(ledger.handBack(nullptr).status, hand_back::null);
  EXPECT_EQ(ledger.outstanding().size(), 1u);
  EXPECT_EQ(ledger.handedBack(), 0);
  EXPECT_EQ(ledger.handBack(reply).status, hand_back::returned);
}

TEST(ReplyLedger, AReplyStillOutAtTheEndOfACallIsOverdueOnce) {
  reply_ledger ledger;
  char* first = ledger.handOut("TG '1' 'A' 'value'", "value=");
  ledger.handOut("TG '1' 'B' 'value'", "value=");
  auto overdue = ledger.overdue();
  ASSERT_EQ(overdue.size(), 2u);
  EXPECT_TRUE(ledger.overdue().empty()) << "each overdue reply is reported once";

  EXPECT_EQ(ledger.handBack(first).status, hand_back::returnedLate);
  ASSERT_EQ(ledger.outstanding().size(), 1u);
  EXPECT_EQ(ledger.outstanding()[0], "TG '1' 'B' 'value'");
}

// Repeated reads of a large property must not pile up: what is kept of the
// returned replies stays within the byte bound, and a double hand-back of a
// reply still kept is caught whatever its size.
TEST(ReplyLedger, KeepsReturnedRepliesWithinTheByteBound) {
  reply_ledger ledger;
  const std::string big(std::size_t{1} << 20, 'v');
  char* last = nullptr;
  for (int i = 0; i < 64; ++i) {
    last = ledger.handOut("TG '1' 'big' 'value'", big);
    ASSERT_EQ(ledger.handBack(last).status, hand_back::returned);
    EXPECT_LE(ledger.keptBytes(), reply_ledger::rememberedBytes) << "after " << i + 1;
  }
  EXPECT_GE(ledger.keptBytes(), reply_ledger::rememberedBytes - big.size() - 1);
  EXPECT_EQ(ledger.handBack(last).status, hand_back::twice);

  // One reply larger than the bound is still kept, as the last one.
  reply_ledger huge;
  char* const whole =
      huge.handOut("TG '1' 'huge' 'value'", std::string(reply_ledger::rememberedBytes + 1, 'h'));
  ASSERT_EQ(huge.handBack(whole).status, hand_back::returned);
  EXPECT_EQ(huge.handBack(whole).status, hand_back::twice);
}

TEST(ReplyLedger, SmallRepliesAreKeptUpToTheCount) {
  reply_ledger ledger;
  std::vector<char*> back;
  for (std::size_t i = 0; i <= reply_ledger::rememberedReturns; ++i) {
    back.push_back(ledger.handOut("XI '1' 'a'", "a"));
    ledger.handBack(back.back());
  }
  EXPECT_EQ(ledger.keptBytes(), reply_ledger::rememberedReturns * 2);
  EXPECT_EQ(ledger.handBack(back[1]).status, hand_back::twice);
}
