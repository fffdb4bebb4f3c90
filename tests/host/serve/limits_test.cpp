// What a client controls is bounded before the token is even looked at:
// over a bound the documented status, the connection closed.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "raw_connection.h"
#include "serve_fixture.h"

namespace {

using namespace std::chrono_literals;
using vesk_test::raw_connection;
using vesk_test::served_panel;
using vesk_test::statusOf;

std::string head(const served_panel& panel, const std::string& requestLine, const std::string& more,
                 bool token = true) {
  return requestLine + " HTTP/1.1\r\nHost: " + panel.host() + "\r\n" +
         (token ? "Authorization: Bearer " + panel.token() + "\r\n" : "") + more;
}

struct bound_case {
  const char* name;
  // The request, given the server; sent whole, or up to what it takes.
  std::string (*request)(const served_panel&);
  int status;
};

void PrintTo(const bound_case& c, std::ostream* out) { *out << c.name; }

class bounds : public ::testing::TestWithParam<bound_case> {
 protected:
  void SetUp() override { ASSERT_TRUE(panel.started()) << panel.error(); }
  served_panel panel;
};

TEST_P(bounds, AnswerTheirStatusAndClose) {
  raw_connection c(panel.port());
  ASSERT_TRUE(c.connected());
  c.send(GetParam().request(panel));
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = c.readAll();
  EXPECT_EQ(statusOf(answer), GetParam().status) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer.substr(0, 300);
  // Nothing after the refused request is taken for a request of its own:
  // the one answer is all that comes.
  const std::size_t body = answer.find("\r\n\r\n");
  std::smatch length;
  ASSERT_TRUE(std::regex_search(answer, length, std::regex("Content-Length: (\\d+)\r\n")));
  EXPECT_EQ(answer.size(), body + 4 + std::stoul(length[1])) << answer.substr(0, 600);
  EXPECT_TRUE(c.closed()) << "the connection stays open";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "answered only at a timeout";
}

INSTANTIATE_TEST_SUITE_P(
    cases, bounds,
    ::testing::Values(
        bound_case{"HeaderBytes",
                   [](const served_panel& p) {
                     return head(p, "GET /api/state",
                                 "X-Filler: " + std::string(20 * 1024, 'h') + "\r\n\r\n");
                   },
                   431},
        bound_case{"HeaderCount",
                   [](const served_panel& p) {
                     std::string fields;
                     for (int i = 0; i < 150; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
                     return head(p, "GET /api/state", fields + "\r\n");
                   },
                   431},
        bound_case{"Target",
                   [](const served_panel& p) {
                     return head(p, "GET /api/trace?from=" + std::string(9000, '1'), "\r\n");
                   },
                   414},
        // Refused on its length alone, before a byte of it comes.
        bound_case{"DeclaredBody",
                   [](const served_panel& p) {
                     return head(p, "POST /api/request", "Content-Length: 300000\r\n\r\n");
                   },
                   413},
        bound_case{"ChunkedBody",
                   [](const served_panel& p) {
                     std::string body;
                     const std::string piece(16 * 1024, 'x');
                     for (int i = 0; i < 20; ++i) body += "4000\r\n" + piece + "\r\n";
                     return head(p, "POST /api/request", "Transfer-Encoding: chunked\r\n\r\n") +
                            body + "0\r\n\r\n";
                   },
                   413},
        bound_case{"NotHttp", [](const served_panel&) { return std::string("HELLO\r\n\r\n"); },
                   400},
        // A coding other than chunked leaves the body's end unknown: what a
        // proxy sent as its body must not be answered as a request.
        bound_case{"TransferEncodingNotChunked",
                   [](const served_panel& p) {
                     return head(p, "POST /api/request", "Transfer-Encoding: gzip\r\n\r\n") +
                            head(p, "GET /api/state", "\r\n");
                   },
                   400},
        bound_case{"TransferCodingsBeforeChunked",
                   [](const served_panel& p) {
                     return head(p, "POST /api/request",
                                 "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n");
                   },
                   400},
        bound_case{"TransferEncodingTwice",
                   [](const served_panel& p) {
                     return head(p, "POST /api/request",
                                 "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"
                                 "\r\n0\r\n\r\n");
                   },
                   400},
        bound_case{"ChunkedWithAContentLength",
                   [](const served_panel& p) {
                     return head(p, "POST /api/request",
                                 "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
                                 "0\r\n\r\n");
                   },
                   400},
        bound_case{"NoHost",
                   [](const served_panel& p) {
                     return "GET /api/state HTTP/1.1\r\nAuthorization: Bearer " + p.token() +
                            "\r\n\r\n" + head(p, "GET /api/state", "\r\n");
                   },
                   400},
        // Host is not required of HTTP/1.0, but without it nothing shows the
        // request was meant for this server.
        bound_case{"NoHostInHttp10",
                   [](const served_panel& p) {
                     return "GET /api/state HTTP/1.0\r\nAuthorization: Bearer " + p.token() +
                            "\r\n\r\n";
                   },
                   403},
        bound_case{"SecondHost",
                   [](const served_panel& p) {
                     return head(p, "GET /api/state", "Host: evil.example\r\n\r\n");
                   },
                   400},
        // The token is checked on the header, before the body is waited for.
        bound_case{"NoTokenBeforeTheBody",
                   [](const served_panel& p) {
                     return head(p, "POST /api/press", "Content-Length: 1000\r\n\r\n", false);
                   },
                   401}),
    [](const ::testing::TestParamInfo<bound_case>& info) { return info.param.name; });

TEST(request_deadline, IsNotResetByEachByte) {
  vesk_host::web_options options;
  options.limits.requestTime = 400ms;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  raw_connection c(panel.port());
  c.send(head(panel, "GET /api/state", ""));
  const auto start = std::chrono::steady_clock::now();
  // A line every 100 ms would keep an idle timer from ever firing.
  std::thread drip([&c] {
    for (int i = 0; i < 20 && c.send("X-Drip: 1\r\n"); ++i) std::this_thread::sleep_for(100ms);
  });
  const std::string answer = c.readAll(3s);
  const auto took = std::chrono::steady_clock::now() - start;
  drip.join();
  EXPECT_EQ(statusOf(answer), 408) << answer;
  EXPECT_TRUE(c.closed());
  EXPECT_LT(took, 1500ms);
}

TEST(pipelining, AnswersEveryRequestInOrder) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  raw_connection c(panel.port());
  const std::string press = R"({"control":"CCU_4"})";
  c.send(head(panel, "GET /api/timers", "\r\n") +
         head(panel, "POST /api/press",
              "Content-Type: application/json\r\nContent-Length: " + std::to_string(press.size()) +
                  "\r\n\r\n" + press) +
         head(panel, "GET /api/nothing", "\r\n") +
         head(panel, "GET /api/panels/1", "Connection: close\r\n\r\n"));
  const std::string answers = c.readAll();
  EXPECT_TRUE(c.closed());
  std::vector<int> statuses;
  const std::regex status(R"(HTTP/1\.1 (\d{3}) )");
  for (auto it = std::sregex_iterator(answers.begin(), answers.end(), status);
       it != std::sregex_iterator(); ++it)
    statuses.push_back(std::stoi((*it)[1]));
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 404, 200})) << answers.substr(0, 2000);
  const std::size_t pressed = answers.find(R"("control":"CCU_4")");
  EXPECT_NE(pressed, std::string::npos);
  EXPECT_LT(pressed, answers.find("no such page")) << "answered out of order";
}

TEST(connection_limits, OnePerAddressOverItIsTurnedAway) {
  vesk_host::web_options options;
  options.limits.maxConnectionsPerAddress = 3;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.server().openConnections(), 0);
  std::vector<std::unique_ptr<raw_connection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<raw_connection>(panel.port()));
  ASSERT_TRUE(vesk_test::eventually([&] { return panel.server().openConnections() == 3; }));
  // Once, not until it comes: a client over the limit reads its 503 every
  // time, whether or not its request reached the server first.
  const vesk_test::http_reply refused = panel.get("/api/timers");
  EXPECT_EQ(refused.status, 503) << refused.error;
  // One that sends nothing reads its end at once, not at a timeout.
  raw_connection over(panel.port());
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = over.readAll();
  EXPECT_EQ(statusOf(answer), 503) << answer;
  EXPECT_TRUE(over.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  held.pop_back();
  ASSERT_TRUE(vesk_test::eventually([&] { return panel.server().openConnections() == 2; }));
  const vesk_test::http_reply admitted = panel.get("/api/timers");
  EXPECT_EQ(admitted.status, 200) << admitted.error;
}

// A request's body is room the server holds; over its budget a large one is
// told to come back, while a small one from a connection that holds
// nothing still gets in.
TEST(byte_budget, ALargeRequestOverTheServersBudgetIs503WhileASmallOneGetsIn) {
  vesk_host::web_options options;
  options.limits.heldBytes = 300 * 1024;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string body = R"({"control":")" + std::string(200 * 1024, 'x') + R"("})";
  const std::string large =
      head(panel, "POST /api/press",
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n");
  // Its room is held from its header on, while its body dawdles.
  raw_connection first(panel.port());
  ASSERT_TRUE(first.send(large + body.substr(0, 10)));
  std::this_thread::sleep_for(100ms);

  raw_connection second(panel.port());
  second.send(large);
  const std::string refused = second.readAll();
  EXPECT_EQ(statusOf(refused), 503) << refused.substr(0, 300);
  EXPECT_NE(refused.find("try again"), std::string::npos) << refused.substr(0, 300);
  EXPECT_TRUE(second.closed());

  EXPECT_EQ(panel.get("/api/timers").status, 200) << "a small request is refused";

  // Once the first is answered its room is free again.
  first.send(body.substr(10));
  EXPECT_EQ(statusOf(first.readUntil("\r\n\r\n")), 404);
  raw_connection third(panel.port());
  third.send(large + body);
  EXPECT_EQ(statusOf(third.readUntil("\r\n\r\n")), 404);
}

// Requests read ahead are bounded in bytes too, and all of them are still
// answered, in order, once the client reads.
TEST(pipelining, LargeRequestsAreReadAsTheAnswersGoAndAllAnswered) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  raw_connection c(panel.port());
  std::string requests;
  for (int i = 0; i < 8; ++i) {
    const std::string body =
        R"({"control":")" + std::to_string(i) + std::string(100 * 1024, 'y') + R"("})";
    requests +=
        head(panel, "POST /api/press",
             "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n" + (i == 7 ? "Connection: close\r\n" : "") + "\r\n") +
        body;
  }
  std::thread sender([&] { c.send(requests); });
  const std::string answers = c.readAll(10s);
  sender.join();
  EXPECT_TRUE(c.closed());
  std::size_t at = 0;
  for (int i = 0; i < 8; ++i) {
    at = answers.find("HTTP/1.1 404 ", at);
    ASSERT_NE(at, std::string::npos) << "answer " << i << " of 8 missing";
    const std::size_t id = answers.find("\\\"" + std::to_string(i) + "yyy", at);
    EXPECT_NE(id, std::string::npos) << "answer " << i << " is not the answer to request " << i;
    at = id;
  }
}

TEST(connection_limits, EventStreamsOverTheLimitAre503) {
  vesk_host::web_options options;
  options.limits.maxStreams = 2;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  std::vector<std::unique_ptr<raw_connection>> streams;
  for (int i = 0; i < 2; ++i) {
    streams.push_back(std::make_unique<raw_connection>(panel.port()));
    streams.back()->send(head(panel, "GET /events", "\r\n"));
  }
  ASSERT_TRUE(vesk_test::eventually([&] { return panel.server().hub().streams() == 2; }));
  raw_connection third(panel.port());
  third.send(head(panel, "GET /events", "\r\n"));
  const std::string answer = third.readAll();
  EXPECT_EQ(statusOf(answer), 503) << answer;
  EXPECT_NE(answer.find("close one"), std::string::npos) << answer;
  // A page that goes is counted out at once, and its place is free.
  streams.pop_back();
  EXPECT_TRUE(vesk_test::eventually([&] { return panel.server().hub().streams() == 1; }, 1s));
}

}  // namespace

namespace {

TEST(expect_continue, AClientThatAsksBeforeItsBodyIsToldToGoOn) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  raw_connection c(panel.port());
  const std::string body = R"({"text":"myParam=abc"})";
  c.send(head(panel, "POST /api/request",
              "Expect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(c.readAll(std::chrono::milliseconds(500)), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send(body);
  EXPECT_EQ(statusOf(c.readAll()), 200);
}

}  // namespace
