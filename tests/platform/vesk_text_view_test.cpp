/*
 * Checks that a text view reads existing characters in place and treats a null text as empty, and
 * that the numbers it reads agree with vesk_string. FirstIntCases runs one list of texts through
 * both classes, so a difference between them fails. The last test checks vesk_decimal, which holds
 * the digits of an int, against the same string class.
 */
#include "vesk_text_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string str(vesk_text_view v) { return std::string(v.data(), v.length()); }

TEST(VeskTextView, SeesLiteralsRawTextsAndStringsWithoutCopying) {
  const vesk_string text("Allocate_A");
  const vesk_text_view ofString = text;
  EXPECT_EQ(ofString.data(), text.c_str());
  EXPECT_EQ(ofString.length(), 10u);
  const char* none = nullptr;
  const vesk_text_view ofNull = none;
  EXPECT_TRUE(ofNull.isEmpty());
  EXPECT_STREQ(ofNull.data(), "") << "a null text is the empty text, never a null pointer";
  // The length of 5 must be dropped along with the null pointer, or a read would run through it.
  EXPECT_TRUE(vesk_text_view(none, 5).isEmpty());
  EXPECT_TRUE(vesk_text_view("Allocate_A") == text);
  EXPECT_FALSE(vesk_text_view("Allocate") == text);
  EXPECT_TRUE(ofString.startsWith("Alloc"));
  EXPECT_FALSE(vesk_text_view("CCU").startsWith("CCU_"));
}

// A view of part of a text ends at its length, not at the next NUL.
TEST(VeskTextView, NumbersStopAtTheViewsEnd) {
  // The view covers two characters of "12345", so 12 is read and the 3 next to them is ignored.
  EXPECT_EQ(vesk_text_view("12345", 2).firstInt(), 12);
  EXPECT_TRUE(vesk_text_view("12", 1) == 1);
  EXPECT_FALSE(vesk_text_view("12", 2) == 1);
}

struct ReadCase {
  const char* name;
  const char* text;
};

class FirstIntCases : public ::testing::TestWithParam<ReadCase> {};

// The panel reads numbers through views and through strings alike.
TEST_P(FirstIntCases, ReadsAsTheStringDoes) {
  const char* text = GetParam().text;
  EXPECT_EQ(vesk_text_view(text).firstInt(), vesk_string(text).firstInt());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirstIntCases,
    ::testing::Values(ReadCase{"ccuButton", "CCU_10"}, ReadCase{"empty", ""},
                      ReadCase{"noDigits", "Allocate_A"}, ReadCase{"negative", "CCU_-5"},
                      ReadCase{"firstRunOnly", "a1b2"}, ReadCase{"overflow", "x99999999999"},
                      ReadCase{"negativeOverflow", "-99999999999"},
                      ReadCase{"leadingZeros", "007"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(VeskDecimal, DigitsAsTheStringLibraryWritesThem) {
  // INT_MIN gives the longest text, 11 characters with its sign, which must fit together with the
  // closing NUL that c_str() needs.
  for (int n : {0, 7, -1, 10, 1000, INT_MAX, INT_MIN}) {
    const vesk_decimal digits(n);
    const vesk_string expected(n, 0, 0, 10);
    EXPECT_EQ(str(digits), std::string(expected.c_str())) << n;
    EXPECT_STREQ(digits.c_str(), expected.c_str()) << n;
    EXPECT_TRUE(vesk_text_view(expected) == n) << n;
  }
  EXPECT_FALSE(vesk_text_view("01") == 1);
  EXPECT_FALSE(vesk_text_view(" 1") == 1);
  EXPECT_FALSE(vesk_text_view("") == 0);
}

}  // namespace
