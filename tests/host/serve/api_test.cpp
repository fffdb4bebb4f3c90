// The HTTP API of vesk-host serve, on Quenlor: what automation sends and gets.
#include <gtest/gtest.h>

#include "serve_fixture.h"

namespace {

using nlohmann::json;
using vesk_test::findControl;
using vesk_test::served_panel;

// Drives a served panel over HTTP and checks status codes, JSON bodies and the state left behind.
// Every test using this fixture gets a fresh object, and so its own served_panel: presses made in
// one test cannot change what another sees. Tests mostly post an action, then read the state,
// timers or trace back through a separate request, so both the answer and its effect are checked.
class api : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so a server that failed to start is
  // reported once with its own error.
  void SetUp() override { ASSERT_TRUE(panel.started()) << panel.error(); }
  served_panel panel;
};

TEST_F(api, PressRunsTheWorkflowAndAnswersWhatWasPressed) {
  const auto res = panel.post("/api/press", {{"control", "CCU_4"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res.status, 200) << res.body;
  const json body = json::parse(res.body);
  // Compares the whole object, so an extra member in the answer fails the test as surely as a
  // missing one.
  EXPECT_EQ(body, json({{"panel", "1"}, {"control", "CCU_4"}}))
      << "the trace is the page's, not the answer's";
  const auto trace = panel.get("/api/trace");
  ASSERT_TRUE(trace);
  EXPECT_NE(trace.body.find("> press CCU_4 on 1"), std::string::npos);

  const json state = panel.state();
  EXPECT_EQ((*findControl(state, "CCU_4"))["style"], "TQSourceSelected");
  EXPECT_EQ((*findControl(state, "Allocate_C"))["enabled"], true);
  EXPECT_EQ((*findControl(state, "CCU_5"))["enabled"], false);
  EXPECT_EQ((*findControl(state, "4"))["valueName"], "free");
}

TEST_F(api, ConfirmedAllocationIsShownByItsValueName) {
  // The order matters: Confirm starts out disabled and is refused with 409 unless forced.
  // Asserting inside the loop stops at the first refused press and names it.
  for (const char* id : {"CCU_4", "Allocate_C", "Confirm"})
    ASSERT_EQ(panel.post("/api/press", {{"control", id}}).status, 200) << id;
  const auto res = panel.get("/api/panels/1");
  ASSERT_EQ(res.status, 200) << res.body;
  // findControl searches a document with a "panels" array, while this endpoint answers with one
  // bare panel, so the panel is wrapped first. The result must stay in a named variable because c
  // points into it.
  const json state = {{"panels", json::array({json::parse(res.body)})}};
  const json* c = findControl(state, "4");
  ASSERT_NE(c, nullptr) << res.body;
  EXPECT_EQ((*c)["value"], "3");
  EXPECT_EQ((*c)["valueName"], "C");
  EXPECT_EQ((*c)["for"], "CCU_4");
}

TEST_F(api, RequestAnswersThePluginsReplyOrNull) {
  auto res = panel.post("/api/request", {{"text", "myParam=abc"}});
  ASSERT_EQ(res.status, 200) << res.body;
  // Reads back what the previous request stored, so this also shows that the parameter survives
  // from one request to the next.
  res = panel.post("/api/request", {{"text", "return=myParam"}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(json::parse(res.body)["reply"], "myParam=abc");
  // An explicit JSON null is a valid text and gets a null reply; leaving "text" out is a 400, as
  // the RequestWithoutText case checks.
  res = panel.post("/api/request", {{"text", nullptr}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(json::parse(res.body)["reply"].is_null());
}

TEST_F(api, NotifyAndTimers) {
  EXPECT_EQ(panel.post("/api/notify", {{"kind", 6}, {"text", "hello"}}).status, 200);
  EXPECT_EQ(panel.post("/api/notify", {{"kind", 1}}).status, 200);
  // Selecting and allocating without confirming leaves exactly one timer pending, which the
  // assertions below inspect.
  panel.post("/api/press", {{"control", "CCU_4"}});
  panel.post("/api/press", {{"control", "Allocate_C"}});
  const json timers = json::parse(panel.get("/api/timers").body);
  ASSERT_EQ(timers["timers"].size(), 1u);
  EXPECT_EQ(timers["timers"][0]["id"], 1);
  EXPECT_EQ(timers["timers"][0]["interval"], 1000);
  // Only an upper bound can be checked, since part of the interval may have passed by the time the
  // timers are read.
  EXPECT_LE(timers["timers"][0]["dueInMs"], 1000);
}

TEST_F(api, TraceReadsFromALineOn) {
  panel.post("/api/press", {{"control", "CCU_4"}});
  const json all = json::parse(panel.get("/api/trace").body);
  // Taken before the second press, so it marks where that press's lines will begin.
  const std::size_t next = all["next"];
  panel.post("/api/press", {{"control", "Cancel"}});
  const json later =
      json::parse(panel.get(("/api/trace?from=" + std::to_string(next)).c_str()).body);
  EXPECT_EQ(later["from"], next);
  // Checking the first line catches an off-by-one: a repeated old line or a skipped new one would
  // put something else in front.
  EXPECT_EQ(later["lines"].front(), "> press Cancel on 1");
}

struct error_case {
  const char* name;
  const char* method;
  const char* path;
  const char* body;
  int status;
  const char* message;  // a part of the error text
};

// Named in test output by its name, not by its bytes.
void PrintTo(const error_case& c, std::ostream* out) { *out << c.name; }

// Each case starts its own server, so rows cannot affect one another and DisabledButton can rely
// on Confirm's initial state.
class api_errors : public ::testing::TestWithParam<error_case> {
 protected:
  served_panel panel;
};

TEST_P(api_errors, AnswerWithStatusAndJsonMessage) {
  const error_case& c = GetParam();
  ASSERT_TRUE(panel.started()) << panel.error();
  vesk_test::http_client client = panel.client();
  // The body field is used only for POST; GET rows leave it empty.
  const auto res = std::string(c.method) == "GET" ? client.Get(c.path)
                                                  : client.Post(c.path, c.body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, c.status) << res.body;
  // With exceptions turned off, a body that is not JSON yields a discarded value, which fails the
  // is_object check and prints the body instead of throwing.
  const json body = json::parse(res.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << res.body;
  EXPECT_NE(body.value("error", "").find(c.message), std::string::npos) << res.body;
}

// Each name becomes part of a gtest name, so it must be unique and free of spaces and punctuation.
// NotifyKindBeyondAnInt sends 4294967297, which is 2^32 + 1: cut to 32 bits it would become 1, a
// valid kind, so the range must be checked before narrowing.
INSTANTIATE_TEST_SUITE_P(
    every_code, api_errors,
    ::testing::Values(
        error_case{"UnknownControl", "POST", "/api/press", R"({"control":"CCU_11"})", 404,
                   "has no control \"CCU_11\""},
        error_case{"UnknownPanel", "POST", "/api/press", R"({"control":"CCU_1","panel":"2"})", 404,
                   "no panel \"2\""},
        error_case{"UnknownPanelState", "GET", "/api/panels/2", "", 404, "no panel \"2\""},
        error_case{"UnknownPath", "GET", "/api/nothing", "", 404, "no such"},
        error_case{"DisabledButton", "POST", "/api/press", R"({"control":"Confirm"})", 409,
                   "\"Confirm\" is disabled"},
        error_case{"ValueControl", "POST", "/api/press", R"({"control":"4"})", 409,
                   "value control"},
        error_case{"NotJson", "POST", "/api/press", R"({"control":)", 400, "not JSON"},
        error_case{"NotAnObject", "POST", "/api/press", R"(["CCU_1"])", 400, "JSON object"},
        error_case{"ControlMissing", "POST", "/api/press", R"({"panel":"1"})", 400,
                   "needs \"control\""},
        error_case{"ControlNotText", "POST", "/api/press", R"({"control":4})", 400,
                   "must be a string"},
        error_case{"ForceNotBoolean", "POST", "/api/press", R"({"control":"CCU_1","force":1})", 400,
                   "true or false"},
        error_case{"RequestWithoutText", "POST", "/api/request", R"({})", 400, "needs \"text\""},
        error_case{"RequestWithNul", "POST", "/api/request", R"({"text":"a\u0000b"})", 400, "NUL"},
        error_case{"NotifyKind2", "POST", "/api/notify", R"({"kind":2})", 400, "1, 6 or 7"},
        error_case{"NotifyKindBeyondAnInt", "POST", "/api/notify", R"({"kind":4294967297})", 400,
                   "1, 6 or 7"},
        error_case{"NotifyNoKind", "POST", "/api/notify", R"({"text":"x"})", 400, "\"kind\""},
        error_case{"TraceFromNotANumber", "GET", "/api/trace?from=-1", "", 400, "line number"},
        error_case{"PressByGet", "GET", "/api/press", "", 405, "POST"},
        error_case{"StopWhenNotRecording", "POST", "/api/record/stop", "{}", 409, "not recording"}),
    [](const ::testing::TestParamInfo<error_case>& info) { return info.param.name; });

TEST_F(api, ForcedPressOfADisabledButtonIsDelivered) {
  const auto res = panel.post("/api/press", {{"control", "Confirm"}, {"force", true}});
  ASSERT_EQ(res.status, 200) << res.body;
  const auto trace = panel.get("/api/trace");
  ASSERT_TRUE(trace);
  // The trace is searched as raw JSON text, where quotes inside a line are escaped; hence the
  // backslash before each quote in the pattern.
  EXPECT_NE(trace.body.find("forced: \\\"Confirm\\\" is disabled"), std::string::npos)
      << trace.body;
}

TEST_F(api, BodyOverTheLimitIs413) {
  // 300 * 1024 is 307,200 filler bytes, plus 11 bytes of JSON around them.
  const std::string big = R"({"text":")" + std::string(300 * 1024, 'x') + R"("})";
  const auto res = panel.client().Post("/api/request", big, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 413);
  EXPECT_TRUE(json::parse(res.body).contains("error")) << res.body;
  // A request of 64 KiB, as large as a parent request gets, still goes through.
  const auto fits = panel.post("/api/request", {{"text", std::string(64 * 1024, 'y')}});
  EXPECT_EQ(fits.status, 200) << fits.body;
}

TEST_F(api, HeadersOverTheLimitAre431) {
  vesk_test::http_client client = panel.client();
  vesk_test::http_headers headers;
  // No single header is much over 500 bytes; together their values come to 40 * 500 = 20,000
  // bytes.
  for (int i = 0; i < 40; ++i)
    headers.emplace("X-Filler-" + std::to_string(i), std::string(500, 'h'));
  const auto res = client.Get("/api/state", headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 431);
}

}  // namespace

namespace {

// Builds its own panel instead of using the fixture, because the module has to be chosen before
// the server starts.
TEST(api_after_a_fault, TheCallThatThrewAndLaterOnesAre503WhileReadsStillWork) {
  vesk_host::web_options options;
  options.owner.module =
      std::string(TEST_MODULE_DIR) + "/test_module_throws_on_kind7" + MODULE_SUFFIX;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const auto threw = panel.post("/api/notify", {{"kind", 7}});
  ASSERT_TRUE(threw);
  EXPECT_EQ(threw.status, 503) << "the call did not do what was asked";
  EXPECT_NE(json::parse(threw.body)["error"].get<std::string>().find("kind 7 is not for me"),
            std::string::npos)
      << threw.body;
  // Kind 1 is accepted on a healthy panel in NotifyAndTimers, so this 503 comes from the earlier
  // fault and not from the request itself.
  const auto res = panel.post("/api/notify", {{"kind", 1}});
  EXPECT_EQ(res.status, 503) << res.body;
  const std::string error = json::parse(res.body)["error"];
  // The refusal describes the call that caused the fault, kind 7 sent without text, and not the
  // kind 1 call being refused.
  EXPECT_NE(error.find("callback kind 7 with null raised an exception"), std::string::npos)
      << error;
  EXPECT_NE(error.find("POST /api/restart"), std::string::npos) << "it says what to do";
  const json state = panel.state();
  EXPECT_EQ(state["fault"]["kind"], "exception");
  EXPECT_EQ(state["fault"]["cause"], "raised an exception: kind 7 is not for me");
  EXPECT_FALSE(state["alive"].get<bool>());
}

}  // namespace
