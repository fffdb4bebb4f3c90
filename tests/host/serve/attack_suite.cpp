// Attacks on vesk-host serve as a program, each a named case:
//   vesk_serve_attack CASE      (slowloris, header_flood, streams, busy_port,
//                                privileged_port, token_exposure,
//                                pipelined_presses, pipelined_traces,
//                                unread_streams)
// Each prints what it measured and exits 0 when the server held, 1 when not
// (or when what the case needs is missing). The open-file soft limit is raised to
// the hard limit first, as a thousand connections need it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launched_program.h"
#include "raw_connection.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

bool failed = false;

void check(bool ok, const std::string& what) {
  std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) failed = true;
}

// A bound on time or memory. The sanitizers slow the server several times
// over and hold freed memory back on purpose, so there the figure is shown
// but not judged; the build without them judges it.
void checkCost(bool ok, const std::string& what) {
#if VESK_SANITIZED
  std::printf("  %s %s (not judged in a sanitizer build)\n", ok ? "ok  " : "over", what.c_str());
#else
  check(ok, what);
#endif
}

// One decimal is all a reader needs of these numbers.
std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// vesk-host serve on Quenlor, run by prefix when one is given, with
// environment set on top of ours.
class server_process : public vesk_test::launched_program {
 public:
  explicit server_process(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {},
                          const std::vector<std::string>& prefix = {})
      : launched_program(how(arguments, environment, prefix)) {}
  // The port it printed; 0 when it printed none in time.
  int port() { return vesk_test::servedAddress(*this).port; }

 private:
  static vesk_test::launch how(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::vector<std::string>& prefix) {
    vesk_test::launch l;
    l.argv = prefix;
    for (const char* word : {VESK_HOST, "serve", QUENLOR, "-p", PANEL_DIR}) l.argv.push_back(word);
    l.argv.insert(l.argv.end(), arguments.begin(), arguments.end());
    l.environment = environment;
    return l;
  }
};

const std::string token = "attack0123456789abcdef0123456789";

std::string request(int port, const std::string& line, const std::string& more = "") {
  return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + token + "\r\n" + more + "\r\n";
}

// A valid request on a connection of its own, now and then, while an attack
// runs: the longest any of them took, from connect to the whole answer.
class prober {
 public:
  explicit prober(int port) : port_(port) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto start = clock_type::now();
        vesk_test::raw_connection c(port_);
        c.send(request(port_, "GET /api/timers", "Connection: close\r\n"));
        const std::string answer = c.readAll(5s);
        const double took = ms(clock_type::now() - start);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          times_.push_back(took);
          if (vesk_test::statusOf(answer) != 200) ++bad_;
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~prober() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double worst() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return times_.empty() ? 1e9 : *std::max_element(times_.begin(), times_.end());
  }
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return times_.size();
  }
  int bad() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bad_;
  }

 private:
  int port_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> times_;
  int bad_ = 0;
  std::thread thread_;
};

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void reportProbe(prober& probe, const char* during) {
  probe.finish();
  check(probe.bad() == 0, std::to_string(probe.count()) + " valid requests during " + during +
                              ": " + std::to_string(probe.bad()) + " not answered 200");
  checkCost(probe.worst() < 100,
            "the slowest of them answered in " + num(probe.worst()) + " ms (at most 100)");
}

void reportRss(double start, double peak) {
  checkCost(peak - start < 20, "RSS " + num(start) + " MB at start, at most " + num(peak) +
                                   " MB during: +" + num(peak - start) + " MB (at most +20)");
}

// 1,000 connections each send a request one header line a second.
void slowloris() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  const double rssStart = serve.rssMb();
  double peak = rssStart;
  std::vector<int> fds;
  for (int i = 0; i < 1000; ++i) {
    const int fd = connectTo(port);
    if (fd < 0) break;
    const std::string start = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  check(fds.size() == 1000, std::to_string(fds.size()) + " slow connections open");
  prober probe(port);
  const auto begun = clock_type::now();
  std::vector<bool> closed(fds.size(), false);
  std::size_t closedCount = 0;
  double lastClose = 0;
  while (clock_type::now() - begun < 13s && closedCount < fds.size()) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (closed[i]) continue;
      static const std::string line = "X-Slow: 1\r\n";
      pollfd p{fds[i], POLLIN, 0};
      bool gone = ::poll(&p, 1, 0) > 0;
      if (!gone) gone = ::send(fds[i], line.data(), line.size(), MSG_NOSIGNAL) < 0;
      if (gone) {
        closed[i] = true;
        ++closedCount;
        lastClose = ms(clock_type::now() - begun);
      }
    }
    peak = std::max(peak, serve.rssMb());
    std::this_thread::sleep_for(1s);
  }
  reportProbe(probe, "the slow connections");
  reportRss(rssStart, peak);
  check(closedCount == fds.size(), std::to_string(closedCount) +
                                       " of them cut by the server's request deadline, the last " +
                                       num(lastClose / 1000) + " s in");
  for (const int fd : fds) ::close(fd);
}

// Header lines of 8 KB, 100,000 a connection, from four connections at a
// time, for five seconds.
void headerFlood() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  const double rssStart = serve.rssMb();
  std::atomic<double> peak{rssStart};
  prober probe(port);
  std::atomic<int> connections{0}, refused431{0};
  std::atomic<long> mostTaken{0};
  const auto begun = clock_type::now();
  std::vector<std::thread> flooders;
  for (int t = 0; t < 4; ++t)
    flooders.emplace_back([&] {
      const std::string line = "X-Flood: " + std::string(8 * 1024 - 11, 'f') + "\r\n";
      while (clock_type::now() - begun < 5s) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        ++connections;
        std::string start =
            "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        long taken = 0;
        std::string answer;
        for (int i = 0; i < 100000; ++i) {
          const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
          if (sent <= 0) break;
          taken += sent;
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 0) > 0) {
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            answer.append(chunk, static_cast<std::size_t>(got));
          }
        }
        if (vesk_test::statusOf(answer) == 431) ++refused431;
        long seen = mostTaken;
        while (taken > seen && !mostTaken.compare_exchange_weak(seen, taken)) {
        }
        ::close(fd);
      }
    });
  while (clock_type::now() - begun < 5s) {
    double seen = peak;
    const double now = serve.rssMb();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(100ms);
  }
  for (auto& f : flooders) f.join();
  reportProbe(probe, "the flood");
  reportRss(rssStart, peak);
  check(refused431 > 0, std::to_string(connections.load()) + " flooding connections, " +
                            std::to_string(refused431.load()) +
                            " seen refused with 431; the most one got in before it was cut: " +
                            std::to_string(mostTaken.load() / 1024) + " KiB of 800,000");
  // What send() took includes what the kernel's socket buffers hold.
  check(mostTaken < 8 * 1024 * 1024, "each cut off within 8 MiB, 1% of its flood");
}

// 1,000 event streams at once: every one gets every change, and the API
// still answers at once.
void streams() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  const double rssStart = serve.rssMb();
  struct page {
    int fd;
    std::string buffer;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };
  std::vector<page> pages;
  for (int i = 0; i < 1000; ++i) {
    const int fd = connectTo(port);
    if (fd < 0) break;
    const std::string r = request(port, "GET /events");
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    pages.push_back({fd, {}});
  }
  check(pages.size() == 1000, std::to_string(pages.size()) + " streams opened");
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::thread reader([&] {
    std::vector<pollfd> polls;
    for (const auto& p : pages) polls.push_back({p.fd, POLLIN, 0});
    char chunk[65536];
    while (!stop) {
      if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        const ssize_t got = ::recv(polls[i].fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
          polls[i].fd = -1;
          continue;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        page& p = pages[i];
        p.buffer.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t at; (at = p.buffer.find("id: ")) != std::string::npos;) {
          const std::size_t end = p.buffer.find('\n', at);
          if (end == std::string::npos) {
            p.buffer.erase(0, at);
            break;
          }
          const std::uint64_t id = std::stoull(p.buffer.substr(at + 4, end - at - 4));
          if (!p.first) p.first = id;
          p.last = std::max(p.last, id);
          p.buffer.erase(0, end);
        }
        if (p.buffer.size() > 4) p.buffer.erase(0, p.buffer.size() - 4);
      }
    }
  });
  const auto allAt = [&](std::uint64_t seq) {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::all_of(pages.begin(), pages.end(), [seq](const page& p) { return p.last >= seq; });
  };
  const auto opened = clock_type::now();
  while (!allAt(1) && clock_type::now() - opened < 20s) std::this_thread::sleep_for(10ms);
  check(allAt(1), "every stream got the whole state first, in " +
                      num(ms(clock_type::now() - opened)) + " ms");

  prober probe(port);
  double slowestPress = 0;
  for (int i = 0; i < 20; ++i) {
    vesk_test::raw_connection c(port);
    const std::string body = i % 2 ? R"({"control":"Cancel"})" : R"({"control":"CCU_4"})";
    const auto start = clock_type::now();
    c.send(request(port, "POST /api/press",
                   "Connection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n") +
           body);
    const std::string answer = c.readAll(5s);
    slowestPress = std::max(slowestPress, ms(clock_type::now() - start));
    if (vesk_test::statusOf(answer) != 200)
      check(false, "a press failed: " + answer.substr(0, 200));
    std::this_thread::sleep_for(50ms);
  }
  // The latest seq, as a page that opens now is told it.
  std::uint64_t latest = 0;
  {
    vesk_test::raw_connection late(port);
    late.send(request(port, "GET /events"));
    // The whole state comes first, as one event.
    const std::string text = late.readUntil("\n\n");
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(id: (\d+)\n)"))) latest = std::stoull(m[1]);
  }
  const auto pressed = clock_type::now();
  while (!allAt(latest) && clock_type::now() - pressed < 10s) std::this_thread::sleep_for(10ms);
  const double rss = serve.rssMb();
  reportProbe(probe, "1,000 streams and 20 presses");
  checkCost(slowestPress < 100, "the slowest press answered in " + num(slowestPress) + " ms");
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto behind = std::count_if(pages.begin(), pages.end(),
                                      [latest](const page& p) { return p.last < latest; });
    check(latest > 1 && behind == 0, "all 1,000 streams reached event " + std::to_string(latest) +
                                         " (" + std::to_string(behind) + " behind)");
  }
  reportRss(rssStart, rss);
  stop = true;
  reader.join();
  for (auto& p : pages) ::close(p.fd);
}

// The kernel's memory for the TCP sockets with port at one end, in MB: what
// it charges them (queued to send, received, and held in reserve), read
// from the sockets themselves, so that other users of the machine do not
// count. The server's ends and the clients' apart.
struct tcp_memory {
  double server = 0;
  double clients = 0;
  int sockets = 0;
};

tcp_memory tcpMemory(int port) {
  tcp_memory total;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return total;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  ask.request.idiag_ext = 1 << (INET_DIAG_SKMEMINFO - 1);
  if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    ::close(fd);
    return total;
  }
  std::vector<char> buffer(1 << 16);
  for (bool done = false; !done;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      const bool server = ntohs(m->id.idiag_sport) == port;
      if (!server && ntohs(m->id.idiag_dport) != port) continue;
      int attributes = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (auto* a = reinterpret_cast<const rtattr*>(m + 1); RTA_OK(a, attributes);
           a = RTA_NEXT(a, attributes)) {
        if (a->rta_type != INET_DIAG_SKMEMINFO) continue;
        const auto* info = static_cast<const std::uint32_t*>(RTA_DATA(a));
        const double bytes = double(info[SK_MEMINFO_RMEM_ALLOC]) +
                             double(info[SK_MEMINFO_WMEM_QUEUED]) +
                             double(info[SK_MEMINFO_FWD_ALLOC]);
        (server ? total.server : total.clients) += bytes / (1024.0 * 1024.0);
        ++total.sockets;
      }
    }
  }
  ::close(fd);
  return total;
}

// The whole machine's TCP memory in MB, as /proc/net/sockstat counts it:
// shown beside the server's own, not judged, since others share it.
double machineTcpMb() {
  std::ifstream in("/proc/net/sockstat");
  for (std::string word; in >> word;)
    if (word == "mem") {
      double pages = 0;
      in >> pages;
      return pages * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
  return 0;
}

// The most the server cost while an attack ran: its RSS and its sockets'.
class cost_watch {
 public:
  cost_watch(server_process& serve, int port) : serve_(serve), port_(port) {
    rssStart_ = serve.rssMb();
    machineStart_ = machineTcpMb();
  }
  void look() {
    rss_ = std::max(rss_, serve_.rssMb());
    const tcp_memory now = tcpMemory(port_);
    if (now.server > server_.server) server_ = now;
    clients_ = std::max(clients_, now.clients);
    machine_ = std::max(machine_, machineTcpMb());
  }
  void watchFor(std::chrono::milliseconds span) {
    for (const auto end = clock_type::now() + span; clock_type::now() < end;) {
      look();
      std::this_thread::sleep_for(100ms);
    }
  }
  void report() {
    checkCost(rss_ - rssStart_ <= 64, "RSS " + num(rssStart_) + " MB at start, at most " +
                                          num(rss_) + " MB during: +" + num(rss_ - rssStart_) +
                                          " MB (at most +64)");
    checkCost(server_.server <= 64, "the server's sockets held at most " + num(server_.server) +
                                        " MB of kernel memory (at most 64); the clients' " +
                                        num(clients_) + " MB; the machine's TCP memory rose by " +
                                        num(std::max(0.0, machine_ - machineStart_)) +
                                        " MB, others' included");
  }

 private:
  server_process& serve_;
  int port_;
  double rssStart_ = 0, rss_ = 0, machineStart_ = 0, machine_ = 0, clients_ = 0;
  tcp_memory server_;
};

// Connections that each send what they are given as fast as the server
// takes it and read nothing; one the server closes is opened again, so that
// there are always `count`.
class pipeliner {
 public:
  pipeliner(int port, std::size_t count, std::string bytes)
      : port_(port), bytes_(std::move(bytes)), fds_(count, -1), sent_(count, 0) {}
  ~pipeliner() {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  // Pushes for span; the connections stay open after.
  void pushFor(std::chrono::milliseconds span, cost_watch& watch) {
    auto nextLook = clock_type::now();
    for (const auto end = clock_type::now() + span; clock_type::now() < end;) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0) {
          fds_[i] = connectTo(port_);
          if (fds_[i] < 0) continue;
          ::fcntl(fds_[i], F_SETFL, O_NONBLOCK);
          sent_[i] = 0;
          ++opened_;
        }
        if (sent_[i] >= bytes_.size()) continue;
        const ssize_t n =
            ::send(fds_[i], bytes_.data() + sent_[i], bytes_.size() - sent_[i], MSG_NOSIGNAL);
        if (n > 0) sent_[i] += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          ::close(fds_[i]);
          fds_[i] = -1;
        }
      }
      if (clock_type::now() >= nextLook) {
        watch.look();
        nextLook = clock_type::now() + 100ms;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  int opened() const { return opened_; }

 private:
  int port_;
  std::string bytes_;
  std::vector<int> fds_;
  std::vector<std::size_t> sent_;
  int opened_ = 0;
};

std::string pressRequest(int port, const std::string& body) {
  return request(port, "POST /api/press",
                 "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n") +
         body;
}

// 200 connections each send 16 pipelined presses of a 250,000-byte id and
// read nothing, for five seconds.
void pipelinedPresses() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  const std::string press =
      pressRequest(port, R"({"control":")" + std::string(250000, 'p') + R"("})");
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += press;
  cost_watch watch(serve, port);
  prober probe(port);
  pipeliner attack(port, 200, sixteen);
  attack.pushFor(5s, watch);
  reportProbe(probe, "the pipelined presses");
  watch.report();
  check(attack.opened() >= 200,
        std::to_string(attack.opened()) + " connections opened to keep 200 pipelining");
}

// The trace filled to its bound, then 20 connections each pipeline 16
// requests for all of it and read nothing, for five seconds.
void pipelinedTraces() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  // A refused press of a long id is a long trace line, as long as a line may be.
  const std::string press =
      pressRequest(port, R"({"control":")" + std::string(20000, 't') + R"("})");
  for (int i = 0; i < 400; ++i) {
    vesk_test::raw_connection c(port);
    c.send(press);
    c.readUntil("\r\n\r\n");
  }
  std::size_t traceBytes = 0;
  {
    vesk_test::raw_connection c(port);
    c.send(request(port, "GET /api/trace?from=0", "Connection: close\r\n"));
    traceBytes = c.readAll(10s).size();
  }
  check(traceBytes > 3'000'000, "the whole trace is " + num(traceBytes / 1e6) + " MB an answer");
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += request(port, "GET /api/trace?from=0");
  cost_watch watch(serve, port);
  prober probe(port);
  pipeliner attack(port, 20, sixteen);
  attack.pushFor(5s, watch);
  reportProbe(probe, "the pipelined traces");
  watch.report();
}

// 1,000 event streams that never read while the panel changes, and changes
// by a lot, for eight seconds: they are dropped, not kept.
void unreadStreams() {
  server_process serve({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = serve.port();
  if (!port) return check(false, "the server did not start: " + serve.text());
  cost_watch watch(serve, port);
  std::vector<int> fds;
  for (int i = 0; i < 1000; ++i) {
    const int fd = connectTo(port);
    if (fd < 0) break;
    const std::string r = request(port, "GET /events");
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  check(fds.size() == 1000, std::to_string(fds.size()) + " streams opened");
  // The state each is sent first is the owner's to make, a thousand times;
  // what is timed is what comes after.
  watch.watchFor(3s);
  prober probe(port);
  // Long trace lines make every stream fall behind fast: each change comes
  // with a refused press of a long id, whose lines are as long as a trace
  // line may be, so that even a server slowed by the sanitizers outruns a
  // page that reads nothing.
  const std::string longPress =
      pressRequest(port, R"({"control":")" + std::string(100000, 's') + R"("})");
  const auto begun = clock_type::now();
  for (int i = 0; clock_type::now() - begun < 8s; ++i) {
    const std::string body = i % 2 ? R"({"control":"Cancel"})" : R"({"control":"CCU_4"})";
    for (const std::string& press : {pressRequest(port, body), longPress}) {
      vesk_test::raw_connection c(port);
      c.send(press);
      c.readUntil("\r\n\r\n");
    }
    watch.look();
    std::this_thread::sleep_for(20ms);
  }
  reportProbe(probe, "1,000 unread streams");
  watch.report();
  // Dropped with a reset: the socket says so without a byte being read.
  // Reading SO_ERROR clears it, so a reset seen once is remembered.
  std::vector<bool> reset(fds.size(), false);
  int dropped = 0;
  const auto waitedFrom = clock_type::now();
  while (true) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (reset[i]) continue;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == ECONNRESET) {
        reset[i] = true;
        ++dropped;
      }
    }
    if (dropped > 900 || clock_type::now() - waitedFrom > 30s) break;
    // A server slowed by the sanitizers makes less in the eight seconds:
    // more long lines, until they are that far behind.
    vesk_test::raw_connection c(port);
    c.send(longPress);
    c.readUntil("\r\n\r\n");
  }
  check(dropped > 900, std::to_string(dropped) + " of them dropped by the server");
  for (const int fd : fds) ::close(fd);
}

void busyPort() {
  server_process first({"--port", "0"});
  const int port = first.port();
  if (!port) return check(false, "the first server did not start: " + first.text());
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--port", std::to_string(port)},
        std::vector<std::string>{"--port", std::to_string(port), "--bind", "0.0.0.0",
                                 "--allow-remote"}}) {
    server_process second(how);
    const int status = second.exitStatus();
    const bool named =
        second.text().find("port " + std::to_string(port) + " is in use") != std::string::npos;
    check(status == 2 && named, "a second server on port " + std::to_string(port) +
                                    (how.size() > 2 ? " (on 0.0.0.0)" : "") + " exits " +
                                    std::to_string(status) +
                                    (named ? ", naming the port" : ": " + second.text()));
  }
}

void privilegedPort() {
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    // Root may bind it; an unprivileged user is what is tried.
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      check(false, "root, and no /usr/bin/setpriv to drop its privileges: install util-linux");
      return;
    }
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  server_process serve({"--port", "1"}, {}, prefix);
  const int status = serve.exitStatus();
  const bool named = serve.text().find("binding port 1 needs privileges") != std::string::npos;
  check(status == 2 && named, "port 1 without privileges exits " + std::to_string(status) +
                                  (named ? ", saying why and what to do" : ": " + serve.text()));
}

// What another user could read of every process: none holds the token.
bool tokenInAnyCommandLine(const std::string& secret) {
  DIR* proc = ::opendir("/proc");
  bool found = false;
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(secret) != std::string::npos) found = true;
  }
  if (proc) ::closedir(proc);
  return found;
}

void tokenExposure() {
  const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/vesk-attack-token-" + std::to_string(::getpid());
  const std::string fromFile = "fromfile0123456789abcdef01234567";
  std::ofstream(file) << fromFile << "\n";
  server_process byFile({"--port", "0", "--token-file", file});
  server_process byEnvironment({"--port", "0"}, {{"VESK_TOKEN", token}});
  const int port = byEnvironment.port();
  if (!port || !byFile.port()) {
    std::remove(file.c_str());
    return check(false, "a server did not start: " + byFile.text() + byEnvironment.text());
  }
  check(!tokenInAnyCommandLine(token) && !tokenInAnyCommandLine(fromFile),
        "neither token is in any /proc/*/cmdline");
  std::remove(file.c_str());
  int cookies = 0;
  int answers = 0;
  for (const std::string& r :
       {request(port, "GET /"), request(port, "GET /page.js"), request(port, "GET /page.css"),
        request(port, "GET /api/state"), request(port, "GET /api/panels/1/style.css"),
        std::string("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\n\r\n"),
        request(port, "GET /events")}) {
    vesk_test::raw_connection c(port);
    c.send(r);
    std::string text = c.readUntil("\r\n\r\n");
    text = text.substr(0, text.find("\r\n\r\n"));
    if (vesk_test::statusOf(text)) ++answers;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (text.find("\r\nset-cookie:") != std::string::npos) ++cookies;
  }
  check(answers == 7 && cookies == 0, std::to_string(answers) +
                                          " answers (page, API, refusal, stream), " +
                                          std::to_string(cookies) + " with a Set-Cookie");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("%s\n", name.c_str());
  if (name == "slowloris")
    slowloris();
  else if (name == "header_flood")
    headerFlood();
  else if (name == "streams")
    streams();
  else if (name == "busy_port")
    busyPort();
  else if (name == "privileged_port")
    privilegedPort();
  else if (name == "token_exposure")
    tokenExposure();
  else if (name == "pipelined_presses")
    pipelinedPresses();
  else if (name == "pipelined_traces")
    pipelinedTraces();
  else if (name == "unread_streams")
    unreadStreams();
  else {
    std::fprintf(stderr,
                 "usage: vesk_serve_attack slowloris|header_flood|streams|busy_port|"
                 "privileged_port|token_exposure|pipelined_presses|pipelined_traces|"
                 "unread_streams\n");
    return 2;
  }
  return failed ? 1 : 0;
}
