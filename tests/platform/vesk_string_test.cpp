/*
 * Checks vesk_string and vesk_stringlist against literal texts and std::string values, largely
 * through tables that pair an input with its exact result. Several tests make source and target
 * the same object, where an operation could overwrite the text it still has to read. Lists are
 * built by splitting a text or appending with <<, then walked and joined.
 */
#include "vesk_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "vesk_stringlist.h"

namespace {

// Copies by length and not up to a NUL, so a wrong length fails a comparison as well as wrong
// characters.
std::string str(const vesk_string& s) { return std::string(s.c_str(), s.length()); }

TEST(VeskString, NullAndEmptyRawTextsMakeTheEmptyText) {
  const char* none = nullptr;
  vesk_string fromNull(none);
  EXPECT_EQ(fromNull.length(), 0u);
  EXPECT_STREQ(fromNull, "");
  vesk_string assigned("x");
  assigned = none;
  EXPECT_TRUE(assigned == "");
  EXPECT_TRUE(vesk_string() == none);
}

TEST(VeskString, ValueSemanticsAcrossInlineAndHeapStorage) {
  const std::string longText(200, 'q');
  for (const std::string& text : {std::string("abc"), longText}) {
    vesk_string a(text.c_str());
    vesk_string b(a);
    vesk_string c;
    c = a;
    b += "!";
    EXPECT_EQ(str(a), text) << "a copy must not share storage";
    EXPECT_EQ(str(b), text + "!");
    EXPECT_EQ(str(c), text);
    vesk_string moved(std::move(b));
    EXPECT_EQ(str(moved), text + "!");
    c = c;  // self-assignment keeps the text
    EXPECT_EQ(str(c), text);
  }
}

TEST(VeskString, AppendingItsOwnContentsIsSafe) {
  vesk_string s("0123456789");
  for (int i = 0; i < 4; ++i) s += s;  // grows from inline to heap while reading itself
  EXPECT_EQ(s.length(), 160u);
  EXPECT_EQ(str(s).substr(150), "0123456789");
  // The source points into the string's own buffer, so its characters must be read before that
  // buffer is overwritten or freed. Offset 150 of 160 leaves the last ten.
  s = s.c_str() + 150;  // assigning a tail of itself
  EXPECT_EQ(str(s), "0123456789");
}

// width is a minimum: 5 at width 3 gives "005" or, with fill 0, two spaces and the 5, while 12345
// at width 2 keeps all its digits. INT_MIN is listed because its positive value does not fit an
// int, so simply negating it would overflow.
TEST(VeskString, NumberToText) {
  struct Case {
    int value;
    char fill;
    unsigned width;
    int base;
    const char* text;
  } cases[] = {
      {0, 0, 0, 10, "0"},
      {7, 0, 0, 10, "7"},
      {10, 0, 0, 10, "10"},
      {-5, 0, 0, 10, "-5"},
      {INT_MIN, 0, 0, 10, "-2147483648"},
      {INT_MAX, 0, 0, 10, "2147483647"},
      {255, 0, 0, 16, "ff"},
      {5, '0', 3, 10, "005"},
      {5, 0, 3, 10, "  5"},
      {12345, '0', 2, 10, "12345"},
      {9, 0, 0, 99, "9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(str(vesk_string(c.value, c.fill, c.width, c.base)), c.text) << c.value;
}

TEST(VeskString, Comparisons) {
  const vesk_string one("1");
  // A string equals a number when it is exactly the text of that number: "01", " 1" and the empty
  // text do not match, even though a numeric reading would give 1, 1 and 0.
  EXPECT_TRUE(one == 1);
  EXPECT_FALSE(vesk_string("01") == 1);
  EXPECT_FALSE(vesk_string(" 1") == 1);
  EXPECT_FALSE(vesk_string("") == 0);
  EXPECT_TRUE(vesk_string("-3") == -3);
  EXPECT_TRUE(vesk_string("Cancel") == "Cancel");
  EXPECT_FALSE(vesk_string("cancel") == "Cancel");
  EXPECT_FALSE(vesk_string("Cancel2") == "Cancel");
  EXPECT_TRUE(vesk_string("a") != vesk_string("b"));
  EXPECT_FALSE(vesk_string("a") != vesk_string("a"));
  EXPECT_TRUE(vesk_string("CCU_10").startsWith("CCU_"));
  EXPECT_FALSE(vesk_string("CCU").startsWith("CCU_"));
  EXPECT_TRUE(vesk_string("x").startsWith(""));
}

TEST(VeskString, Concatenation) {
  const vesk_string a("CCU_");
  const vesk_string b("10");
  EXPECT_EQ(str(a + b), "CCU_10");
  EXPECT_EQ(str(a + "7"), "CCU_7");
  EXPECT_EQ(str("x" + b), "x10");
}

// firstInt() searches for the first run of digits and takes a minus directly before it; toInt()
// reads from the start and gives 0 if no number stands there. So "x-4" gives -4 and 0. Values
// beyond int stop at INT_MAX or INT_MIN.
TEST(VeskString, NumbersReadFromText) {
  struct Case {
    const char* text;
    int first;
    int whole;
  } cases[] = {
      {"CCU_10", 10, 0},
      {"CCU_7", 7, 0},
      {"3", 3, 3},
      {"0", 0, 0},
      {"", 0, 0},
      {"abc", 0, 0},
      {"-1", -1, -1},
      {"12ab", 12, 12},
      {" 42", 42, 42},
      {"+5", 5, 5},
      {"a1b2", 1, 0},
      {"99999999999", INT_MAX, INT_MAX},
      {"-99999999999", INT_MIN, INT_MIN},
      {"x-4", -4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_string(c.text).firstInt(), c.first) << '"' << c.text << '"';
    EXPECT_EQ(vesk_string(c.text).toInt(), c.whole) << '"' << c.text << '"';
  }
}

// The result is the index of the first separator, or -1 without one; "a=b=c" gives 1 and leaves
// "b=c" whole on the right. Without a separator the whole text goes left and right is emptied.
TEST(VeskString, SplitAtTheFirstSeparator) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    int result;
  } cases[] = {
      {"value=3", "value", "3", 5},
      {"a=b=c", "a", "b=c", 1},
      {"=x", "", "x", 0},
      {"name=", "name", "", 4},
      {"noseparator", "noseparator", "", -1},
      {"", "", "", -1},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that an output left unwritten shows up.
    vesk_string left("stale");
    vesk_string right("stale");
    EXPECT_EQ(vesk_string(c.text).split("=", left, right), c.result) << c.text;
    EXPECT_EQ(str(left), c.left) << c.text;
    EXPECT_EQ(str(right), c.right) << c.text;
  }
}

// Either output may be the text itself; when both name one object, right is
// written last, as with two distinct outputs assigned in order.
struct SplitAliasCase {
  const char* name;
  const char* text;
  bool leftIsSelf;
  bool rightIsSelf;
  const char* self;
  const char* other;  // null: the other output is not passed
};

void PrintTo(const SplitAliasCase& c, std::ostream* os) { *os << c.name; }

class SplitIntoTheTextItself : public ::testing::TestWithParam<SplitAliasCase> {};

// Writing one output must not spoil the text the other is still to be cut from. With "k=v" and
// both outputs self, "k" is written first and "v" replaces it.
TEST_P(SplitIntoTheTextItself, LeavesWhatTwoDistinctOutputsWouldHold) {
  const SplitAliasCase& c = GetParam();
  vesk_string self(c.text);
  vesk_string other("stale");
  self.split("=", c.leftIsSelf ? self : other, c.rightIsSelf ? self : other);
  EXPECT_EQ(str(self), c.self);
  if (c.other) {
    EXPECT_EQ(str(other), c.other);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SplitIntoTheTextItself,
    ::testing::Values(SplitAliasCase{"LeftFound", "k=v", true, false, "k", "v"},
                      SplitAliasCase{"LeftAbsent", "plain", true, false, "plain", ""},
                      SplitAliasCase{"RightFound", "k=v", false, true, "v", "k"},
                      SplitAliasCase{"RightAbsent", "plain", false, true, "", "plain"},
                      SplitAliasCase{"RightAbsentOnTheHeap", "a text longer than the inline buffer",
                                     false, true, "", "a text longer than the inline buffer"},
                      SplitAliasCase{"BothFound", "k=v", true, true, "v", nullptr},
                      SplitAliasCase{"BothAbsent", "plain", true, true, "", nullptr}),
    [](const ::testing::TestParamInfo<SplitAliasCase>& info) { return info.param.name; });

// One call fills one marker number, the lowest found: "%2 then %1" gets its %1 filled and keeps
// %2.
TEST(VeskString, ArgFillsTheLowestMarkerPresent) {
  struct Case {
    const char* format;
    const char* with;
    const char* result;
  } cases[] = {
      {"XI '%1' '%2'", "1", "XI '1' '%2'"},
      {"%2 then %1", "a", "%2 then a"},
      {"%3/%3", "x", "x/x"},   // every occurrence of that marker
      {"%1", "%1%2", "%1%2"},  // what it inserts is not read again
      {"none", "x", "none"},
      {"100%", "x", "100%"},
      {"%0 %1", "x", "%0 x"},  // %0 is not a marker
      {"%1", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(str(vesk_string(c.format).arg(c.with)), c.result) << c.format;
  // The first call leaves '%2' as the lowest marker, so the second fills that. A chained call
  // reads the finished text, including what earlier calls inserted.
  EXPECT_EQ(str(vesk_string("XI '%1' '%2'").arg("1").arg("alm_")), "XI '1' 'alm_'");
}

// Separators are counted, not skipped: n of them make n + 1 entries, empty ones included, so ","
// gives two. The empty text is the exception and gives none, not one empty entry.
TEST(VeskStringList, BuiltFromTextAtSeparators) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"alm_1,alm_2,alm_3", {"alm_1", "alm_2", "alm_3"}},
      {"one", {"one"}},
      {"", {}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"a,", {"a", ""}},
  };
  for (const Case& c : cases) {
    vesk_stringlist list(c.text, ',');
    std::vector<std::string> seen;
    for (vesk_stringlistIterator it = list.begin(); it != list.end(); ++it)
      seen.push_back(str(*it));
    EXPECT_EQ(seen, c.entries) << '"' << c.text << '"';
    EXPECT_EQ(list.count(), c.entries.size());
  }
}

TEST(VeskStringList, JoinAppendAndCopy) {
  vesk_stringlist list;
  EXPECT_EQ(str(list.toString('\n')), "");
  list << "myParam=abc";
  EXPECT_EQ(str(list.toString('\n')), "myParam=abc") << "one entry comes back unchanged";
  // Copied while the list has one entry, so the count of 1 below shows that later appends do not
  // reach the copy.
  vesk_stringlist copy(list);
  list << "b"
       << "c";
  EXPECT_EQ(str(list.toString('\n')), "myParam=abc\nb\nc");
  EXPECT_EQ(copy.count(), 1u);
  for (vesk_string& entry : list) entry += "!";  // iteration yields the entries themselves
  EXPECT_EQ(str(list.toString(',')), "myParam=abc!,b!,c!");
}

}  // namespace
