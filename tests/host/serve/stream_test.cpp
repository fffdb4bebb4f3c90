// The event stream: every open page receives every change, in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "serve_fixture.h"

namespace {

using nlohmann::json;
using vesk_test::eventually;
using vesk_test::served_panel;

// One page's event stream, read on a thread of its own.
class stream {
 public:
  stream(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    connected_ = connected_ && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                                   static_cast<ssize_t>(request.size());
    reader_ = std::thread([this] { read(); });
  }
  ~stream() {
    close();
    reader_.join();
  }

  void close() {
    closing_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  bool connected() const { return connected_; }
  // The events seen: their ids and whether each was the whole state.
  std::vector<std::pair<std::uint64_t, bool>> events() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  json last() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  void read() {
    std::string buffer;
    char chunk[65536];
    while (!closing_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      // Chunked encoding puts size lines between the events; each event's
      // data line is whole within one chunk, as the server writes it so.
      for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
        const std::string event = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        const std::size_t data = event.find("data: ");
        if (data == std::string::npos) continue;
        const json body = json::parse(event.substr(data + 6), nullptr, false);
        if (body.is_discarded()) continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        const bool full = body.value("full", false);
        events_.emplace_back(body["seq"].get<std::uint64_t>(), full);
        apply(body, full);
      }
    }
    ::close(fd_);
    fd_ = -1;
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

  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, bool>> events_;
  json last_;
  std::thread reader_;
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
    ASSERT_EQ(panel.post("/api/press", {{"control", id}})->status, 200) << id;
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

TEST(event_hub, APageFarBehindIsToldSoAndKeepsNoWholeState) {
  vesk_host::event_hub hub(2);
  for (std::uint64_t i = 1; i <= 5; ++i) hub.publish(i, "change " + std::to_string(i));
  using wait = vesk_host::event_hub::wait;
  std::uint64_t seq = 1;
  std::string text;
  EXPECT_EQ(hub.next(seq, text, std::chrono::milliseconds(0)), wait::behind);
  seq = 4;
  ASSERT_EQ(hub.next(seq, text, std::chrono::milliseconds(0)), wait::event);
  EXPECT_EQ(text, "change 5");
  EXPECT_EQ(seq, 5u);
  EXPECT_EQ(hub.next(seq, text, std::chrono::milliseconds(10)), wait::timeout);
  hub.close();
  EXPECT_EQ(hub.next(seq, text, std::chrono::seconds(5)), wait::closed);
}

}  // namespace
