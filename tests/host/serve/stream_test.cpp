// The event stream: every open page receives every change, in order.
#include <gtest/gtest.h>

#include <mutex>

#include "event_stream_reader.h"
#include "raw_connection.h"
#include "serve_fixture.h"

namespace {

using nlohmann::json;
using vesk_test::eventually;
using vesk_test::served_panel;

// One page: the events it saw, their ids and whether each was the whole state.
class stream {
 public:
  stream(int port, const std::string& token)
      : reader_(port, token, [this](const vesk_test::stream_event& e) { seen(e); }) {}

  void close() { reader_.close(); }
  bool connected() const { return reader_.connected(); }
  std::vector<std::pair<std::uint64_t, bool>> events() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  json last() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  void seen(const vesk_test::stream_event& e) {
    const json body = json::parse(e.data, nullptr, false);
    if (body.is_discarded()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool full = body.value("full", false);
    events_.emplace_back(body["seq"].get<std::uint64_t>(), full);
    apply(body, full);
  }

  // As the page does: the whole state, with each change applied to it.
  void apply(const json& body, bool full) {
    if (full) {
      last_ = body;
      return;
    }
    for (const auto& [name, value] : body.items())
      if (name != "controls" && name != "trace" && name != "traceFrom") last_[name] = value;
    if (body.contains("controls"))
      for (const auto& c : body["controls"])
        last_["panels"][c["panel"].get<std::size_t>()]["controls"][c["index"].get<std::size_t>()] =
            c["control"];
  }

  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, bool>> events_;
  json last_;
  vesk_test::event_stream_reader reader_;  // last: its thread stops before the rest goes
};

// Every event from the first (the whole state) to the last, none missing.
void expectEveryChange(stream& s, std::uint64_t latest) {
  const auto seen = s.events();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().second) << "the first event is the whole state";
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, seen[i - 1].first + 1) << "a change was skipped";
    EXPECT_FALSE(seen[i].second);
  }
  EXPECT_EQ(seen.back().first, latest);
}

TEST(event_stream, HundredPagesEachReceiveEveryChange) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  std::vector<std::unique_ptr<stream>> pages;
  for (int i = 0; i < 100; ++i)
    pages.push_back(std::make_unique<stream>(panel.port(), panel.server().token()));
  for (auto& p : pages) ASSERT_TRUE(p->connected());
  ASSERT_TRUE(eventually([&] { return panel.server().hub().streams() == 100; }));
  ASSERT_TRUE(eventually([&] {
    for (auto& p : pages)
      if (p->events().empty()) return false;
    return true;
  }));

  for (const char* id : {"CCU_4", "Allocate_A", "Confirm", "CCU_9", "Cancel"})
    ASSERT_EQ(panel.post("/api/press", {{"control", id}}).status, 200) << id;
  const std::uint64_t latest = panel.server().hub().latest();
  ASSERT_TRUE(eventually([&] {
    for (auto& p : pages)
      if (p->events().empty() || p->events().back().first != latest) return false;
    return true;
  })) <<
      [&] {
        std::string seen;
        for (auto& p : pages) {
          seen += "|";
          for (auto& e : p->events()) seen += std::to_string(e.first) + (e.second ? "f " : " ");
        }
        return seen + " latest " + std::to_string(latest);
      }();
  for (auto& p : pages) {
    expectEveryChange(*p, latest);
    const json last = p->last();
    EXPECT_EQ((*vesk_test::findControl(last, "1"))["value"], "0");
    EXPECT_EQ((*vesk_test::findControl(last, "4"))["valueName"], "A");
  }
}

TEST(event_stream, APageThatGoesAwayMidStreamHoldsUpNobody) {
  vesk_host::web_options options;
  options.ping = std::chrono::milliseconds(50);
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  auto leaving = std::make_unique<stream>(panel.port(), panel.server().token());
  stream staying(panel.port(), panel.server().token());
  ASSERT_TRUE(eventually([&] { return !leaving->events().empty() && !staying.events().empty(); }));

  panel.post("/api/press", {{"control", "CCU_4"}});
  leaving.reset();  // gone without a word, between two changes
  panel.post("/api/press", {{"control", "Allocate_C"}});
  panel.post("/api/press", {{"control", "Cancel"}});

  EXPECT_TRUE(eventually([&] { return panel.server().hub().streams() == 1; }))
      << panel.server().hub().streams() << " streams still counted";
  const std::uint64_t latest = panel.server().hub().latest();
  ASSERT_TRUE(eventually([&] { return staying.events().back().first == latest; }));
  expectEveryChange(staying, latest);

  // A page that comes back starts from the whole state.
  stream back(panel.port(), panel.server().token());
  ASSERT_TRUE(eventually([&] { return !back.events().empty(); }));
  EXPECT_TRUE(back.events().front().second);
  EXPECT_EQ((*vesk_test::findControl(back.last(), "Allocate_C"))["enabled"], false);
}

// HTTP/1.0 has no chunks: the events come as they are, and the end of the
// stream is the end of the connection.
TEST(event_stream, OverHttp10ItIsAnsweredInHttp10AndClosedAtTheEnd) {
  served_panel panel;
  ASSERT_TRUE(panel.started()) << panel.error();
  vesk_test::raw_connection c(panel.port());
  c.send("GET /events HTTP/1.0\r\nHost: " + panel.host() + "\r\nAuthorization: Bearer " +
         panel.token() + "\r\n\r\n");
  const std::string start = c.readUntil("\n\n", std::chrono::seconds(5));
  ASSERT_EQ(start.compare(0, 13, "HTTP/1.0 200 "), 0) << start.substr(0, 300);
  const std::size_t body = start.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(start.substr(0, body).find("chunked"), std::string::npos) << start.substr(0, body);
  EXPECT_EQ(start.compare(body + 4, 4, "id: "), 0) << "not the event itself: " << start;

  // What a stopping server does first.
  panel.server().hub().close();
  c.readAll(std::chrono::seconds(5));
  EXPECT_TRUE(c.closed()) << "the stream's end is not told by its close";
}

// A page that stops reading is dropped once it is a set number of bytes
// behind, rather than kept in the server's memory and the kernel's; a page
// that reads goes on.
TEST(event_stream, AStreamFarBehindIsDroppedAndOneThatReadsGoesOn) {
  vesk_host::web_options options;
  options.limits.streamBehind = 64 * 1024;
  served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();
  vesk_test::raw_connection unread(panel.port());
  unread.send("GET /events HTTP/1.1\r\nHost: " + panel.host() + "\r\nAuthorization: Bearer " +
              panel.token() + "\r\n\r\n");
  stream reading(panel.port(), panel.server().token());
  ASSERT_TRUE(eventually([&] { return panel.server().hub().streams() == 2; }));
  ASSERT_TRUE(eventually([&] { return !reading.events().empty(); }));

  // Each refused press of a long id is a long trace line in every page's events.
  const std::string id(4 * 1024, 'z');
  for (int i = 0; i < 400 && panel.server().hub().streams() == 2; ++i)
    ASSERT_EQ(panel.post("/api/press", {{"control", id}}).status, 404);
  EXPECT_TRUE(eventually([&] { return panel.server().hub().streams() == 1; }))
      << "the page that reads nothing is still served";
  const std::uint64_t latest = panel.server().hub().latest();
  ASSERT_TRUE(eventually([&] { return reading.events().back().first == latest; }));
  expectEveryChange(reading, latest);
}

TEST(event_hub, APageFarBehindIsToldSoInsteadOfKeepingEverything) {
  vesk_host::event_hub hub(vesk_host::event_hub::limits{2, 1 << 20});
  int wakes = 0;
  const auto queue = hub.subscribe(10, [&wakes] { ++wakes; });
  ASSERT_TRUE(queue);
  hub.publish(1, "one");
  hub.publish(2, "two");
  EXPECT_EQ(wakes, 1) << "woken when the queue fills, not for every event";
  auto taken = queue->take();
  ASSERT_EQ(taken.events.size(), 2u);
  EXPECT_EQ(*taken.events[1].second, "two");
  EXPECT_FALSE(taken.behind);

  for (std::uint64_t seq = 3; seq <= 6; ++seq) hub.publish(seq, "more");
  taken = queue->take();
  EXPECT_TRUE(taken.behind);
  EXPECT_TRUE(taken.events.empty()) << "nothing kept of a page that fell behind";
  hub.publish(7, "seven");
  taken = queue->take();
  EXPECT_FALSE(taken.behind);
  ASSERT_EQ(taken.events.size(), 1u);
  EXPECT_EQ(taken.events[0].first, 7u);
}

TEST(event_hub, BoundedByBytesAsWellAsCount) {
  vesk_host::event_hub hub(vesk_host::event_hub::limits{100, 10});
  const auto queue = hub.subscribe(10, [] {});
  hub.publish(1, "123456");
  hub.publish(2, "123456");
  EXPECT_TRUE(queue->take().behind);
}

// Pages share one bounded log, each at its own place: the one that keeps
// up is never behind, however far the other falls.
TEST(event_hub, EachPageAtItsOwnPlace) {
  vesk_host::event_hub hub(vesk_host::event_hub::limits{3, 1 << 20});
  const auto fast = hub.subscribe(10, [] {});
  const auto slow = hub.subscribe(10, [] {});
  hub.publish(1, "one");
  EXPECT_EQ(fast->take().events.size(), 1u);
  EXPECT_EQ(slow->take().events.size(), 1u);
  for (std::uint64_t seq = 2; seq <= 9; ++seq) {
    hub.publish(seq, "more");
    const auto taken = fast->take();
    EXPECT_FALSE(taken.behind) << seq;
    ASSERT_EQ(taken.events.size(), 1u) << seq;
    EXPECT_EQ(taken.events[0].first, seq);
  }
  EXPECT_TRUE(slow->behind());
  EXPECT_TRUE(slow->take().behind);
  hub.publish(10, "ten");
  const auto again = slow->take();
  EXPECT_FALSE(again.behind);
  ASSERT_EQ(again.events.size(), 1u);
  EXPECT_EQ(again.events[0].first, 10u);
}

// With a relay, the publisher only hands over: which pages have something
// new, and their wakes, are the relay's.
TEST(event_hub, ThePublisherLeavesThePagesToTheRelay) {
  vesk_host::event_hub hub;
  std::vector<std::function<void()>> handed;
  hub.relayWakes([&handed](std::function<void()> work) { handed.push_back(std::move(work)); });
  int wakes = 0;
  const auto queue = hub.subscribe(10, [&wakes] { ++wakes; });
  hub.publish(1, "one");
  hub.publish(2, "two");
  EXPECT_EQ(wakes, 0) << "woken on the publishing thread";
  ASSERT_FALSE(handed.empty());
  for (std::size_t i = 0; i < handed.size(); ++i) {
    const std::function<void()> work = std::move(handed[i]);
    work();
  }
  EXPECT_EQ(wakes, 1) << "one wake until the page takes";
  EXPECT_EQ(queue->take().events.size(), 2u);
}

// The relay's thread may be gone once the hub is closed (a server that
// failed to start): nothing is handed to it then, nor for a close with no page.
TEST(event_hub, NothingIsHandedOverWhenNoPageWaitsForIt) {
  vesk_host::event_hub hub;
  int handed = 0;
  hub.relayWakes([&handed](const std::function<void()>&) { ++handed; });
  hub.close();
  hub.publish(1, "one");
  EXPECT_EQ(handed, 0);
}

TEST(event_hub, StreamsAreCountedLimitedAndEndedByClose) {
  vesk_host::event_hub hub;
  const auto a = hub.subscribe(2, [] {});
  int woken = 0;
  const auto b = hub.subscribe(2, [&woken] { ++woken; });
  EXPECT_FALSE(hub.subscribe(2, [] {})) << "over the limit";
  EXPECT_EQ(hub.streams(), 2);
  hub.unsubscribe(a);
  EXPECT_EQ(hub.streams(), 1);
  hub.close();
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(b->take().closed);
  EXPECT_FALSE(hub.subscribe(2, [] {})) << "none after close";
}

}  // namespace
