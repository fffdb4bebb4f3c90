// HEAD is answered as GET is, with the same header and no body, so that the
// connection goes on with the next request where it should.
#include <gtest/gtest.h>

#include <regex>

#include "raw_connection.h"
#include "serve_fixture.h"

namespace {

using vesk_test::raw_connection;
using vesk_test::served_panel;
using vesk_test::statusOf;

struct head_case {
  const char* name;
  const char* path;
  bool token;
  const char* type;  // the Content-Type GET answers with
  bool endless;      // GET never ends: no GET to compare with
};

void PrintTo(const head_case& c, std::ostream* out) { *out << c.name; }

class head_request : public ::testing::TestWithParam<head_case> {
 protected:
  void SetUp() override { ASSERT_TRUE(panel.started()) << panel.error(); }

  std::string ask(const char* method) {
    raw_connection c(panel.port());
    c.send(std::string(method) + " " + GetParam().path + " HTTP/1.1\r\nHost: " + panel.host() +
           "\r\n" + (GetParam().token ? "Authorization: Bearer " + panel.token() + "\r\n" : "") +
           "\r\n" + "GET /api/timers HTTP/1.1\r\nHost: " + panel.host() +
           "\r\nAuthorization: Bearer " + panel.token() + "\r\nConnection: close\r\n\r\n");
    return c.readAll();
  }

  served_panel panel;
};

std::string field(const std::string& answer, const std::string& name) {
  std::smatch m;
  return std::regex_search(answer, m,
                           std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))
             ? m[1].str()
             : "";
}

TEST_P(head_request, HasTheHeaderOfGetAndNoBody) {
  const std::string head = ask("HEAD");
  ASSERT_EQ(statusOf(head), 200) << head.substr(0, 300);
  EXPECT_EQ(field(head, "Content-Type").rfind(GetParam().type, 0), 0u)
      << field(head, "Content-Type");
  if (!GetParam().endless) {
    const std::string get = ask("GET");
    EXPECT_EQ(field(head, "Content-Length"), field(get, "Content-Length"));
    EXPECT_NE(field(head, "Content-Length"), "0");
  }
  // Right after the header comes the answer to the next request.
  const std::size_t end = head.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(head.compare(end + 4, 9, "HTTP/1.1 "), 0) << head.substr(end, 200);
  EXPECT_EQ(statusOf(head.substr(end + 4)), 200);
}

INSTANTIATE_TEST_SUITE_P(
    cases, head_request,
    ::testing::Values(head_case{"PageWithoutToken", "/page.js", false, "text/javascript", false},
                      head_case{"Panel", "/api/panels/1", true, "application/json", false},
                      // The stream's header only: no stream is opened for it.
                      head_case{"EventStream", "/events", true, "text/event-stream", true}),
    [](const ::testing::TestParamInfo<head_case>& info) { return info.param.name; });

TEST(head_request, OfAChangeIsRefusedAsAGetIs) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  raw_connection c(panel.port());
  c.send("HEAD /api/press HTTP/1.1\r\nHost: " + panel.host() + "\r\nAuthorization: Bearer " +
         panel.token() + "\r\nConnection: close\r\n\r\n");
  const std::string answer = c.readAll();
  EXPECT_EQ(statusOf(answer), 405) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "") << "a body to a HEAD";
}

}  // namespace
