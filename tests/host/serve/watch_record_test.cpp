// --watch reloads, and a recording replays under vesk-host run --strict.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file_text.h"
#include "serve_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vesk_test::eventually;
using vesk_test::findControl;
using vesk_test::replay;
using vesk_test::replay_result;
using vesk_test::served_panel;

using vesk_test::readText;

// Replaces a file the way a build does: a new file moved over the old name.
void replaceFile(const fs::path& target, const std::string& content) {
  // The new file is written beside the target so that both are on one filesystem, where rename
  // swaps the name in one step. A watcher then sees the old file or the complete new one, never a
  // half-written one.
  const fs::path next = target.string() + ".new";
  // The stream is a temporary, closed and flushed before the rename below.
  std::ofstream(next, std::ios::binary) << content;
  fs::rename(next, target);
}

// Asks the server for its trace on every call and looks for the text within single lines, so a
// match cannot span two of them.
bool traceHas(served_panel& panel, const std::string& text) {
  const json trace = json::parse(panel.get("/api/trace").body);
  for (const auto& line : trace["lines"])
    if (line.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

// Gives each test its own folder with a copy of the module and the panel file, because the tests
// overwrite, truncate and remove what the server watches.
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
  // Runs after a failed ASSERT too, and after the test body's served_panel has been destroyed, so
  // no server is watching the folder when it goes.
  void TearDown() override { fs::remove_all(dir); }

  // The module runs in the native runner, as serve runs it, and a new one
  // is tried as the new object.
  vesk_host::web_options options() {
    vesk_host::web_options o = vesk_test::outOfProcess({});
    o.owner.module = (dir / "Quenlor.so").string();
    o.owner.panelDirectory = (dir / "panels").string();
    o.owner.watch = true;
    // The watcher looks every 30 ms and a change has to stay still for 90 ms, three looks, before
    // it is acted on. Short times keep the tests quick.
    o.owner.watchInterval = std::chrono::milliseconds(30);
    o.owner.settle = std::chrono::milliseconds(90);
    return o;
  }

  fs::path dir;
};

TEST_F(watch, AChangedModuleOrPanelFileIsReloadedAndThePagesRedraw) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  // This press alters the panel of the first object, so the check of CCU_5 after the reload can
  // tell a fresh panel from one carried over.
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  const std::uint64_t before = panel.server().hub().latest();

  // The bytes are the same as before; replacing the file is enough to bring a reload. The load at
  // start counts as 1, hence the wait for 2.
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
  // The 7 is the length of "CCU 1" with both quotes. Were the label missing from the panel file,
  // replace would throw on npos and fail the test.
  file.replace(file.find("\"CCU 1\""), 7, "\"Camera 1\"");
  replaceFile(dir / "panels/CCU_Allocate.vesk_ui", file);
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 3; }));
  state = panel.state();
  EXPECT_EQ((*findControl(state, "CCU_1"))["label"], "Camera 1");
}

// The new module is tried before the old object is given up. A failed try therefore shows up as an
// error in the state, with alive still true and no destroy line in the trace.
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
  // The press above had enabled Allocate_C in the old object. Finding it disabled shows that the
  // repaired module brought a new object, not just a cleared error.
  EXPECT_EQ((*findControl(panel.state(), "Allocate_C"))["enabled"], false);
}

// Where the module's loaded segments end: a cut beyond it only loses debug
// information, and the module still works.
std::size_t loadedBytes(const std::string& elf) {
  // The text must be a whole 64-bit ELF file in the host's byte order. Copying with memcpy avoids
  // reading these fields through pointers that may not be aligned.
  Elf64_Ehdr header{};
  std::memcpy(&header, elf.data(), sizeof header);
  std::size_t end = 0;
  // A program header's type, offset and file size (by place: a resolver
  // header included with the HTTP client defines p_type as a macro).
  for (int i = 0; i < header.e_phnum; ++i) {
    // The step is the entry size given in the file's own header, not the size of a struct here.
    const char* at = elf.data() + header.e_phoff + i * header.e_phentsize;
    std::uint32_t type = 0;
    std::uint64_t offset = 0, size = 0;
    std::memcpy(&type, at, sizeof type);
    std::memcpy(&offset, at + 8, sizeof offset);
    std::memcpy(&size, at + 32, sizeof size);
    // Keeps the furthest end of the loadable segments, which need not be the last one listed.
    // Segments at 0 with 4096 bytes and at 8192 with 1280 give 9472.
    if (type == PT_LOAD) end = std::max<std::size_t>(end, offset + size);
  }
  return end;
}

// A module cut short, as a copy that has not finished looks: loading it would
// fault (SIGBUS) or fail; either way the server keeps the old one.
class truncated_module : public watch, public ::testing::WithParamInterface<double> {};

// The cut is a fraction of the loaded bytes, not of the file, so even 0.95 removes something the
// loader needs. With 20000 loaded bytes, 0.05 keeps the first 1000.
TEST_P(truncated_module, LeavesTheOldOneRunning) {
  const double cut = GetParam();
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string whole = readText(QUENLOR);
  replaceFile(dir / "Quenlor.so",
              whole.substr(0, static_cast<std::size_t>(loadedBytes(whole) * cut)));
  ASSERT_TRUE(eventually([&] { return !panel.state()["error"].is_null(); }));
  const json state = panel.state();
  const std::string error = state["error"];
  EXPECT_NE(error.find("keeps running"), std::string::npos) << error;
  EXPECT_TRUE(state["alive"].get<bool>());
  // A try that fails is not counted as a load, so the number stays at that of the start.
  EXPECT_EQ(state["loads"], 1);
  EXPECT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  EXPECT_EQ((*findControl(panel.state(), "Allocate_C"))["enabled"], true);
}

// Test names may not contain a dot, so the fraction becomes a percentage: At5Percent, At50Percent,
// At95Percent. The cast drops decimals, so a value like 0.29, whose product falls just below 29,
// would be named 28.
INSTANTIATE_TEST_SUITE_P(Cut, truncated_module, ::testing::Values(0.05, 0.5, 0.95),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "At" + std::to_string(static_cast<int>(info.param * 100)) +
                                  "Percent";
                         });

// The settle time is raised to 400 ms against pauses of 100 ms, so each piece restarts the wait
// and no unfinished module is tried.
TEST_F(watch, AModuleWrittenInPiecesIsLoadedOnceWhole) {
  vesk_host::web_options o = options();
  o.owner.settle = std::chrono::milliseconds(400);
  served_panel panel(o);
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string whole = readText(QUENLOR);
  {
    // Written in place, as a copy does, with pauses shorter than the settle time.
    std::ofstream out(dir / "Quenlor.so", std::ios::binary | std::ios::trunc);
    // The + 1 rounds the step up, giving at most four pieces: 1002 bytes go out as 251, 251, 251
    // and 249. A plain quarter, 250, would leave a fifth piece of 2.
    for (std::size_t at = 0; at < whole.size(); at += whole.size() / 4 + 1) {
      out.write(whole.data() + at,
                static_cast<std::streamsize>(std::min(whole.size() - at, whole.size() / 4 + 1)));
      // Without the flush, bytes could sit in the stream's buffer through the pause and the file
      // would not grow piece by piece.
      out.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 2; }));
  // Longer than the settle time of 400 ms, so a second reload set off by the writing would have
  // begun by the time the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const json state = panel.state();
  EXPECT_EQ(state["loads"], 2) << "one reload, of the whole module";
  EXPECT_TRUE(state["error"].is_null()) << state["error"];
  int reloads = 0;
  const json trace = json::parse(panel.get("/api/trace").body);
  for (const auto& line : trace["lines"])
    reloads += line.get<std::string>().find("reload: ") != std::string::npos;
  EXPECT_EQ(reloads, 1);
}

TEST_F(watch, AMalformedPanelFileFixedLaterReloads) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  const fs::path file = dir / "panels/CCU_Allocate.vesk_ui";
  const std::string good = readText(file);
  replaceFile(file, good + "button\n");
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 2; }));
  // Unlike a broken module, a malformed panel file does not stop the reload: the load is counted
  // and the state simply has no panels.
  ASSERT_TRUE(panel.state()["panels"].empty()) << "the malformed file loads no panel";

  // Nothing but the panel file changes: it alone must bring the reload.
  replaceFile(file, good);
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 3; }));
  const json state = panel.state();
  ASSERT_EQ(state["panels"].size(), 1u);
  EXPECT_NE(findControl(state, "CCU_1"), nullptr);
}

// The sheet is copied in before the server starts, so the first load finds it. Changing it and
// removing it each count as a load, and styleSheet in the state follows what that load found.
TEST_F(watch, AStyleSheetIsReadAtLoadAndAChangeReloads) {
  fs::copy_file(fs::path(PANEL_DIR) / "CCU_Allocate.css", dir / "panels/CCU_Allocate.css");
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  EXPECT_TRUE(panel.state()["panels"][0]["styleSheet"].get<bool>());
  replaceFile(dir / "panels/CCU_Allocate.css", ".marker { color: red; }\n");
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 2; }));
  const auto sheet = panel.get("/api/panels/1/style.css");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet.body, ".marker { color: red; }\n");

  // Gone, it is known to be gone: no request for it is needed to find out.
  fs::remove(dir / "panels/CCU_Allocate.css");
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 3; }));
  EXPECT_FALSE(panel.state()["panels"][0]["styleSheet"].get<bool>());
  EXPECT_EQ(panel.get("/api/panels/1/style.css").status, 404);
}

// The recording starts after some presses, so the session file must first bring a new panel to the
// same point. It then holds the recorded actions, and expect lines for the replay to check the
// final state against.
TEST(record, ARecordingStartedPartWayReplaysAndPassesStrict) {
  vesk_host::web_options options;
  options.owner.speed = 50;  // the 15 s prompt lapses in 0.3 s
  options.owner.recordDirectory = ::testing::TempDir();
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string name = "recorded_" + std::to_string(::getpid()) + ".session";
  // The server answers with the resolved path, so the folder is resolved here as well. Only the
  // folder is passed to canonical, which fails on a path that does not exist, as the session file
  // does not yet.
  const fs::path file = fs::canonical(::testing::TempDir()) / name;
  fs::remove(file);

  // Before the recording: CCU 2 is allocated through A.
  for (const char* id : {"CCU_2", "Allocate_A", "Confirm", "CCU_4"})
    ASSERT_EQ(panel.post("/api/press", {{"control", id}}).status, 200);
  const auto started = panel.post("/api/record", {{"file", name}});
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(json::parse(started.body)["recording"], file.string()) << "answered in full";
  // One recording runs at a time; a second start is refused with 409 and the first goes on.
  EXPECT_EQ(panel.post("/api/record", {{"file", name}}).status, 409);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_C"}}).status, 200);
  // Timer 1 ticks through the lapse while recording.
  ASSERT_TRUE(eventually([&] {
    const json s = panel.state();
    return (*findControl(s, "Confirm"))["style"] == "TQSourceDeselected";
  }));
  ASSERT_EQ(panel.post("/api/request", {{"text", "myParam=kept"}}).status, 200);
  ASSERT_EQ(panel.post("/api/notify", {{"kind", 7}, {"text", "two words"}}).status, 200);
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);

  // Read only after the stop was answered, when the recording has ended.
  const std::string text = readText(file);
  EXPECT_NE(text.find("press Allocate_A on 1"), std::string::npos) << text;
  const std::size_t recorded = text.find("# The recording\n");
  ASSERT_NE(recorded, std::string::npos) << text;
  // The marker line splits the file: CCU_4, pressed before the recording, belongs to the lead-up
  // above it, and Allocate_C, pressed during it, comes below.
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
  // The prompt's 15 s give 15 ticks, one a second on the panel's clock. Speed 50 shortens the real
  // wait, not the number of ticks. The " at" in the search keeps timers such as 10 or 12 out of
  // the count.
  EXPECT_EQ(count(run.output, "> tick 1 at"), 15u) << run.output;
  std::remove(file.string().c_str());
}

}  // namespace
