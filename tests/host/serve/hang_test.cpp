// A plug-in stuck in a call, or whose runner ends between calls: the server
// answers from what it last published, and a restart or a stop ends the call.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_connection.h"
#include "serve_fixture.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using vesk_test::eventually;
using vesk_test::served_panel;

// Joins two build-time macros around the name: "hangs_on_kind1" becomes TEST_MODULE_DIR, then
// /test_module_hangs_on_kind1, then MODULE_SUFFIX. Nothing here checks that such a file exists.
std::string testModule(const std::string& behaviour) {
  return std::string(TEST_MODULE_DIR) + "/test_module_" + behaviour + MODULE_SUFFIX;
}

// Far beyond any deadline below: a test that waited for it would fail.
constexpr auto callLimit = std::chrono::seconds(120);
// What "at once" means on a busy machine of two processors.
constexpr milliseconds atOnce{2000};

// Passes the long callLimit, so that within a test's time only a restart or a stop can end the
// hung call. The queue bound of 256 is more than these tests fill; the queue test passes 2
// instead.
vesk_host::web_options hanging(std::size_t queued = 256) {
  vesk_host::web_options o;
  o.owner.module = testModule("hangs_on_kind1");
  o.owner.queuedJobs = queued;
  return vesk_test::outOfProcess(o, callLimit);
}

// Fetches and parses the whole trace anew on each call, so it can be polled while the plug-in is
// stuck. A reply that is not JSON makes parse throw, which fails the test.
bool traceHas(const served_panel& panel, const std::string& text) {
  const json trace = json::parse(panel.get("/api/trace").body);
  for (const auto& line : trace["lines"])
    if (line.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

// A notice of kind 1, which the module never returns from, sent on a thread
// of its own; once the trace shows the call, the plug-in's thread is in it.
std::future<vesk_test::http_reply> hangIn(const served_panel& panel) {
  // The thread uses panel by reference, so the panel must outlive the future. The tests declare
  // the panel first for this reason: the future is destroyed before it, and the destructor of a
  // future from std::async waits for its thread.
  auto answer = std::async(std::launch::async, [&panel] {
    vesk_test::http_client c = panel.client();
    // 60 seconds outlasts the client's default of 10, yet is half of callLimit: a call that nobody
    // ends comes back as status 0, not as the 503 the tests expect.
    c.set_read_timeout(std::chrono::seconds(60));
    return c.Post("/api/notify", R"({"kind":1})", "application/json");
  });
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // the future.
  EXPECT_TRUE(eventually([&] { return traceHas(panel, "callback kind 1"); }));
  return answer;
}

// Drops what f returns, so callers store the reply through a captured reference. The cast cuts off
// fractions: 1999.9 ms counts as 1999 and is still below atOnce.
template <typename F>
milliseconds timed(F&& f) {
  const auto start = steady_clock::now();
  f();
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct read_case {
  const char* name;
  const char* path;
};

class hung_call : public ::testing::TestWithParam<read_case> {};

TEST_P(hung_call, AGetIsAnsweredAtOnceFromThePublishedState) {
  served_panel panel(hanging());
  ASSERT_TRUE(panel.started()) << panel.error();
  auto stuck = hangIn(panel);
  vesk_test::http_reply res;
  const milliseconds took = timed([&] { res = panel.get(GetParam().path); });
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_LT(took, atOnce);
  // Ends the call, so that the server stops at once.
  EXPECT_EQ(panel.post("/api/restart", json::object()).status, 200);
  // Blocks until the notice is answered, so it has to come after the restart that ends the call.
  EXPECT_EQ(stuck.get().status, 503);
}

INSTANTIATE_TEST_SUITE_P(
    , hung_call,
    ::testing::Values(read_case{"State", "/api/state"}, read_case{"Timers", "/api/timers"},
                      read_case{"Trace", "/api/trace?from=0"}, read_case{"Panel", "/api/panels/1"},
                      read_case{"Page", "/"}),
    [](const ::testing::TestParamInfo<read_case>& info) { return info.param.name; });

TEST(hung_call_stream, AnEventStreamGetsItsWholeStateAtOnce) {
  served_panel panel(hanging());
  ASSERT_TRUE(panel.started()) << panel.error();
  auto stuck = hangIn(panel);
  vesk_test::raw_connection stream(panel.port());
  // Written by hand over a raw connection, because http_client returns only once an answer is
  // complete, and an event stream stays open.
  stream.send("GET /events HTTP/1.1\r\nHost: " + panel.host() + "\r\nAuthorization: Bearer " +
              panel.token() + "\r\n\r\n");
  std::string got;
  const milliseconds took = timed([&] { got = stream.readUntil("event: state", atOnce); });
  EXPECT_NE(got.find("event: state"), std::string::npos) << got;
  EXPECT_LT(took, atOnce);
  EXPECT_EQ(panel.post("/api/restart", json::object()).status, 200);
  EXPECT_EQ(stuck.get().status, 503);
}

TEST(hung_call_restart, EndsTheRunnerAtOnceAnswersBothAndCountsNoFailure) {
  served_panel panel(hanging());
  ASSERT_TRUE(panel.started()) << panel.error();
  auto stuck = hangIn(panel);
  vesk_test::http_reply restarted;
  // The restart is sent while the notice is still unanswered. Its limit of 5 seconds is wider than
  // atOnce, as a new runner has to start, but still far below the 120 of callLimit.
  const milliseconds took = timed([&] { restarted = panel.post("/api/restart", json::object()); });
  EXPECT_EQ(restarted.status, 200) << restarted.body;
  EXPECT_LT(took, std::chrono::seconds(5)) << "the restart did not wait out the call";
  const vesk_test::http_reply ended = stuck.get();
  EXPECT_EQ(ended.status, 503);
  EXPECT_NE(ended.body.find("was ended by the host: a restart was asked"), std::string::npos)
      << ended.body;
  const json state = panel.state();
  EXPECT_TRUE(state["alive"].get<bool>());
  EXPECT_TRUE(state["fault"].is_null());
  // One load for the start and one for the restart. A third would mean that the ended call had
  // caused a load of its own.
  EXPECT_EQ(state["loads"], 2);
  EXPECT_TRUE(traceHas(panel, "the call under way was ended for the restart"));
  // Both are stopped before the failures are read, so that the count is the final one.
  panel.server().stop();
  panel.server().owner().stop();
  EXPECT_EQ(panel.server().owner().failures(), 0) << panel.server().owner().lastFailure();
}

TEST(hung_call_stop, EndsTheCallWithinASecondOrTwoAndAnswersWhoWaits) {
  served_panel panel(hanging());
  ASSERT_TRUE(panel.started()) << panel.error();
  auto stuck = hangIn(panel);
  const milliseconds took = timed([&] { panel.server().finish(milliseconds(200)); });
  EXPECT_LT(took, std::chrono::seconds(5));
  // A status of 503 shows that the waiting client got a whole answer; had its connection just been
  // cut, the status would be 0 and the error would say why.
  const vesk_test::http_reply ended = stuck.get();
  EXPECT_EQ(ended.status, 503) << ended.error;
  EXPECT_NE(ended.body.find("the server is stopping"), std::string::npos) << ended.body;
}

// Stopped while the task under way has yet to make its call (its trace line
// may be out already): the call it then makes is ended too, not left to hang.
TEST(hung_call_stop, EndsTheCallATaskMakesJustAfterTheStop) {
  served_panel panel(hanging());
  ASSERT_TRUE(panel.started()) << panel.error();
  std::promise<void> started;
  std::promise<vesk_host::api_result> answered;
  auto answer = answered.get_future();
  // Posts straight to the owner, not over HTTP, so that the test controls the moment between the
  // start of the task and its call. The second function receives the result of the first.
  ASSERT_TRUE(panel.server().owner().post(
      [&started](vesk_host::plugin_owner& o) {
        started.set_value();
        // Sleeps longer than the 200 ms given to finish, which is called as soon as started is
        // set. The call is thus made about 100 ms after that time has run out, with the stop
        // already under way.
        std::this_thread::sleep_for(milliseconds(300));
        return o.notify(1, std::nullopt);
      },
      [&answered](vesk_host::api_result r) { answered.set_value(std::move(r)); }));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const milliseconds took = timed([&] { panel.server().finish(milliseconds(200)); });
  EXPECT_LT(took, std::chrono::seconds(5));
  // Waits with a limit before get, which would otherwise block for good if no answer came.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const vesk_host::api_result r = answer.get();
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.body.dump().find("the server is stopping"), std::string::npos) << r.body.dump();
}

TEST(hung_call_queue, IsBoundedAndAnswers503WhenFull) {
  served_panel panel(hanging(2));
  ASSERT_TRUE(panel.started()) << panel.error();
  auto stuck = hangIn(panel);
  std::vector<std::future<vesk_test::http_reply>> waiting;
  for (int i = 0; i < 2; ++i)
    waiting.push_back(std::async(std::launch::async, [&panel] {
      vesk_test::http_client c = panel.client();
      c.set_read_timeout(std::chrono::seconds(60));
      return c.Post("/api/press", R"({"control":"CCU_4"})", "application/json");
    }));
  // The notice is under way and not counted, so the two presses fill the queue. Without this wait
  // the press below could take one of the two places and hang instead of being refused.
  ASSERT_TRUE(eventually([&] { return panel.server().owner().jobsWaiting() == 2; }));
  vesk_test::http_reply refused;
  const milliseconds took = timed([&] {
    refused = panel.post("/api/press", {{"control", "CCU_4"}});
  });
  EXPECT_EQ(refused.status, 503);
  EXPECT_LT(took, atOnce);
  EXPECT_NE(refused.body.find("2 requests wait for the plug-in already"), std::string::npos)
      << refused.body;
  // Stopping ends the call: every one that waited is answered.
  panel.server().finish(milliseconds(200));
  EXPECT_EQ(stuck.get().status, 503);
  // The presses never reached the plug-in, but are answered like the notice. Their read timeout of
  // 60 seconds keeps them waiting until finish.
  for (auto& w : waiting) EXPECT_EQ(w.get().status, 503);
}

// The runners this process started: its children that run vesk-plugin-runner.
std::vector<pid_t> runners() {
  // Stays empty if /proc cannot be opened, which the caller's check for exactly one runner then
  // reports.
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    // atoi gives 0 for names that are not numbers, such as "self" or "..", and the next line skips
    // them.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself hold spaces or a ")", so the last one
    // is searched for. From "42 (a) b) S 7 1" the rest is "S 7 1": state S, parent 7. A process
    // that ended meanwhile leaves an empty line and is skipped.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Linux keeps 15 characters of a process name, so vesk-plugin-runner shows up as
    // vesk-plugin-run. Searching for the full name would find nothing.
    if (parent == ::getpid() && line.find("(vesk-plugin-run") != std::string::npos)
      found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

TEST(idle_runner, KilledBetweenCallsIsShownDownWithinASecondAndChargedToNoCall) {
  vesk_host::web_options o;
  o.owner.module = testModule("keeps_contract");
  served_panel panel(vesk_test::outOfProcess(o));
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::vector<pid_t> started = runners();
  // Must hold before front is used, and makes sure that the signal goes to this panel's runner and
  // not to one of another test.
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(::kill(started.front(), SIGKILL), 0);
  const auto killed = steady_clock::now();
  // No request for the plug-in is sent while waiting, only reads of the state, so the end is
  // noticed without a call to reveal it.
  ASSERT_TRUE(eventually([&] { return !panel.state()["alive"].get<bool>(); }));
  EXPECT_LT(steady_clock::now() - killed, std::chrono::milliseconds(1500));
  const json state = panel.state();
  const std::string cause = state["fault"]["cause"];
  // rfind with position 0 matches only at the start, so this asks whether the cause begins with
  // the text. SIGKILL is signal 9.
  EXPECT_EQ(cause.rfind("the runner was killed by signal 9", 0), 0u) << cause;
  EXPECT_NE(cause.find("while idle"), std::string::npos) << cause;
  const vesk_test::http_reply press = panel.post("/api/press", {{"control", "CCU_4"}});
  EXPECT_EQ(press.status, 503);
  EXPECT_NE(press.body.find("while idle"), std::string::npos) << press.body;
  EXPECT_FALSE(traceHas(panel, "ERROR:")) << "no call of the plug-in's broke the contract";
  EXPECT_EQ(panel.post("/api/restart", json::object()).status, 200);
  // The same press that got 503 above now succeeds, so the restart has brought up a working
  // runner.
  EXPECT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
}

}  // namespace
