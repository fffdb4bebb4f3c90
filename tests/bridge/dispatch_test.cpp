// The dispatcher: which operation each callback kind reaches, what it
// returns, the kind-3/kind-5 reply buffers, and the object's lifetime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_host.h"
#include "test_panel.h"

namespace {

using Events = std::vector<std::string>;

// A timer callback carries its id in the pointer value itself; the pointer is never followed.
// Negative ids pass through the same way.
void* word(std::intptr_t n) { return reinterpret_cast<void*>(n); }

// The address of token serves as a recognizable pointer: the panel must receive that very address
// for kinds 1, 6 and 7. Kinds outside 1 to 7 reach no operation, and each row returns null
// whatever the handler gave.
TEST(Dispatch, EachKindReachesItsOperation) {
  recording_host host;
  test_panel panel(&host, "D");
  int token = 0;
  vesk_parsed_message message("press");
  vesk_button_record record{1, 2, "1", "Confirm", &message};

  struct Case {
    int kind;
    void* data;
    Events events;
    void* passedOn;
  } cases[] = {
      {1, &token, {"kind1"}, &token},  // onKind1's 7 is not the result
      {2, &record, {"button 1 Confirm"}, nullptr},
      {4, word(1), {"timer 1"}, nullptr},
      {4, word(-3), {"timer -3"}, nullptr},
      {6, &token, {"kind6"}, &token},
      {7, &token, {"kind7"}, &token},
      {6, nullptr, {"kind6"}, nullptr},
      {0, &token, {}, nullptr},
      {8, &token, {}, nullptr},
      {-1, &token, {}, nullptr},
      {1000, nullptr, {}, nullptr},
      {2, nullptr, {}, nullptr},  // a press without a record is ignored, not read
      {5, nullptr, {}, nullptr},  // releasing nothing is ignored
  };
  for (const Case& c : cases) {
    panel.events.clear();
    // Cleared for each case, or a pointer left by an earlier one could pass for this one's.
    panel.lastData = nullptr;
    EXPECT_EQ(panel.callback(c.data, c.kind), nullptr) << "kind " << c.kind;
    EXPECT_EQ(panel.events, c.events) << "kind " << c.kind;
    EXPECT_EQ(panel.lastData, c.passedOn) << "kind " << c.kind;
  }
  EXPECT_TRUE(host.commands().empty()) << "dispatch itself sends nothing";
}

// Kind 3 splits the request, asks the panel for a reply and copies that into a new heap buffer.
// The caller owns the buffer until it hands it back with kind 5, so each non-null reply in these
// tests needs its own release.
TEST(Dispatch, ParentRequestRepliesInABufferReleasedByKind5) {
  recording_host host;
  test_panel panel(&host, "D");

  panel.reply = "abc";
  // Casting away const on a literal is allowed only because the request is read and not written.
  // The panel sees "myParam", the head's first part, and "v=w", all that follows the first "=".
  char* reply = panel.callback(const_cast<char*>("myParam.x=v=w"), 3);
  EXPECT_EQ(panel.events, Events{"request myParam|v=w"});
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::strlen(reply), 3u);
  EXPECT_STREQ(reply, "abc");
  EXPECT_EQ(panel.callback(reply, 5), nullptr);  // freed: the sanitizer run checks it

  // Each reply is a new buffer, independent of the ones still out.
  panel.reply = "one";
  char* first = panel.callback(const_cast<char*>("a"), 3);
  panel.reply = "two";
  char* second = panel.callback(const_cast<char*>("b"), 3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "one");
  // Released in the opposite order to the requests: the buffers do not depend on one another, so
  // any order will do.
  panel.callback(second, 5);
  panel.callback(first, 5);

  panel.reply = "";
  EXPECT_EQ(panel.callback(const_cast<char*>("x"), 3), nullptr) << "empty reply: no buffer";
  EXPECT_TRUE(host.commands().empty());
}

// A null request is treated as an empty text, not followed: both calls give an empty head and
// value, and both are answered.
TEST(Dispatch, NullOrEmptyRequestStillReachesThePanel) {
  test_panel panel(nullptr, "");
  panel.reply = "r";
  char* a = panel.callback(nullptr, 3);
  char* b = panel.callback(const_cast<char*>(""), 3);
  EXPECT_EQ(panel.events, (Events{"request |", "request |"}));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  panel.callback(a, 5);
  panel.callback(b, 5);
}

// Kind 3 parses the request its own way (on the stack, the value read in
// place); the panel must see what the record's own parse gives.
struct RequestCase {
  const char* name;
  std::string text;
};

class ParentRequestParse : public ::testing::TestWithParam<RequestCase> {};

// The expectation comes from the record's parser instead of fixed texts, so the two parsers are
// held to the same rule. The panel's reply stays empty, which is why null comes back and there is
// no buffer to release.
TEST_P(ParentRequestParse, ReachesThePanelAsTheRecordParsesIt) {
  const std::string original = GetParam().text;
  const vesk_parsed_message expected(original.c_str());
  test_panel panel(nullptr, "");
  // A writable copy, so that a parser which put a NUL into the host's text would be caught by the
  // comparison with the original.
  std::string text = original;
  EXPECT_EQ(panel.callback(text.data(), 3), nullptr);
  EXPECT_EQ(panel.events,
            Events{"request " + std::string(expected.head) + "|" + std::string(expected.value)});
  EXPECT_EQ(text, original) << "the host's text is left as it was";
}

// The cases lie on both sides of the parser's limits: 31 and 32 dots around the last place where
// "=" still splits, and heads of 300 characters that do not fit the stack copy. The value of
// 100000 characters is read in place, so its length must not matter.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ParentRequestParse,
    ::testing::Values(RequestCase{"plain", "myParam=abc"},
                      RequestCase{"partsAndEqualsInValue", "myParam.x=v=w"},
                      RequestCase{"noEquals", "return"}, RequestCase{"emptyValue", "myParam="},
                      RequestCase{"equalsAfterThirtyOneDots", std::string(31, '.') + "=v"},
                      RequestCase{"equalsAfterThirtySecondDotIsNotSeen",
                                  std::string(32, '.') + "=v"},
                      RequestCase{"headLongerThanTheStackCopy", std::string(300, 'h') + "=v"},
                      RequestCase{"longHeadWithoutValue", std::string(300, 'h')},
                      RequestCase{"longValue", "myParam=" + std::string(100000, 'v')}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// With handling on, these same two presses would list the alarm controls and never reach onButton.
// With it off they are ordinary buttons and cause no command.
TEST(Dispatch, AlarmButtonsReachThePanelWhileAlarmHandlingIsOff) {
  recording_host host;
  test_panel panel(&host, "D");
  EXPECT_FALSE(panel.alarmHandlingOn()) << "off at construction";
  vesk_parsed_message alarm("alarm=ack");
  vesk_button_record action{0, 0, "1", "ActionAll", &alarm};
  vesk_button_record ack{0, 0, "1", "AckAll", &alarm};
  panel.callback(&action, 2);
  panel.callback(&ack, 2);
  EXPECT_EQ(panel.events, (Events{"button 1 ActionAll", "button 1 AckAll"}));
  EXPECT_TRUE(host.commands().empty());
}

// The path is copied, so the caller's text may go away after construction. The host is kept as a
// pointer, so it must outlive the panel.
TEST(Lifetime, ConstructionStoresHostAndPathAndSendsNothing) {
  recording_host host;
  const std::string path = "/srv/panels";
  test_panel panel(&host, path.c_str());
  EXPECT_EQ(panel.hostObject(), &host);
  EXPECT_STREQ(panel.path(), "/srv/panels");
  EXPECT_NE(static_cast<const char*>(panel.path()), path.c_str()) << "the path is copied";
  EXPECT_TRUE(host.calls().empty());
}

TEST(Lifetime, DestructionSendsOneShutdownNotice) {
  recording_host host;
  {
    // Held by the interface type, so deleting it reaches the panel's destructor only through a
    // virtual one. The kind 1 callback sends nothing, which leaves the notice as the only call to
    // count.
    std::unique_ptr<vesk_client_callback> object(new plain_panel(&host, "D"));
    object->callback(nullptr, 1);
    EXPECT_TRUE(host.calls().empty());
  }  // deleted through the interface the host holds
  // Counts calls of every kind, so this also shows that the reply to "AS" is not released.
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].text, "AS");
  EXPECT_EQ(host.calls()[0].kind, vesk_command_run);

  // Without a host nothing is sent, and nothing breaks.
  std::unique_ptr<vesk_client_callback> orphan(new plain_panel(nullptr, "D"));
  // Destroys the panel here, inside the test: the check is that the destructor runs without
  // following the null host.
  orphan.reset();
}

// The built-in handlers take the pointer without using it: null comes back, no press is counted
// and the host hears nothing.
TEST(Lifetime, DefaultsForKinds6And7DoNothing) {
  recording_host host;
  plain_panel panel(&host, "D");
  int token = 0;
  EXPECT_EQ(panel.callback(&token, 6), nullptr);
  EXPECT_EQ(panel.callback(&token, 7), nullptr);
  EXPECT_EQ(panel.presses, 0);
  EXPECT_TRUE(host.commands().empty());
}

}  // namespace
