// A recording whose file cannot be written: it ends at once, says so
// everywhere, and never replays as a passing test unless asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_text.h"
#include "serve_fixture.h"
#include "session_file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vesk_test::served_panel;

using vesk_test::readText;

// A limit on the size of every file this process writes, as a full disk
// would be for the recording; taken back when it goes.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~file_size_limit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

TEST(record_cut, AWriteErrorEndsItAtOnceSaysSoAndTheFileNeverPassesAsATest) {
  vesk_host::web_options options;
  options.owner.recordDirectory = ::testing::TempDir();
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string name = "cut_" + std::to_string(::getpid()) + ".session";
  const fs::path file = fs::canonical(::testing::TempDir()) / name;
  fs::remove(file);
  ASSERT_EQ(panel.post("/api/record", {{"file", name}}).status, 200);

  json state;
  int presses = 0;
  {
    const file_size_limit limit(4096);
    ASSERT_TRUE(limit.ok());
    // Long lines, so that one is cut part-way by the limit.
    const std::string message(700, 'm');
    while (presses < 40) {
      ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}, {"message", message}}).status, 200);
      ++presses;
      state = panel.state();
      if (!state["recordingCut"].is_null()) break;
    }
  }
  ASSERT_FALSE(state["recordingCut"].is_null()) << "the recording outlived the limit";
  EXPECT_LT(presses, 10);
  EXPECT_TRUE(state["recording"].is_null()) << "it ended at once";
  const std::string cut = state["recordingCut"];
  EXPECT_EQ(cut.rfind(file.string() + ": cannot write", 0), 0u) << cut;
  const json trace = json::parse(panel.get("/api/trace").body);
  bool traced = false;
  for (const auto& line : trace["lines"])
    traced = traced || line.get<std::string>().find("was cut short") != std::string::npos;
  EXPECT_TRUE(traced);
  const auto stopped = panel.post("/api/record/stop", json::object());
  EXPECT_EQ(stopped.status, 409);
  EXPECT_NE(stopped.body.find("cut short"), std::string::npos) << stopped.body;

  const std::string text = readText(file);
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 4096u);
  EXPECT_EQ(text.back(), '\n') << "no line is left half written";
  const std::size_t last = text.rfind('\n', text.size() - 2);
  const std::string lastLine = text.substr(last + 1);
  EXPECT_EQ(lastLine.rfind(vesk_host::cutMarker, 0), 0u) << lastLine;
  EXPECT_NE(lastLine.find("File too large"), std::string::npos) << lastLine;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("press ", 0) != 0) continue;
    EXPECT_NE(line.find(std::string(700, 'm')), std::string::npos)
        << "a press line is whole or absent: " << line.substr(0, 80);
  }

  const vesk_test::replay_result refused = vesk_test::replay(file.string());
  EXPECT_EQ(refused.exit, 1) << refused.output;
  EXPECT_NE(refused.output.find("the recording was cut short"), std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("--replay-cut"), std::string::npos) << refused.output;
  const vesk_test::replay_result asked = vesk_test::runProgram(
      VESK_HOST, "run --strict --replay-cut -p " + vesk_test::shellQuoted(PANEL_DIR) + " " +
                     vesk_test::shellQuoted(QUENLOR) + " " + vesk_test::shellQuoted(file.string()));
  EXPECT_EQ(asked.exit, 0) << asked.output;
  fs::remove(file);
}

}  // namespace
