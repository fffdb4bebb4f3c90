// Only the person at the machine reaches the panel: token, Host and origin.
#include <gtest/gtest.h>

#include "access_guard.h"
#include "serve_fixture.h"

namespace {

using vesk_host::access_guard;
using vesk_host::request_view;

// Has the form randomToken gives, 32 lower-case hex digits. It stands before bearer and cookie
// because globals in one file are initialised in order and those two are built from it.
const std::string token = "0123456789abcdef0123456789abcdef";

// A status of 0 means the request is let through; any other value is the HTTP status it is refused
// with.
struct guard_case {
  const char* name;
  bool loopbackOnly;
  request_view request;
  int status;
};

// Named in test output by its name, not by its bytes.
void PrintTo(const guard_case& c, std::ostream* out) { *out << c.name; }

// The rows write header names in lower case, whatever case a client would send. page marks a
// request for the page's own files, which pass without a token.
request_view req(std::string method, std::string path,
                 std::multimap<std::string, std::string> headers, bool page = false) {
  return {std::move(method), std::move(path), std::move(headers), page};
}

const std::string bearer = "Bearer " + token;
// Holds the right token beside another cookie, so the row using it is refused for where the token
// is, not for its value.
const std::string cookie = "theme=dark; vesk_token=" + token;

class guard : public ::testing::TestWithParam<guard_case> {};

TEST_P(guard, Verdict) {
  const guard_case& c = GetParam();
  // Port 8421 has to appear in the Host header too: the OtherPort row sends port 80 with a good
  // address and token and still gets 403.
  const access_guard g(token, 8421, c.loopbackOnly);
  const auto verdict = g.check(c.request);
  EXPECT_EQ(verdict.status, c.status) << verdict.reason;
  // Only a refusal has to give a reason.
  if (verdict.status) {
    EXPECT_FALSE(verdict.reason.empty());
  }
}

// In these rows 401 stands for a token that is absent, wrong or in the wrong place, and 403 for a
// Host or origin that is not accepted. A numeric address passes only when loopbackOnly is false,
// while a foreign name is refused under both settings. WrongToken adds one character to the right
// token, so matching its beginning is not enough. A press without any origin header passes on its
// token, but one that names another site is refused despite it.
INSTANTIATE_TEST_SUITE_P(
    cases, guard,
    ::testing::Values(
        guard_case{
            "BearerOnLoopback", true,
            req("GET", "/api/state", {{"host", "127.0.0.1:8421"}, {"authorization", bearer}}), 0},
        // The scheme is a word of HTTP's, whatever its case.
        guard_case{"BearerInLowerCase", true,
                   req("GET", "/api/state",
                       {{"host", "127.0.0.1:8421"}, {"authorization", "bearer " + token}}),
                   0},
        guard_case{"BearerInCapitalsWithTwoSpaces", true,
                   req("GET", "/api/state",
                       {{"host", "127.0.0.1:8421"}, {"authorization", "BEARER  " + token}}),
                   0},
        guard_case{"OtherScheme", true,
                   req("GET", "/api/state",
                       {{"host", "127.0.0.1:8421"}, {"authorization", "Basic " + token}}),
                   401},
        guard_case{"LocalhostName", true,
                   req("GET", "/api/state", {{"host", "localhost:8421"}, {"x-vesk-token", token}}),
                   0},
        guard_case{"V6Loopback", true,
                   req("GET", "/api/state", {{"host", "[::1]:8421"}, {"authorization", bearer}}),
                   0},
        guard_case{"NoToken", true, req("GET", "/api/state", {{"host", "127.0.0.1:8421"}}), 401},
        guard_case{"WrongToken", true,
                   req("GET", "/api/state",
                       {{"host", "127.0.0.1:8421"}, {"authorization", "Bearer " + token + "0"}}),
                   401},
        guard_case{"PageFilesWithoutToken", true,
                   req("GET", "/page.js", {{"host", "127.0.0.1:8421"}}, true), 0},
        guard_case{"PageFilesStillNeedTheirHost", true,
                   req("GET", "/", {{"host", "evil.example:8421"}}, true), 403},
        guard_case{
            "HostInCapitals", true,
            req("GET", "/api/state", {{"host", "LocalHost:8421"}, {"authorization", bearer}}), 0},
        guard_case{"CookieIsNoToken", true,
                   req("GET", "/api/state", {{"host", "127.0.0.1:8421"}, {"cookie", cookie}}), 401},
        guard_case{
            "ReboundName", true,
            req("GET", "/api/state", {{"host", "evil.example:8421"}, {"authorization", bearer}}),
            403},
        guard_case{"OtherPort", true,
                   req("GET", "/api/state", {{"host", "127.0.0.1:80"}, {"authorization", bearer}}),
                   403},
        guard_case{"NoHost", true, req("GET", "/api/state", {{"authorization", bearer}}), 403},
        guard_case{
            "AddressOnAnOpenBind", false,
            req("GET", "/api/state", {{"host", "192.0.2.7:8421"}, {"authorization", bearer}}), 0},
        guard_case{
            "AddressOnALoopbackBind", true,
            req("GET", "/api/state", {{"host", "192.0.2.7:8421"}, {"authorization", bearer}}), 403},
        guard_case{
            "NameOnAnOpenBind", false,
            req("GET", "/api/state", {{"host", "evil.example:8421"}, {"authorization", bearer}}),
            403},
        guard_case{"PressFromThePage", true,
                   req("POST", "/api/press",
                       {{"host", "127.0.0.1:8421"},
                        {"x-vesk-token", token},
                        {"origin", "http://127.0.0.1:8421"},
                        {"sec-fetch-site", "same-origin"}}),
                   0},
        guard_case{"PressFromAnotherSite", true,
                   req("POST", "/api/press",
                       {{"host", "127.0.0.1:8421"},
                        {"authorization", bearer},
                        {"origin", "http://evil.example"}}),
                   403},
        guard_case{"CrossSiteFetchMetadata", true,
                   req("POST", "/api/press",
                       {{"host", "127.0.0.1:8421"},
                        {"authorization", bearer},
                        {"sec-fetch-site", "cross-site"}}),
                   403},
        guard_case{
            "BearerPressWithoutOrigin", true,
            req("POST", "/api/press", {{"host", "127.0.0.1:8421"}, {"authorization", bearer}}), 0}),
    [](const ::testing::TestParamInfo<guard_case>& info) { return info.param.name; });

// TEST puts this in a suite named guard, apart from the rows above, whose suite is named
// cases/guard.
TEST(guard, RandomTokensAre128BitsAndDiffer) {
  const std::string a = vesk_host::randomToken();
  // Each hex digit carries 4 bits, so 32 of them make the 128.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, vesk_host::randomToken());
}

// The same checks reach the wire, before any handler runs.
TEST(served_access, RefusalsComeBackAsJsonBeforeThePluginIsCalled) {
  vesk_test::served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  // Made from the port alone and given no token, so what it sends is just what each call below
  // spells out.
  vesk_test::http_client bare("127.0.0.1", panel.port());
  auto res = bare.Post("/api/press", R"({"control":"CCU_4"})", "application/json");
  // A request that got no answer gives an empty result, so this has to hold before the status is
  // read.
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 401);
  EXPECT_NE(res.body.find("token"), std::string::npos);

  // The refusals from this client are expected as 403, not 401, so it is the replaced Host, and
  // then the foreign Origin, that stops the press.
  vesk_test::http_client client = panel.client();
  res = client.Post("/api/press", {{"Host", "rebound.example:" + std::to_string(panel.port())}},
                    R"({"control":"CCU_4"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 403);
  res = client.Post("/api/press", {{"Origin", "http://evil.example"}}, R"({"control":"CCU_4"})",
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 403);

  // Read after the three refused presses and before the accepted one further down, which could
  // change the control.
  const auto state = panel.state();
  EXPECT_EQ((*vesk_test::findControl(state, "CCU_4"))["style"], nullptr) << "nothing was pressed";

  // The page loads without the token (it rides in the URL's fragment, which
  // the browser keeps), is handed no cookie, and then presses with the token
  // in a header from its own origin.
  res = bare.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("<script src=\"/page.js\""), std::string::npos);
  EXPECT_FALSE(res.has_header("Set-Cookie"));
  // The same client and body as the first press, which got 401; only the two headers are new, so
  // the 200 is owed to them.
  res = bare.Post("/api/press",
                  {{"X-Vesk-Token", panel.server().token()}, {"Origin", "http://" + panel.host()}},
                  R"({"control":"CCU_4"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 200) << res.body;
}

}  // namespace
