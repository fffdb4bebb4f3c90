// A plug-in that fails under vesk-host serve: the server goes on, says why,
// and a restart (the API, or --watch on a new module) starts it afresh.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "failing_seam.h"
#include "file_text.h"
#include "serve_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vesk_host::call_fault;
using vesk_test::eventually;
using vesk_test::failure_plan;
using vesk_test::findControl;
using vesk_test::served_panel;

// A reply that never arrived gives a text of its own, so a search for the expected reason fails
// and prints why instead of throwing in the parser. A JSON object without "error" gives an empty
// string; a body that is not JSON still throws.
std::string errorOf(const vesk_test::http_reply& res) {
  return res ? json::parse(res.body).value("error", std::string()) : "no answer: " + res.error;
}

// Fetches the whole trace anew on every call. Tests take its size() as a mark and pass that to
// traceCount as from, which works as long as the trace only grows at its end.
std::vector<std::string> traceLines(served_panel& panel) {
  return json::parse(panel.get("/api/trace").body)["lines"];
}

// How many trace lines hold text, from line from on.
int traceCount(served_panel& panel, const std::string& text, std::size_t from = 0) {
  const std::vector<std::string> lines = traceLines(panel);
  int n = 0;
  // The comparison adds 0 or 1, so a line counts once however often text occurs in it. With from
  // at or past the end the loop does not run and the count is 0.
  for (std::size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
  return n;
}

using vesk_test::readText;

// The plan is shared: the test keeps one pointer while the server's seams work from the same
// object, so a test can read back what the seams did. The tests give call as a part of the full
// name, such as "press Allocate_C" for "callback kind 2 (press Allocate_C on 1)", and an empty
// call where nothing is to fail.
std::shared_ptr<failure_plan> plan(std::string call, call_fault::kind what, std::string cause) {
  auto p = std::make_shared<failure_plan>();
  p->call = std::move(call);
  p->fault = call_fault{what, std::move(cause)};
  return p;
}

// Sets the seam and leaves the other options at their defaults; served_panel then puts in Quenlor
// where the module is empty, and a free port.
vesk_host::web_options failingOn(const std::shared_ptr<failure_plan>& p) {
  vesk_host::web_options o;
  o.owner.seam = vesk_test::failingSeams(p);
  return o;
}

// One way for a call to fail. The cause goes in through the plan and must come out word for word
// in the answers, the trace and the state; name becomes the end of the test's name.
struct failure_case {
  const char* name;
  call_fault::kind what;
  const char* cause;
  const char* kind;  // as the state names it
  bool objectLives;  // only an exception leaves an object to delete
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class failed_plugin : public ::testing::TestWithParam<failure_case> {};

// Runs one server through its whole course: a press that works, one that fails, refusals while the
// plug-in is down, reads that go on, then a restart after which the press that failed works.
TEST_P(failed_plugin, Answers503WithTheCallAndCauseUntilARestartBringsAFreshObject) {
  const failure_case& c = GetParam();
  const auto p = plan("press Allocate_C", c.what, c.cause);
  served_panel panel(failingOn(p));
  ASSERT_TRUE(panel.started()) << panel.error();
  // This press disables CCU_5. That is how the later checks tell the panel as it was left (CCU_5
  // disabled) from a fresh one (enabled).
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);

  const auto failed = panel.post("/api/press", {{"control", "Allocate_C"}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.status, 503) << "the press did not do what was asked";
  // The one text that the failed answer, each refusal and the trace line must all carry. For the
  // Hang case it reads "callback kind 2 (press Allocate_C on 1) did not return within 10 s; the
  // runner was ended".
  const std::string why = "callback kind 2 (press Allocate_C on 1) " + std::string(c.cause);
  EXPECT_NE(errorOf(failed).find(why), std::string::npos) << errorOf(failed);

  // Whatever needs the plug-in is refused with the same reason and what to do.
  for (const auto& [path, body] :
       {std::pair<const char*, json>{"/api/press", {{"control", "Cancel"}}},
        {"/api/request", {{"text", "myParam=x"}}},
        {"/api/notify", {{"kind", 6}}},
        {"/api/record", {{"file", "down.session"}}}}) {
    const auto res = panel.post(path, body);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res.status, 503) << path;
    EXPECT_NE(errorOf(res).find(why), std::string::npos) << path << ": " << errorOf(res);
    EXPECT_NE(errorOf(res).find("POST /api/restart"), std::string::npos) << errorOf(res);
  }

  // What reads the state still answers, and shows the failure.
  const json state = panel.state();
  EXPECT_FALSE(state["alive"].get<bool>());
  // Compares the whole object, so a missing key, an extra one or a differing cause fails here,
  // where a search for a part would pass.
  EXPECT_EQ(state["fault"], json({{"kind", c.kind},
                                  {"call", "callback kind 2 (press Allocate_C on 1)"},
                                  {"cause", c.cause}}));
  EXPECT_TRUE(state["error"].is_null()) << "the fault says it: " << state["error"];
  EXPECT_TRUE(state["timers"].empty()) << "nothing ticks on a plug-in that is down";
  EXPECT_EQ((*findControl(state, "CCU_5"))["enabled"], false) << "the panel as it was left";
  EXPECT_EQ(panel.get("/api/panels/1").status, 200);
  EXPECT_EQ(panel.get("/api/timers").status, 200);
  const json page = panel.server().owner().submit([](auto& o) { return o.fullState(); }).body;
  EXPECT_EQ(page["fault"]["kind"], c.kind) << "what a page opened now starts from";
  // A crash is no contract error: its line is its own.
  EXPECT_EQ(traceCount(panel, (c.what == call_fault::kind::crash ? "CRASH: " : "ERROR: ") + why),
            1);
  EXPECT_EQ(traceCount(panel, "the plug-in is down; the server goes on"), 1);
  // Marks the end of the first run's trace. The counts after the restart start here, so lines from
  // the first start, such as its own "> create:", are left out.
  const std::size_t beforeRestart = traceLines(panel).size();

  const auto restarted = panel.post("/api/restart", json::object());
  ASSERT_TRUE(restarted);
  ASSERT_EQ(restarted.status, 200) << restarted.body;
  const json fresh = panel.state();
  EXPECT_TRUE(fresh["alive"].get<bool>());
  EXPECT_TRUE(fresh["fault"].is_null());
  // The first start counts as load 1, so a single restart makes 2.
  EXPECT_EQ(fresh["loads"], 2);
  EXPECT_EQ((*findControl(fresh, "CCU_5"))["enabled"], true) << "the panel starts afresh";
  {
    // The server's seams share this plan and work on other threads, so the count is read under the
    // plan's lock. The first start made one object and the restart the second.
    const std::lock_guard<std::mutex> held(p->lock);
    EXPECT_EQ(p->objectsMade, 2) << "a fresh seam made the fresh object";
  }
  EXPECT_EQ(traceCount(panel, "restart: the plug-in is down", beforeRestart), 1);
  // After a crash, a hang or a lost runner there is nothing left to delete, so the count must be
  // 0. After an exception the object still exists and must be deleted once.
  EXPECT_EQ(traceCount(panel, "destroy: delete the script object", beforeRestart),
            c.objectLives ? 1 : 0)
      << "a plug-in that is gone is not called again";
  EXPECT_EQ(traceCount(panel, "> create:", beforeRestart), 1);

  // The same plan is still attached, so these two presses also show that it fails its call once
  // and not again in the fresh object.
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_C"}}).status, 200);
  EXPECT_EQ((*findControl(panel.state(), "Confirm"))["enabled"], true);
}

// The lambda turns name into the last part of the test's name, which GoogleTest requires to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, failed_plugin,
    ::testing::Values(
        failure_case{"Crash", call_fault::kind::crash,
                     "crashed with signal 11 (SIGSEGV, an invalid memory access)", "crash", false},
        failure_case{"Hang", call_fault::kind::hang,
                     "did not return within 10 s; the runner was ended", "hang", false},
        failure_case{"LostRunner", call_fault::kind::lost,
                     "ended the runner: it exited during the call (exit status 1)", "lost", false},
        failure_case{"Exception", call_fault::kind::exception,
                     "raised an exception: std::bad_alloc", "exception", true}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return info.param.name; });

// Here the timer makes the failing call, so no request is waiting to be told. The test learns of
// it by polling the state, and the pages by the events sent to them.
TEST(failed_plugin_tick, AFailureInATickIsShownWithoutAnyApiCall) {
  const auto p = plan("callback kind 4", call_fault::kind::crash, "crashed with signal 7");
  vesk_host::web_options o = failingOn(p);
  // At normal speed the timer ticks every 1000 ms, and 1000 / 20 gives the 50 ms.
  o.owner.speed = 20;  // timer 1 ticks every 50 ms
  served_panel panel(o);
  ASSERT_TRUE(panel.started()) << panel.error();
  // Taken before the presses, so that the events they cause can be allowed for when the failure's
  // own event is looked for.
  const std::uint64_t before = panel.server().hub().latest();
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_C"}}).status, 200);
  ASSERT_TRUE(eventually([&] { return !panel.state()["fault"].is_null(); }));
  const json state = panel.state();
  // rfind with position 0 only matches at the start, so this is a "starts with" check. The time
  // after "t=" is left open because it is not the same in every run.
  EXPECT_EQ(state["fault"]["call"].get<std::string>().rfind("callback kind 4 (tick 1 at t=", 0), 0u)
      << state["fault"];
  // The two presses may account for one event each, so only a number beyond before + 2 shows that
  // something more was sent. With before at 5, latest() must be at least 8.
  EXPECT_GT(panel.server().hub().latest(), before + 2) << "the pages were told";
  EXPECT_EQ(panel.post("/api/press", {{"control", "Confirm"}}).status, 503);
}

// A copy of Quenlor in a folder of its own, so that it can be broken or replaced.
class own_module : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. Within one process the
  // tests share the name, so the folder is emptied first and each test starts with an unbroken
  // copy of the module.
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("serve_restart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(QUENLOR, dir / "Quenlor.so");
  }
  // Runs after the test body has returned. The served_panel is a local there, so its destructor
  // has stopped the server before the folder goes.
  void TearDown() override { fs::remove_all(dir); }

  // Recordings go to the same folder as the module, so a test finds them under dir by the plain
  // file name it posted, and TearDown removes both.
  vesk_host::web_options options(const std::shared_ptr<failure_plan>& p) {
    vesk_host::web_options o = failingOn(p);
    o.owner.module = (dir / "Quenlor.so").string();
    o.owner.recordDirectory = dir.string();
    return o;
  }
  // Replaces the module the way a build does: a new file moved over the old name.
  void replaceModule(const std::string& content) {
    // The stream is a temporary, closed at the end of this statement, so the content is complete
    // before the rename. The rename swaps the name in one step; a process that has the old file
    // loaded keeps it unchanged, which writing over it in place would not allow.
    std::ofstream(dir / "next.so", std::ios::binary) << content;
    fs::rename(dir / "next.so", dir / "Quenlor.so");
  }

  fs::path dir;
};

// The plan names no call, so the plug-in is alive when the restart comes. Its object then has to
// be deleted properly, unlike that of a plug-in that crashed.
TEST_F(own_module, ARestartOfARunningPluginDeletesItAndStartsAfresh) {
  served_panel panel(options(plan("", call_fault::kind::crash, "")));
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  const std::size_t before = traceLines(panel).size();
  ASSERT_EQ(panel.post("/api/restart", json::object()).status, 200);
  EXPECT_EQ(traceCount(panel, "restart: the script object is deleted", before), 1);
  EXPECT_EQ(traceCount(panel, "destroy: delete the script object", before), 1);
  EXPECT_EQ(traceCount(panel, "0 contract errors", before), 1) << "the old object's summary";
  const json state = panel.state();
  EXPECT_EQ(state["loads"], 2);
  EXPECT_EQ((*findControl(state, "CCU_5"))["enabled"], true);
}

// A module that no longer loads leaves what ran before as it was: running,
// or down with its failure.
class broken_module_restart : public own_module, public ::testing::WithParamInterface<bool> {};

// Runs the same refused restart twice, once over a plug-in that runs and once over one that is
// down. Neither may be changed by the attempt, except that the state now carries an error.
TEST_P(broken_module_restart, IsRefusedWithWhyAndLeavesTheOneBefore) {
  const bool down = GetParam();
  // Both cases get this plan, but only the Down case sends the press that sets it off.
  served_panel panel(options(plan("press CCU_4", call_fault::kind::crash, "crashed with x")));
  ASSERT_TRUE(panel.started()) << panel.error();
  if (down) {
    ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 503);
  }
  replaceModule("this is not a module");

  const auto res = panel.post("/api/restart", json::object());
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 503);
  EXPECT_NE(errorOf(res).find("the restart failed: cannot load " + (dir / "Quenlor.so").string()),
            std::string::npos)
      << errorOf(res);
  const json state = panel.state();
  // An attempt that fails is not counted: the number stays at that of the first start.
  EXPECT_EQ(state["loads"], 1);
  // Running expects alive, no fault and "keeps running" in the answer; Down expects the opposite
  // of all three. The error is set in both, so a plug-in that is down shows its old fault and the
  // failed restart side by side.
  EXPECT_EQ(state["alive"].get<bool>(), !down);
  EXPECT_EQ(state["fault"].is_null(), !down);
  EXPECT_NE(state["error"].get<std::string>().find(dir.string()), std::string::npos);
  EXPECT_EQ(errorOf(res).find("keeps running") != std::string::npos, !down) << errorOf(res);
  EXPECT_EQ(traceCount(panel, "FAILED: restart: "), 1);
}

// Bool() gives false and then true, which the lambda names Running and Down.
INSTANTIATE_TEST_SUITE_P(Before, broken_module_restart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Down" : "Running";
                         });

TEST_F(own_module, WatchRestartsAPluginThatIsDownOnANewModule) {
  vesk_host::web_options o = options(plan("press CCU_4", call_fault::kind::lost, "broke it"));
  o.owner.watch = true;
  // Both times are kept short so that the reload comes well within the 10 s that eventually()
  // waits.
  o.owner.watchInterval = std::chrono::milliseconds(30);
  o.owner.settle = std::chrono::milliseconds(90);
  served_panel panel(o);
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 503);
  // The press before this one failed in the plug-in; this second one is refused because it is
  // down. It is the refusal that must mention the watch.
  EXPECT_NE(errorOf(panel.post("/api/press", {{"control", "CCU_4"}}))
                .find("a change of the module restarts it too"),
            std::string::npos);

  // The bytes are the same as before and only the file is new, so the watch must react to the
  // replacement itself, not to a change of content. No restart is posted: the second load can only
  // come from the watch.
  replaceModule(readText(QUENLOR));
  ASSERT_TRUE(eventually([&] { return panel.state()["loads"] == 2; }));
  const json state = panel.state();
  EXPECT_TRUE(state["alive"].get<bool>());
  EXPECT_TRUE(state["fault"].is_null());
  EXPECT_TRUE(state["error"].is_null());
  EXPECT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
}

TEST_F(own_module, ARecordingNotesTheFailureChecksNoStateAfterItAndEndsAtTheRestart) {
  served_panel panel(options(plan("press Allocate_C", call_fault::kind::crash, "crashed with y")));
  ASSERT_TRUE(panel.started()) << panel.error();
  // The recording has to begin while the plug-in runs, since /api/record is refused with 503 once
  // it is down.
  ASSERT_EQ(panel.post("/api/record", {{"file", "failed.session"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_C"}}).status, 503);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Cancel"}}).status, 503);
  ASSERT_EQ(panel.post("/api/restart", json::object()).status, 200);
  EXPECT_TRUE(panel.state()["recording"].is_null()) << "the restart finished it";

  const std::string text = readText(dir / "failed.session");
  // The text spans two lines on purpose: the failing press must be written as an input, with the
  // note about the failure directly below it.
  const std::size_t failedAt = text.find(
      "press Allocate_C on 1\n# The plug-in failed here: callback kind 2 (press "
      "Allocate_C on 1) crashed with y\n");
  EXPECT_NE(failedAt, std::string::npos) << text;
  EXPECT_EQ(text.find("Cancel"), std::string::npos) << "a refused press is no input\n" << text;
  // Holds for the whole file, so the CCU_4 press, which worked before the failure, has no expect
  // line either.
  EXPECT_EQ(text.find("expect "), std::string::npos) << text;
  EXPECT_NE(text.find("# No state is checked"), std::string::npos) << text;
}

TEST_F(own_module, ARecordingEndedByARestartReplaysAndPassesStrict) {
  served_panel panel(options(plan("", call_fault::kind::crash, "")));
  ASSERT_TRUE(panel.started()) << panel.error();
  // Pressed before the recording starts, so the recording begins on a panel that is no longer
  // fresh, and its replay must still pass.
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_2"}}).status, 200);
  ASSERT_EQ(panel.post("/api/record", {{"file", "restarted.session"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Allocate_A"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "Confirm"}}).status, 200);
  ASSERT_EQ(panel.post("/api/restart", json::object()).status, 200);
  // After the restart: not in the recording, whose object is gone.
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_7"}}).status, 200);

  const std::string text = readText(dir / "restarted.session");
  EXPECT_NE(text.find("expect 2 on 1 enabled value=1"), std::string::npos) << text;
  EXPECT_EQ(text.find("CCU_7"), std::string::npos) << text;
  // Replays on the copied module while the server is still up. Strict mode must end with 0, so the
  // file has to count as finished although no stop was posted: the restart ended it.
  const vesk_test::replay_result r =
      vesk_test::replay((dir / "restarted.session").string(), (dir / "Quenlor.so").string());
  EXPECT_EQ(r.exit, 0) << r.output;
}

// With a module that really throws: the recording leads a replay to the same failure.
TEST(failed_plugin_recording, ReplaysToTheSameFailure) {
  // No failing seam is set, so the exception comes from the module itself.
  vesk_host::web_options o;
  o.owner.module = std::string(TEST_MODULE_DIR) + "/test_module_throws_on_kind7" + MODULE_SUFFIX;
  o.owner.recordDirectory = ::testing::TempDir();
  const std::string name = "threw_" + std::to_string(::getpid()) + ".session";
  // canonical() resolves symbolic links but needs a path that exists, so it is applied to the
  // folder and the file name is added afterwards.
  const fs::path file = fs::canonical(::testing::TempDir()) / name;
  fs::remove(file);
  served_panel panel(o);
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/record", {{"file", name}}).status, 200);
  // An input that works comes first, so the replay has to get past it before it reaches the
  // failing one.
  ASSERT_EQ(panel.post("/api/notify", {{"kind", 6}}).status, 200);
  ASSERT_EQ(panel.post("/api/notify", {{"kind", 7}}).status, 503);
  // Stopping must work while the plug-in is down, though starting a recording then is refused.
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);

  const vesk_test::replay_result r = vesk_test::replay(file.string(), o.owner.module);
  // Status 3 stands for a failure of the plug-in, as it does when serve ends, so the replay is
  // told apart from one that passes with 0.
  EXPECT_EQ(r.exit, 3) << r.output;
  EXPECT_NE(r.output.find("callback kind 7 with null raised an exception: kind 7 is not for me"),
            std::string::npos)
      << r.output;
  fs::remove(file);
}

// Three refusals, each with its own status, and at the end a check that none of them restarted
// anything.
TEST(restart_access, IsRefusedWithoutTheTokenOrFromAnotherSite) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  vesk_test::http_client bare("127.0.0.1", panel.port());
  EXPECT_EQ(bare.Post("/api/restart", "{}", "application/json").status, 401);
  // This client does carry the token, so the 403 is due to the Origin header alone.
  EXPECT_EQ(panel.client()
                .Post("/api/restart", {{"Origin", "http://evil.example"}}, "{}", "application/json")
                .status,
            403);
  // A restart changes state, so a plain GET must not set it off, even with the token.
  EXPECT_EQ(panel.get("/api/restart").status, 405);
  EXPECT_EQ(panel.state()["loads"], 1);
}

}  // namespace
