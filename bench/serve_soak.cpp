// vesk-host serve over time: presses at a steady rate through one kept-alive
// connection while pages read their event streams, the server's resident
// memory sampled as it goes.
//   serve_soak [--seconds N] [--rate PRESSES_PER_S] [--pages N] [--sample S]
// Exits 1 when RSS after the warm-up (the first fifth) rose more than 10%
// above where the warm-up left it, or a press failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "event_stream_reader.h"
#include "launched_program.h"
#include "raw_connection.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Finds the VmRSS line, whose figure the kernel gives in kB, so 51200 there comes back as 50.0;
// std::stod skips the blanks before the number and stops at the unit. Returns 0 when the file
// cannot be opened or has no such line, as once the process is gone.
double rssMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Sends one request and reads its whole answer on a kept-alive socket; the
// status, 0 when none came.
int call(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return 0;
  std::string text;
  char chunk[65536];
  // npos stands for a head not yet complete; after that, need is the length of the whole answer.
  std::size_t need = std::string::npos;
  while (need == std::string::npos || text.size() < need) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return 0;
    text.append(chunk, static_cast<std::size_t>(got));
    // Searched over all the text so far, since the blank line that ends the head may be split
    // between two reads.
    const std::size_t end = text.find("\r\n\r\n");
    if (need == std::string::npos && end != std::string::npos) {
      std::smatch m;
      const std::string head = text.substr(0, end);
      // Header names may come in any case. An answer without a length counts as none, as its end
      // could not be told on a connection that stays open.
      if (!std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase)))
        return 0;
      // Head, blank line and body: a head of 120 bytes with a 15-byte body needs 120 + 4 + 15 =
      // 139. Reading up to there leaves the next answer to start at its own first byte.
      need = end + 4 + std::stoul(m[1]);
    }
  }
  return vesk_test::statusOf(text);
}

}  // namespace

// One thread both presses and samples, so a sample is taken between two presses, never during one.
int main(int argc, char** argv) {
  int seconds = 300;
  int rate = 50;
  int pageCount = 5;
  int sample = 10;
  // Options are read as name and value pairs; an unknown name is skipped with its value, and a
  // last name without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--seconds")
      seconds = value;
    else if (name == "--rate")
      rate = value;
    else if (name == "--pages")
      pageCount = value;
    else if (name == "--sample")
      sample = value;
  }
  // atoi gives 0 for text that is no number, which is refused here except for pages, where 0 is a
  // run without readers. A rate of 0 would divide by zero below.
  if (seconds <= 0 || rate <= 0 || pageCount < 0 || sample <= 0) {
    std::fprintf(stderr, "usage: serve_soak [--seconds N] [--rate N] [--pages N] [--sample S]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string token = "soak0123456789abcdef0123456789ab";
  // The server prints every trace line: all of it is read, the start kept.
  vesk_test::launch how;
  how.argv = {VESK_HOST, "serve", QUENLOR, "-p", PANEL_DIR, "--port", "0"};
  how.environment = {{"VESK_TOKEN", token}};
  how.keep = 65536;
  vesk_test::launched_program serve(how);
  const pid_t pid = serve.pid();
  const int port = vesk_test::servedAddress(serve).port;
  // Stays 1 when the server gives no port.
  int result = 1;
  if (port) {
    // Declared before the pages, so it outlives the readers whose callbacks count into it.
    std::atomic<long> events{0};
    std::vector<std::unique_ptr<vesk_test::event_stream_reader>> pages;
    for (int i = 0; i < pageCount; ++i)
      pages.push_back(std::make_unique<vesk_test::event_stream_reader>(
          port, token, [&events](const vesk_test::stream_event&) { ++events; }));
    std::printf("serve_soak: %d s at %d presses/s with %d pages open, RSS every %d s\n", seconds,
                rate, pageCount, sample);
    std::printf("%8s %10s %10s %12s\n", "time s", "RSS MB", "presses", "events seen");
    const auto begun = clock_type::now();
    const auto interval = std::chrono::microseconds(1000000 / rate);
    auto next = begun;
    // Due at once, so the first pass takes a sample and samples is never empty below.
    auto nextSample = begun;
    long pressed = 0;
    int failedPresses = 0;
    std::vector<std::pair<double, double>> samples;
    int fd = -1;  // kept alive; a fresh one when it drops
    while (clock_type::now() - begun < std::chrono::seconds(seconds)) {
      if (clock_type::now() >= nextSample) {
        const double t = std::chrono::duration<double>(clock_type::now() - begun).count();
        samples.emplace_back(t, rssMb(pid));
        std::printf("%8.0f %10.1f %10ld %12ld\n", t, samples.back().second, pressed, events.load());
        std::fflush(stdout);
        nextSample += std::chrono::seconds(sample);
      }
      // Even counts press CCU_4 and odd ones Cancel; a failed press moves the count on too.
      const std::string body = pressed % 2 ? R"({"control":"Cancel"})" : R"({"control":"CCU_4"})";
      const std::string request =
          "POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nAuthorization: Bearer " + token +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      }
      if (call(fd, request) != 200) {
        ++failedPresses;
        ::close(fd);
        // Makes the next press connect afresh, and keeps the close after the loop from closing
        // this descriptor twice.
        fd = -1;
      }
      ++pressed;
      // Counted from the start, not from now: at 50 a second, press n is due at n * 20 ms, and
      // after a slow press the next ones go out without a sleep until the schedule is caught up.
      next += interval;
      std::this_thread::sleep_until(next);
    }
    if (fd >= 0) ::close(fd);
    const double t = std::chrono::duration<double>(clock_type::now() - begun).count();
    // Taken after the full time has passed, so at least one sample falls after the warm-up.
    samples.emplace_back(t, rssMb(pid));
    std::printf("%8.0f %10.1f %10ld %12ld\n", t, samples.back().second, pressed, events.load());
    // Warm-up: the first fifth; flat is within 10% of where it ended.
    double base = samples.front().second;
    double highest = 0;
    for (const auto& [when, rss] : samples) {
      if (when <= seconds / 5.0)
        base = rss;
      else
        highest = std::max(highest, rss);
    }
    // A base of 50 MB allows a highest sample of 55 MB.
    const bool flat = highest <= base * 1.10;
    std::printf(
        "RSS after the warm-up: %.1f MB, at most %.1f MB later (%+.1f%%, at most +10%%); "
        "%d of %ld presses failed\n",
        base, highest, base > 0 ? 100.0 * (highest - base) / base : 0.0, failedPresses, pressed);
    result = flat && failedPresses == 0 ? 0 : 1;
  } else {
    std::fprintf(stderr, "serve_soak: the server printed no address:\n%s\n", serve.text().c_str());
  }
  ::kill(pid, SIGINT);
  serve.exitStatus();
  return result;
}
