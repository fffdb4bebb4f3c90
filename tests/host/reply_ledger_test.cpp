#include "reply_ledger.h"

#include <gtest/gtest.h>

#include <cstring>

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
