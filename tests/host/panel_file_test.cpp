/*
 * Checks the panel file parser and reader against the shipped panel, hand-written text and paths
 * that cannot be read as a panel. parsePanelText takes the text itself and a name to use in
 * messages, so the syntax cases need no disk, while readPanelFile takes a path and meets real
 * files, a directory and a pipe. Both return a panel_file_result, whose error must be ruled out
 * before loaded means anything. The broken texts sit in one table and run one by one through a
 * parameterized test that compares line and reason.
 */
#include "panel_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using vesk_host::control_kind;
using vesk_host::panel_file_result;
using vesk_host::parsePanelText;
using vesk_host::readPanelFile;
using namespace std::string_literals;

namespace {

// The process id keeps two runs of this program that share the temporary directory apart; within
// one run the name alone has to differ.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "panel_file_test_" + std::to_string(::getpid()) + "_" + name;
}

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = tempPath(name);
  // Binary mode keeps the bytes as given. The stream is a temporary, so it is flushed and closed
  // at the end of this statement, before a caller can open the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST(PanelFile, TheShippedQuenlorPanelHasItsTwentyFiveControls) {
  const panel_file_result r = readPanelFile(VESK_PANEL_DIR "/CCU_Allocate.vesk_ui");
  ASSERT_FALSE(r.error) << r.error->message();
  // Ten CCU_n buttons, ten values named by their number and the five action buttons below make 25.
  ASSERT_EQ(r.loaded.controls.size(), 25u);
  for (int n = 1; n <= 10; ++n) {
    const auto* button = r.loaded.find("CCU_" + std::to_string(n));
    ASSERT_NE(button, nullptr) << n;
    EXPECT_EQ(button->kind, control_kind::button);
    EXPECT_TRUE(button->enabled);
    const auto* allocation = r.loaded.find(std::to_string(n));
    ASSERT_NE(allocation, nullptr) << n;
    EXPECT_EQ(allocation->kind, control_kind::value);
    ASSERT_NE(allocation->property("value"), nullptr);
    EXPECT_EQ(*allocation->property("value"), "0");
  }
  // The action buttons start disabled, unlike the CCU buttons above.
  for (const char* action : {"Allocate_A", "Allocate_C", "Deallocate", "Confirm", "Cancel"}) {
    const auto* button = r.loaded.find(action);
    ASSERT_NE(button, nullptr) << action;
    EXPECT_EQ(button->kind, control_kind::button);
    EXPECT_FALSE(button->enabled) << action;
  }
}

TEST(PanelFile, ReadsQuotesPropertiesCommentsAndLineEndsAsWritten) {
  // The text opens with a UTF-8 byte order mark, mixes CRLF with LF and ends without a line end.
  // None of these may leak into an id, a label or a property, nor may the trailing comment.
  const panel_file_result r = parsePanelText(
      "\xEF\xBB\xBF# a panel\r\n"
      "\r\n"
      "button  Go  \"Go now\"  enabled  statesheet=TQ_TakeLow  tip=\"two words\"  # trailing\r\n"
      "value   \"level 2\"  \"\"  disabled  value=  path=\"C:\\dir \\\"x\\\"\"\n"
      "button  Stop  Stop  enabled",
      "p.vesk_ui");
  ASSERT_FALSE(r.error) << r.error->message();
  ASSERT_EQ(r.loaded.controls.size(), 3u);
  const auto& go = r.loaded.controls[0];
  EXPECT_EQ(go.id, "Go");
  EXPECT_EQ(go.label, "Go now");
  EXPECT_TRUE(go.enabled);
  ASSERT_EQ(go.properties.size(), 2u);
  EXPECT_EQ(go.properties[0], (std::pair<std::string, std::string>("statesheet", "TQ_TakeLow")));
  EXPECT_EQ(go.properties[1], (std::pair<std::string, std::string>("tip", "two words")));
  const auto& level = r.loaded.controls[1];
  EXPECT_EQ(level.id, "level 2");
  EXPECT_EQ(level.kind, control_kind::value);
  EXPECT_EQ(level.label, "");
  EXPECT_FALSE(level.enabled);
  // "value=" gives a property that is present and empty, which differs from an absent one, for
  // which property() returns null.
  ASSERT_NE(level.property("value"), nullptr);
  EXPECT_EQ(*level.property("value"), "");
  // In the file this reads "C:\dir \"x\"": a backslash before a quote escapes it, while one before
  // another character stays as it is.
  EXPECT_EQ(*level.property("path"), "C:\\dir \"x\"");
  EXPECT_EQ(r.loaded.controls[2].label, "Stop");
}

struct broken_case {
  std::string text;
  int line;
  const char* reason;
  const char* name;
};

void PrintTo(const broken_case& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class BrokenPanelText : public ::testing::TestWithParam<broken_case> {};

TEST_P(BrokenPanelText, NamesTheLineAndTheReason) {
  const broken_case& c = GetParam();
  const panel_file_result r = parsePanelText(c.text, "broken.vesk_ui");
  ASSERT_TRUE(r.error) << c.text;
  EXPECT_EQ(r.error->line, c.line) << c.text;
  // The reason need only contain the fragment, so the words around it may change without touching
  // the table.
  EXPECT_NE(r.error->reason.find(c.reason), std::string::npos)
      << "reason: " << r.error->reason << "\nexpected to contain: " << c.reason;
  EXPECT_NE(r.error->message().find("broken.vesk_ui"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    PanelFile, BrokenPanelText,
    ::testing::Values(
        broken_case{"", 0, "defines no control", "Empty"},
        broken_case{"# only a comment\n\n", 0, "defines no control", "OnlyComments"},
        broken_case{"button A a enabled\nknob B b enabled\n", 2, "unknown kind knob",
                    "UnknownKind"},
        broken_case{"\"button\" A a enabled\n", 1, "unknown kind", "QuotedKind"},
        broken_case{"button\n", 1, "an id is missing", "MissingId"},
        broken_case{"button A\n", 1, "a label is missing", "MissingLabel"},
        broken_case{"button A \"a\"\n", 1, "a state is missing", "MissingState"},
        broken_case{"button A a on\n", 1, "neither enabled nor disabled", "BadState"},
        broken_case{"button A a enabled\nbutton B b enabled\nvalue A a enabled\n", 3,
                    "already used on line 1", "DuplicateId"},
        broken_case{"button A \"a enabled\n", 1, "unterminated double quote", "UnterminatedQuote"},
        broken_case{"button A a enabled value\n", 1, "is not a property", "WordWithoutEquals"},
        broken_case{"button A a enabled =3\n", 1, "property name \"\" is empty",
                    "EmptyPropertyName"},
        broken_case{"button A a enabled \"v=3\"\n", 1, "is not a property", "QuotedProperty"},
        broken_case{"button A a enabled v=1 v=2\n", 1, "given twice", "PropertyGivenTwice"},
        broken_case{"button it's a enabled\n", 1, "single quote", "SingleQuoteInId"},
        broken_case{"button a,b a enabled\n", 1, "comma", "CommaInId"},
        broken_case{"button \"\" a enabled\n", 1, "is empty", "EmptyId"},
        broken_case{"button A\x01 a enabled\n", 1, "control byte \\x01", "ControlByteInId"},
        broken_case{"button A a enabled\nbutton B b\0 enabled\n"s, 2, "NUL byte", "NulByte"}),
    [](const ::testing::TestParamInfo<broken_case>& info) { return info.param.name; });

TEST(PanelFile, TheReaderRefusesWhatIsNotAReadablePanelFile) {
  const std::string missing = tempPath("missing.vesk_ui");
  panel_file_result r = readPanelFile(missing);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "panel file " + missing + ": No such file or directory");

  r = readPanelFile(::testing::TempDir());
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->reason.find("not a regular file"), std::string::npos);

  // A pipe would block a reader waiting for a writer.
  const std::string fifo = tempPath("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = readPanelFile(fifo);
  ::unlink(fifo.c_str());
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->reason.find("not a regular file"), std::string::npos);

  // One byte over the limit. The content is a single long comment, so a reader that ignored the
  // size would report a file without controls, and the check on the reason would fail.
  const std::string big =
      writeFile("big.vesk_ui", std::string(vesk_host::maxPanelFileBytes + 1, '#'));
  r = readPanelFile(big);
  std::remove(big.c_str());
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->reason.find("larger than"), std::string::npos);

  r = readPanelFile("");
  ASSERT_TRUE(r.error);

  const std::string good = writeFile("good.vesk_ui", "button A a enabled\n");
  // A good file read after the failures shows that the refusals come from the inputs;
  // loaded.source is the path exactly as it was passed in.
  r = readPanelFile(good);
  std::remove(good.c_str());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.loaded.source, good);
}
