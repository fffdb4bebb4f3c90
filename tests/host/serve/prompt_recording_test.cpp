// record FILE ... stop at the prompt, replayed by vesk-host run --strict.
#include "prompt_recording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "serve_fixture.h"
#include "session_runner.h"

namespace {

using vesk_host::prompt_recording;
using vesk_test::replay;
using vesk_test::replay_result;

class prompt_record : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.load(QUENLOR));
    ASSERT_TRUE(host.create(PANEL_DIR));
  }
  // A line as the prompt runs it.
  std::string type(const std::string& line) {
    std::string said;
    if (recording.command(line, said)) return said;
    recording.run(line, [&] { lines.run(line, ++number); });
    return "";
  }

  std::vector<std::string> trace;
  vesk_host::trace out{[this](vesk_host::trace_kind, const std::string& l) { trace.push_back(l); }};
  vesk_host::emulator host{out};
  vesk_host::session lines{host};
  prompt_recording recording{host};
  int number = 0;
  std::string file = ::testing::TempDir() + "prompt_" + std::to_string(::getpid()) + ".session";
};

TEST_F(prompt_record, TypedLinesReplayAndPass) {
  type("press CCU_3");
  type("press Allocate_A");
  EXPECT_EQ(type("record " + file), "recording to " + file + "; stop writes it");
  type("press Confirm");
  type("press CCU_8");
  type("press Allocate_C");
  type("advance 4s");
  type("show");
  type("press Nope");  // fails here, so it is left out
  type("request \"myParam=two words\"");
  type("press Confirm");  // within the 15 s of the prompt
  EXPECT_NE(type("stop").find("recorded " + file), std::string::npos);

  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("Nope"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("show"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("advance 4000ms\nrequest \"myParam=two words\""), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("expect 8 on 1 enabled value=3"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("expect 3 on 1 enabled value=1"), std::string::npos) << text.str();

  const replay_result run = replay(file);
  EXPECT_EQ(run.exit, 0) << text.str() << "\n---\n" << run.output;
  std::remove(file.c_str());
}

TEST_F(prompt_record, MistakesAreSaidAndNothingIsWrittenTwice) {
  EXPECT_EQ(type("stop"), "FAILED: not recording; record FILE starts");
  EXPECT_EQ(type("record"), "FAILED: record takes one file name: record FILE ... stop");
  EXPECT_NE(type("record /nonexistent-dir/x.session").find("cannot write"), std::string::npos);
  EXPECT_FALSE(recording.recording());
  type("record " + file);
  EXPECT_NE(type("record " + file).find("already recording"), std::string::npos);
  type("press CCU_1");
  EXPECT_NE(recording.finish().find("recorded"), std::string::npos);
  EXPECT_EQ(recording.finish(), "");
  EXPECT_EQ(replay(file).exit, 0);
  std::remove(file.c_str());
}

}  // namespace
