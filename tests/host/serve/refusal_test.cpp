// One refused press, through the session runner and through the web panel:
// the same reason in both traces, and in the recording, which replays it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "serve_fixture.h"
#include "session_runner.h"

namespace {

using nlohmann::json;

const std::string refusedLine = "> press Confirm on 1: refused, \"Confirm\" is disabled";

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(refused_press, ReadsTheSameInTheSessionRunnerTheWebPanelAndTheRecording) {
  std::vector<std::string> sessionTrace;
  vesk_host::trace out{
      [&](vesk_host::trace_kind, const std::string& l) { sessionTrace.push_back(l); }};
  vesk_host::emulator host{out};
  ASSERT_TRUE(host.load(QUENLOR));
  ASSERT_TRUE(host.create(PANEL_DIR));
  vesk_host::session lines{host};
  lines.run("press Confirm", 1);
  EXPECT_TRUE(holds(sessionTrace, refusedLine));
  // A panel's own refusal is no mistake in the session.
  EXPECT_EQ(lines.failures(), 0);

  vesk_host::web_options options;
  options.owner.recordDirectory = ::testing::TempDir();
  vesk_test::served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string name = "refused_" + std::to_string(::getpid()) + ".session";
  std::remove((::testing::TempDir() + name).c_str());
  const auto recording = panel.post("/api/record", {{"file", name}});
  ASSERT_EQ(recording.status, 200) << recording.body;
  const std::string file = json::parse(recording.body)["recording"];
  const auto res = panel.post("/api/press", {{"control", "Confirm"}});
  ASSERT_EQ(res.status, 409) << res.body;
  EXPECT_NE(json::parse(res.body).value("error", "").find("\"Confirm\" is disabled"),
            std::string::npos)
      << res.body;
  const json served = json::parse(panel.get("/api/trace").body);
  EXPECT_TRUE(holds(served["lines"].get<std::vector<std::string>>(), refusedLine)) << served;
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);

  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\npress Confirm on 1\n"), std::string::npos) << text.str();
  const vesk_test::replay_result replayed = vesk_test::replay(file);
  EXPECT_EQ(replayed.exit, 0) << replayed.output;
  EXPECT_NE(replayed.output.find(refusedLine + "\n"), std::string::npos) << replayed.output;
  std::remove(file.c_str());
}

}  // namespace
