#pragma once

// One page's event stream, read over a socket of its own on a thread of its
// own; the tests and the latency benchmark both read streams through it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vesk_test {

struct stream_event {
  std::string name;  // "message" when the event names none
  std::uint64_t id = 0;
  std::string data;
  std::chrono::steady_clock::time_point at;
};

class event_stream_reader {
 public:
  // onEvent runs on the reader's thread.
  event_stream_reader(int port, const std::string& token,
                      std::function<void(const stream_event&)> onEvent)
      : onEvent_(std::move(onEvent)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
    reader_ = std::thread([this] { read(); });
  }
  // The descriptor is closed only once the reader has stopped using it, so
  // that it can never close a descriptor reused by someone else.
  ~event_stream_reader() {
    close();
    reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  event_stream_reader(const event_stream_reader&) = delete;
  event_stream_reader& operator=(const event_stream_reader&) = delete;

  // Ends the stream as a page that goes away does.
  void close() {
    stopping_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  bool connected() const { return connected_; }
  // The response's status, once its header came; 0 before.
  int status() const { return status_; }
  // True once the server ended the stream.
  bool ended() const { return ended_; }

 private:
  void read() {
    std::string raw;
    char chunk[65536];
    while (!stopping_ && connected_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(got));
      if (!decode(raw)) break;
    }
    ended_ = true;
  }

  // Takes what is whole of the response from raw; false at its end.
  bool decode(std::string& raw) {
    if (!status_) {
      const std::size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      status_ = std::atoi(raw.c_str() + raw.find(' ') + 1);
      raw.erase(0, end + 4);
    }
    for (;;) {
      const std::size_t line = raw.find("\r\n");
      if (line == std::string::npos) return true;
      const std::size_t size = std::stoul(raw.substr(0, line), nullptr, 16);
      if (size == 0) return false;
      if (raw.size() < line + 2 + size + 2) return true;
      text_.append(raw, line + 2, size);
      raw.erase(0, line + 2 + size + 2);
      for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos;) {
        dispatch(text_.substr(0, end + 1));
        text_.erase(0, end + 2);
      }
    }
  }

  void dispatch(const std::string& block) {
    stream_event e;
    e.name = "message";
    e.at = std::chrono::steady_clock::now();
    bool any = false;
    for (std::size_t at = 0, end; (end = block.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = block.substr(at, end - at);
      if (line.compare(0, 4, "id: ") == 0) e.id = std::stoull(line.substr(4));
      if (line.compare(0, 7, "event: ") == 0) e.name = line.substr(7);
      if (line.compare(0, 6, "data: ") == 0) {
        e.data += line.substr(6);
        any = true;
      }
    }
    if (any) onEvent_(e);  // a comment (a ping) is no event
  }

  std::function<void(const stream_event&)> onEvent_;
  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> status_{0};
  std::atomic<bool> ended_{false};
  std::string text_;
  std::thread reader_;
};

}  // namespace vesk_test
