// --watch reloads, and a recording replays under vesk-host run --strict.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serve_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vesk_test::eventually;
using vesk_test::findControl;
using vesk_test::replay;
using vesk_test::replay_result;
using vesk_test::served_panel;

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces a file the way a build does: a new file moved over the old name.
void replaceFile(const fs::path& target, const std::string& content) {
  const fs::path next = target.string() + ".new";
  std::ofstream(next, std::ios::binary) << content;
  fs::rename(next, target);
}

bool traceHas(served_panel& panel, const std::string& text) {
  const json trace = json::parse(panel.get("/api/trace").body);
  for (const auto& line : trace["lines"])
    if (line.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

class watch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("serve_watch_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "panels");
    fs::copy_file(QUENLOR, dir / "Quenlor.so");
    fs::copy_file(fs::path(PANEL_DIR) / "CCU_Allocate.vesk_ui",
                  dir / "panels/CCU_Allocate.vesk_ui");
  }
  void TearDown() override { fs::remove_all(dir); }

  vesk_host::web_options options() {
    vesk_host::web_options o;
    o.owner.module = (dir / "Quenlor.so").string();
    o.owner.panelDirectory = (dir / "panels").string();
    o.owner.watch = true;
    o.owner.watchInterval = std::chrono::milliseconds(30);
    return o;
  }

  fs::path dir;
};

TEST_F(watch, AChangedModuleOrPanelFileIsReloadedAndThePagesRedraw) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  const std::uint64_t before = panel.server().hub().latest();

  replaceFile(dir / "Quenlor.so", readText(QUENLOR));
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 2; }));
  json state = panel.state();
  EXPECT_TRUE(state["alive"].get<bool>());
  EXPECT_TRUE(state["error"].is_null());
  EXPECT_EQ((*findControl(state, "CCU_5"))["enabled"], true) << "a new object, a fresh panel";
  EXPECT_TRUE(traceHas(panel, "reload: " + (dir / "Quenlor.so").string() + " changed"));
  EXPECT_TRUE(traceHas(panel, "destroy: delete the script object"));
  EXPECT_GT(panel.server().hub().latest(), before) << "the pages were told";

  std::string file = readText(dir / "panels/CCU_Allocate.vesk_ui");
  file.replace(file.find("\"CCU 1\""), 7, "\"Camera 1\"");
  replaceFile(dir / "panels/CCU_Allocate.vesk_ui", file);
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 3; }));
  state = panel.state();
  EXPECT_EQ((*findControl(state, "CCU_1"))["label"], "Camera 1");
}

TEST_F(watch, AModuleThatNoLongerLoadsLeavesTheOldOneRunning) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  replaceFile(dir / "Quenlor.so", "this is not a module");
  ASSERT_TRUE(eventually([&] { return !panel.state()["error"].is_null(); }));
  const json state = panel.state();
  const std::string error = state["error"];
  EXPECT_NE(error.find((dir / "Quenlor.so").string()), std::string::npos) << error;
  EXPECT_NE(error.find("keeps running"), std::string::npos) << error;
  EXPECT_TRUE(state["alive"].get<bool>());
  EXPECT_FALSE(traceHas(panel, "destroy:")) << "the old object was not touched";
  // The old one still works, whole.
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  EXPECT_EQ((*findControl(panel.state(), "Allocate_C"))["enabled"], true);

  // Fixed again, it loads.
  replaceFile(dir / "Quenlor.so", readText(QUENLOR));
  ASSERT_TRUE(eventually([&] { return panel.state()["error"].is_null(); }));
  EXPECT_TRUE(panel.state()["alive"].get<bool>());
  EXPECT_EQ((*findControl(panel.state(), "Allocate_C"))["enabled"], false);
}

TEST(record, ARecordingStartedPartWayReplaysAndPassesStrict) {
  vesk_host::web_options options;
  options.owner.speed = 50;  // the 15 s prompt lapses in 0.3 s
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const fs::path file =
      fs::path(::testing::TempDir()) / ("recorded_" + std::to_string(::getpid()) + ".session");

  // Before the recording: CCU 2 is allocated through A.
  for (const char* id : {"CCU_2", "Allocate_A", "Confirm", "CCU_4"})
    ASSERT_EQ(panel.post("/api/press", {{"control", id}}).status, 200);
  ASSERT_EQ(panel.post("/api/record", {{"file", file.string()}}).status, 200);
  EXPECT_EQ(panel.post("/api/record", {{"file", file.string()}}).status, 409);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_C"}}).status, 200);
  // Timer 1 ticks through the lapse while recording.
  ASSERT_TRUE(eventually([&] {
    const json s = panel.state();
    return (*findControl(s, "Confirm"))["style"] == "TQSourceDeselected";
  }));
  ASSERT_EQ(panel.post("/api/request", {{"text", "myParam=kept"}}).status, 200);
  ASSERT_EQ(panel.post("/api/notify", {{"kind", 7}, {"text", "two words"}}).status, 200);
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);

  const std::string text = readText(file);
  EXPECT_NE(text.find("press Allocate_A on 1"), std::string::npos) << text;
  const std::size_t recorded = text.find("# The recording\n");
  ASSERT_NE(recorded, std::string::npos) << text;
  EXPECT_GT(text.find("press Allocate_C on 1"), recorded) << text;
  EXPECT_LT(text.find("press CCU_4 on 1"), recorded) << text;
  EXPECT_NE(text.find("notify 7 \"two words\""), std::string::npos) << text;
  EXPECT_NE(text.find("expect 2 on 1 enabled value=1"), std::string::npos) << text;
  EXPECT_NE(text.find("expect Confirm on 1 disabled statesheet=TQSourceDeselected"),
            std::string::npos)
      << text;

  const replay_result run = replay(file.string());
  EXPECT_EQ(run.exit, 0) << text << "\n---\n" << run.output;
  EXPECT_NE(run.output.find("failed 0"), std::string::npos) << run.output;
  // The replay ends where the recording did: same ticks, same state.
  const auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(run.output, "> tick 1 at"), 15u) << run.output;
  std::remove(file.string().c_str());
}

}  // namespace
