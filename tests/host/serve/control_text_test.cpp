// The JSON text the change events are written in by hand is the text the
// JSON library writes for the same value, byte for byte: strings, escapes,
// texts that are not UTF-8, and every member a control may have or lack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "panel_state.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// Holds the hand-written JSON text to the library's own dump, which serves as the reference
// throughout. Strings and numbers are compared directly, whole controls through a parameterized
// suite that dumps controlJson beside controlText, and a split dump by joining its two parts
// around a member and comparing that with the dump of the whole object.
std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string written(const std::string& text) {
  std::string out = "x";  // appended to what is there
  vesk_host::appendJsonString(out, text);
  // Drops the x again; had the call overwritten the string instead of appending, the opening quote
  // would be lost here and the comparison would fail.
  return out.substr(1);
}

TEST(json_text, WritesEachByteAndTextAsTheLibrary) {
  // From 0x80 up, a byte alone between two letters is never well-formed UTF-8, so this loop also
  // covers replacement of single bytes.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = "a"s + static_cast<char>(byte) + "b";
    EXPECT_EQ(written(text), dumped(text)) << "byte " << byte;
  }
  const std::vector<std::string> texts = {
      "",
      "\"\\/",
      "\0\x1f\x7f"s,
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
      // Not well-formed: the library's replacement.
      "\xc0\x80",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "ab\xe2\x82",
      "\xff\xfe\"q\"\n",
  };
  for (const std::string& text : texts) EXPECT_EQ(written(text), dumped(text)) << dumped(text);

  std::string numbers;
  // The smallest value is spelled as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal to be negated.
  vesk_host::appendJsonNumber(numbers, std::int64_t{-9223372036854775807 - 1});
  numbers += ',';
  vesk_host::appendJsonNumber(numbers, std::uint64_t{18446744073709551615u});
  EXPECT_EQ(numbers, dumped(std::int64_t{-9223372036854775807 - 1}) + "," +
                         dumped(std::uint64_t{18446744073709551615u}));
}

struct control_case {
  const char* name;
  vesk_host::control control;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// control_case; a failure then shows the case's name rather than the bytes of the struct.
void PrintTo(const control_case& c, std::ostream* out) { *out << c.name; }

class control_text : public ::testing::TestWithParam<control_case> {};

TEST_P(control_text, IsTheDumpOfItsJson) {
  const vesk_host::control& c = GetParam().control;
  EXPECT_EQ(vesk_host::controlText(c), dumped(vesk_host::controlJson(c)));
}

// A member put between the two parts lands where the library's order by name puts it.
TEST(json_text, SplitsADumpWhereAMemberGoes) {
  // The names tried below fall before alive, between alive and now, between now and trace, and
  // after trace. The empty object covers the split with no neighbour, where no comma may appear on
  // either side.
  const json members = {{"alive", true}, {"now", 5}, {"trace", {"\xff", "a\"b"}}};
  for (const json& object : {json::object(), members})
    for (const char* name : {"a", "module", "panels", "zz"}) {
      const auto [before, after] = vesk_host::dumpAround(object, name);
      json whole = object;
      // The braces build an array holding one object, the same value as the raw text joined
      // between the two parts below.
      whole[name] = {{{"id", "1"}}};
      EXPECT_EQ(before + R"([{"id":"1"}])" + after, dumped(whole))
          << name << " in " << dumped(object);
    }
}

// Leaves kind and enabled at the control's defaults; a case that needs others sets them
// afterwards, as disabledValue does.
vesk_host::control made(std::string id, std::string label,
                        std::vector<std::pair<std::string, std::string>> properties = {},
                        int row = 0, int column = 0, std::string owner = "") {
  vesk_host::control c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.properties = std::move(properties);
  c.layout.row = row;
  c.layout.column = column;
  c.layout.owner = std::move(owner);
  return c;
}

vesk_host::control disabledValue() {
  vesk_host::control c =
      made("4", "CCU 4 allocation", {{"value", "1"}, {"statesheet", "TQ"}}, 0, 0, "CCU_4");
  c.kind = vesk_host::control_kind::value;
  c.enabled = false;
  c.layout.valueNames = {{"0", "free"}, {"1", "A"}};
  return c;
}

// The case names become parts of the test names, so each must be unique and use only letters,
// digits and underscores. The last case sets the four characters of a written-out \x80 beside the
// raw byte 0x80, so that text which only looks like an escape is not taken for the byte.
INSTANTIATE_TEST_SUITE_P(
    controls, control_text,
    ::testing::Values(
        control_case{"PlacedButtonWithAStyle",
                     made("CCU_1", "CCU 1", {{"statesheet", "TQSourceSelected"}}, 1, 1)},
        control_case{"NoStyleNoValueNoPlace", made("Cancel", "Cancel")},
        control_case{"ARowWithoutAColumnIsNotPlaced", made("A", "A", {}, 2, 0)},
        control_case{"DisabledValueWithNamesAndFor", disabledValue()},
        control_case{"AValueWithoutNames", made("v", "v", {{"value", "-12"}})},
        control_case{"EmptyTexts", made("", "", {{"", ""}})},
        control_case{"QuotesBackslashesAndControlBytes",
                     made("q\"\\", "\"a\"\\b\b\f\n\r\t\x01\x1f\x7f/", {{"x\ty", "\"\\"}})},
        control_case{"Utf8Kept", made("\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80")},
        control_case{"IdNotUtf8", made("\xff\xfe"
                                       "X",
                                       "odd")},
        control_case{"IdOverlongAndSurrogate", made("\xc0\x80\xed\xa0\x80", "odd")},
        control_case{"ValueAndStyleNotUtf8",
                     made("v", "\x80", {{"value", "\xfe"}, {"statesheet", "\xe2\x82"}})},
        control_case{"ForNotUtf8", made("v", "v", {{"value", "0"}}, 0, 0, "\xff")},
        control_case{"AShownEscapeBesideTheByteItShows",
                     made("\\x80\x80", "\\x80", {{"\\xff", "\xff"}}, 3, 4, "\\xc0")}),
    [](const ::testing::TestParamInfo<control_case>& info) { return info.param.name; });

}  // namespace
