/*
 * Splits texts into a head, dot-separated parts and a value, and checks the fields and the
 * pointers behind them. One case table drives two checks: the bridge's own parse against expected
 * fields, and the record press_records builds for the same text against that parse. The other
 * tests cover texts with an embedded NUL, and the notices that read a parsed message or a button
 * record.
 */
#include "vesk_parsed_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "press_records.h"
#include "vesk_notices.h"

namespace {

// `hasValue` is kept apart from `value` because "=" and "" both give an empty value, and just the
// first of them has one.
struct ParseCase {
  const char* name;
  const char* text;  // null for the null text
  const char* head;
  std::vector<std::string> parts;
  const char* value;
  bool hasValue;
};

std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

// These two are named strings at namespace scope because ParseCase stores a bare pointer to their
// characters; a temporary would be gone before the test reads it.
const std::string thirtyThreeDots = dots(33);
const std::string dotsThenValue = dots(32) + "=v";

class ParsedMessageCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsedMessageCases, SplitsHeadPartsAndValue) {
  const ParseCase& c = GetParam();
  const vesk_parsed_message m(c.text);
  EXPECT_STREQ(m.head, c.head);
  // This stops the test on a mismatch, since the loop below uses the parsed count to index the
  // expected parts.
  ASSERT_EQ(m.partCount, static_cast<int>(c.parts.size()));
  for (int i = 0; i < m.partCount; ++i) EXPECT_EQ(m.parts[i], c.parts[static_cast<std::size_t>(i)]);
  EXPECT_STREQ(m.value, c.value);
  EXPECT_EQ(m.hasValue, c.hasValue);

  // Unset pointers all lead to the one shared empty text; none is null.
  for (int i = m.partCount; i < vesk_parsed_message::maxParts; ++i)
    EXPECT_EQ(m.parts[i], vesk_parsed_message::emptyText());
  // The pointer is compared only without a value: "=" has a value that is empty, and where that
  // points is left open.
  if (!m.hasValue) {
    EXPECT_EQ(m.value, vesk_parsed_message::emptyText());
  }
  const bool empty = c.text == nullptr || *c.text == '\0';
  EXPECT_EQ(m.buffer == nullptr, empty);
  if (empty) {
    EXPECT_EQ(m.head, vesk_parsed_message::emptyText());
  } else {
    EXPECT_EQ(m.head, m.buffer) << "a non-empty text's head starts the copy";
  }
}

std::vector<std::string> emptyParts(int n) {
  return std::vector<std::string>(static_cast<std::size_t>(n), "");
}

std::vector<std::string> withLast(std::vector<std::string> parts, const std::string& last) {
  parts.push_back(last);
  return parts;
}

// A message holds at most 32 parts, and the last takes the rest of the text unsplit. With 33 dots
// the first ends the empty head, 31 empty parts follow, and part 32 is the remaining ".". With 32
// dots and "=v", part 32 is "=v" itself, so no value is found. Dots after the first equals sign
// stay in the value, as in "v.w".
INSTANTIATE_TEST_SUITE_P(
    Parse, ParsedMessageCases,
    ::testing::Values(ParseCase{"null", nullptr, "", {}, "", false},
                      ParseCase{"empty", "", "", {}, "", false},
                      ParseCase{"headOnly", "return", "return", {}, "", false},
                      ParseCase{"partsAndValue", "x.y.z=v.w", "x", {"y", "z"}, "v.w", true},
                      ParseCase{"valueKeepsEquals", "a=b=c", "a", {}, "b=c", true},
                      ParseCase{"leadingDot", ".p.q=1", "", {"p", "q"}, "1", true},
                      ParseCase{"leadingEquals", "=rest.of=it", "", {}, "rest.of=it", true},
                      ParseCase{"equalsAlone", "=", "", {}, "", true},
                      ParseCase{"trailingDot", "a.b.", "a", {"b", ""}, "", false},
                      ParseCase{"partsWithoutValue", "myParam.a", "myParam", {"a"}, "", false},
                      ParseCase{"thirtyThreeDots", thirtyThreeDots.c_str(), "",
                                withLast(emptyParts(31), "."), "", false},
                      ParseCase{"equalsAfterThirtySecondDotIsNotSeen", dotsThenValue.c_str(), "",
                                withLast(emptyParts(31), "=v"), "", false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The record a host builds for a press is read as the bridge reads the text.
void expectSameParse(const vesk_parsed_message_data& host, const vesk_parsed_message_data& bridge) {
  // Texts are compared by content because each record has its own buffer; for the buffers only
  // null or not null can agree.
  EXPECT_STREQ(host.head, bridge.head);
  ASSERT_EQ(host.partCount, bridge.partCount);
  for (int i = 0; i < host.partCount; ++i) EXPECT_STREQ(host.parts[i], bridge.parts[i]) << i;
  EXPECT_STREQ(host.value, bridge.value);
  EXPECT_EQ(host.hasValue, bridge.hasValue);
  EXPECT_EQ(host.buffer == nullptr, bridge.buffer == nullptr);
}

TEST_P(ParsedMessageCases, IsTheRecordAHostBuildsForAPress) {
  const ParseCase& c = GetParam();
  // The null case goes to the host side as "", while the bridge side still parses the null. They
  // must match because both texts parse to the same empty record.
  vesk_runner::press_records press("1", "X", c.text ? c.text : "", 1);
  expectSameParse(*press.record()->message, vesk_parsed_message(c.text));
}

TEST(ParsedMessage, AHostsRecordEndsAtAnEmbeddedNulAsTheBridgeDoes) {
  // The lengths are given explicitly, or each string would end at its first NUL and test nothing.
  // The first text must read as "a.b": head a, one part b, no value.
  for (const std::string& text :
       {std::string("a.b\0c.d=e", 9), std::string("\0x.y=z", 6), std::string("k=v\0.w", 6)}) {
    SCOPED_TRACE(text.c_str());
    vesk_runner::press_records press("1", "X", text, 1);
    expectSameParse(*press.record()->message, vesk_parsed_message(text.c_str()));
  }
}

TEST(ParsedMessage, ParentNoticeShowsHeadAndValueOnly) {
  const vesk_parsed_message m("a.b=c");
  const vesk_parent_notice notice(&m);
  EXPECT_STREQ(notice.name(), "a");
  EXPECT_STREQ(notice.value(), "c");
}

// The message is destroyed at the inner brace, so the comparisons after it hold only if assigning
// to a vesk_string copied the characters.
TEST(ParsedMessage, AccessorCopiesOutliveTheRecord) {
  vesk_string name;
  vesk_string value;
  {
    const vesk_parsed_message m("myParam=def");
    const vesk_parent_notice notice(&m);
    name = notice.name();
    value = notice.value();
  }
  EXPECT_STREQ(name, "myParam");
  EXPECT_STREQ(value, "def");
}

TEST(ButtonNotice, ReadsTheHostRecordAndToleratesNullFields) {
  vesk_parsed_message message("alarm=ack");
  // The record stores the message's address, so the message has to live as long as the notice is
  // read.
  vesk_button_record record{11, 22, "1", "ActionAll", &message};
  const vesk_button_notice notice(&record);
  EXPECT_STREQ(notice.panel(), "1");
  EXPECT_STREQ(notice.control(), "ActionAll");
  EXPECT_STREQ(notice.messageHead(), "alarm");
  EXPECT_STREQ(notice.messageValue(), "ack");

  // A host that leaves a text out must not crash the panel.
  vesk_button_record sparse{0, 0, nullptr, nullptr, nullptr};
  const vesk_button_notice blank(&sparse);
  EXPECT_STREQ(blank.panel(), "");
  EXPECT_STREQ(blank.control(), "");
  EXPECT_STREQ(blank.messageHead(), "");
  EXPECT_STREQ(blank.messageValue(), "");
}

}  // namespace
