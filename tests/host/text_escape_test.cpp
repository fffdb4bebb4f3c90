// One escaper, three media: what each keeps and what it writes as \xNN.
#include "text_escape.h"

#include <gtest/gtest.h>

namespace {

struct escape_case {
  const char* name;
  const vesk_host::escape_policy* policy;
  // Both texts are std::string so that a NUL inside them counts as a byte.
  std::string in;
  std::string out;
};

void PrintTo(const escape_case& c, std::ostream* out) { *out << c.name; }

class text_escape : public ::testing::TestWithParam<escape_case> {};

TEST_P(text_escape, WritesEachByteAsItsMediumNeeds) {
  EXPECT_EQ(vesk_host::escapeText(GetParam().in, *GetParam().policy), GetParam().out);
}

using vesk_host::jsonEscapes;
using vesk_host::traceEscapes;
using vesk_host::xmlEscapes;
using namespace std::string_literals;

// The JSON policy leaves quotes and control bytes as they are and escapes just the bytes that are
// not well-formed UTF-8. Those rows follow the limits of the encoding: c0 80 is an overlong NUL,
// ed a0 80 would be the surrogate U+D800, and f4 90 80 80 would be U+110000, one past the last
// code point. JsonKeepsTheEdgesOfEachRange has the valid neighbours: U+0080, U+0800, U+D7FF,
// U+E000, U+10000 and U+10FFFF. For XML, line feed and tab are kept but a carriage return becomes
// \x0d, and bytes above 7f are written as hex.
INSTANTIATE_TEST_SUITE_P(
    policies, text_escape,
    ::testing::Values(
        escape_case{"TraceNamesAndHex", &traceEscapes, "a\"b\\c\n\t\r\x01\x7f\xc3\xa9",
                    R"(a\"b\\c\n\t\r\x01\x7f\xc3\xa9)"},
        escape_case{"TraceKeepsANul", &traceEscapes, "a\0b"s, R"(a\x00b)"},
        escape_case{"XmlEntitiesLineFeedAndTabKept", &xmlEscapes, "<a & \"b\">\n\t\r\x01\xc3\xa9",
                    "&lt;a &amp; &quot;b&quot;&gt;\n\t\\x0d\\x01\\xc3\\xa9"},
        escape_case{"JsonKeepsUtf8AndControls", &jsonEscapes,
                    "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x01\x7f\"",
                    "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x01\x7f\""},
        escape_case{"JsonCutSequenceAtTheEnd", &jsonEscapes, "ab\xe2\x82", R"(ab\xe2\x82)"},
        escape_case{"JsonLeadByteWithoutItsTail", &jsonEscapes, "\xc3(", R"(\xc3()"},
        escape_case{"JsonStrayBytes", &jsonEscapes, "\x80\xff", R"(\x80\xff)"},
        // Not well-formed, though each lead byte has its tail: a JSON writer
        // would show U+FFFD for them.
        escape_case{"JsonOverlongForms", &jsonEscapes, "\xc0\x80 \xe0\x80\xaf",
                    R"(\xc0\x80 \xe0\x80\xaf)"},
        escape_case{"JsonSurrogate", &jsonEscapes, "\xed\xa0\x80", R"(\xed\xa0\x80)"},
        escape_case{"JsonPastTheLastCodePoint", &jsonEscapes, "\xf4\x90\x80\x80 \xf5\x80\x80\x80",
                    R"(\xf4\x90\x80\x80 \xf5\x80\x80\x80)"},
        escape_case{
            "JsonKeepsTheEdgesOfEachRange", &jsonEscapes,
            "\xc2\x80 \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
            "\xc2\x80 \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"}),
    [](const ::testing::TestParamInfo<escape_case>& info) { return info.param.name; });

}  // namespace
