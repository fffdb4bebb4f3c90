// The plug-in's standard error, seen line by line where it was written: the
// file is mapped, so the look before each command must see what the plug-in
// wrote, in order, however much, and start again empty once it held much.
#include "diagnostic_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void writeError(const std::string& text) {
  ASSERT_EQ(::write(2, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

class DiagnosticCapture : public ::testing::Test {
 protected:
  std::vector<std::string> lines;
  vesk_host::diagnostic_capture capture{[this](const std::string& l) { lines.push_back(l); }};
};

TEST_F(DiagnosticCapture, ADrainPassesOnTheLinesWrittenSinceTheLastAndKeepsAPartOne) {
  ASSERT_TRUE(capture.usable());
  capture.begin();
  capture.drain();
  EXPECT_TRUE(lines.empty());
  writeError("one\ntw");
  capture.drain();
  EXPECT_EQ(lines, (std::vector<std::string>{"one"}));
  writeError("o\n");
  capture.drain();
  writeError("last, without its line feed");
  capture.end();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "last, without its line feed"}));
}

TEST_F(DiagnosticCapture, OutputBeyondTheMappedFileIsSeenAndTheNextCallStartsEmpty) {
  const std::string line(1000, 'x');
  const auto many = static_cast<int>(vesk_host::diagnostic_capture::mapped / 1001) + 200;
  capture.begin();
  for (int i = 0; i < many; ++i) {
    writeError(line + "\n");
    capture.drain();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(i + 1)) << "line " << i;
  }
  capture.end();
  lines.clear();
  capture.begin();
  writeError("after\n");
  capture.drain();
  capture.end();
  EXPECT_EQ(lines, (std::vector<std::string>{"after"}));
}

TEST_F(DiagnosticCapture, ACallThatWritesNothingPassesNothingOn) {
  capture.begin();
  writeError("a\n");
  capture.end();
  lines.clear();
  capture.begin();
  capture.drain();
  capture.end();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
