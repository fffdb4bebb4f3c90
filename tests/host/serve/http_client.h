/*
 * Sends one request at a time to a server on the loopback address and turns what comes back into
 * an http_reply. Get and Post both go through send, which connects if no socket is open, writes
 * the request and feeds the received bytes to the parser until the answer is complete, the time is
 * up or the connection ends. The socket outlives a call only with keep-alive on and after a
 * complete answer that allows it. A client has one socket and no lock, so calls on the same object
 * must not overlap.
 */
#pragma once

// A small HTTP/1.1 client for the tests and the benchmark: requests written
// and answers read by Beast's message types and parser, over a socket read
// with a timeout, so that a server that never answers fails a test instead
// of hanging it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace vesk_test {

// Orders header names without regard to case, so a lookup of "content-type" finds "Content-Type".
// Names that differ only in case compare false both ways, which the map takes as equal.
struct no_case {
  bool operator()(const std::string& a, const std::string& b) const {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      // The cast matters: tolower is undefined for negative values, which a plain char above 127
      // can be.
      const int x = std::tolower(static_cast<unsigned char>(a[i]));
      const int y = std::tolower(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y;
    }
    // One name is a prefix of the other here, or they are equal; the shorter sorts first.
    return a.size() < b.size();
  }
};

using http_headers = std::multimap<std::string, std::string, no_case>;

// An answer, or status 0 and why none came: reading it is always defined.
struct http_reply {
  int status = 0;
  std::string body;
  http_headers headers;
  std::string error;

  // True for any complete answer, a 404 or 503 included; it does not mean success.
  explicit operator bool() const { return status != 0; }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  // Gives the first value if the header came more than once. A missing header and an empty one
  // both give an empty string; has_header tells them apart.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class http_client {
 public:
  http_client(std::string host, int port) : host_(std::move(host)), port_(port) {}
  ~http_client() { disconnect(); }
  http_client(http_client&& other) noexcept
      : host_(std::move(other.host_)),
        port_(other.port_),
        defaults_(std::move(other.defaults_)),
        keepAlive_(other.keepAlive_),
        timeout_(other.timeout_),
        fd_(other.fd_) {
    // The socket now belongs to the new object; without this both destructors would close it.
    other.fd_ = -1;
  }
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  void set_default_headers(http_headers headers) { defaults_ = std::move(headers); }
  // Keeps one connection for every request, as a browser does.
  void set_keep_alive(bool on) { keepAlive_ = on; }
  // Bounds the wait for the whole answer, counted from the end of sending, not each single read.
  void set_read_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  http_reply Get(const std::string& path, const http_headers& headers = {}) {
    return send(boost::beast::http::verb::get, path, headers, "", "");
  }
  http_reply Post(const std::string& path, const std::string& body, const std::string& type) {
    return send(boost::beast::http::verb::post, path, {}, body, type);
  }
  http_reply Post(const std::string& path, const http_headers& headers, const std::string& body,
                  const std::string& type) {
    return send(boost::beast::http::verb::post, path, headers, body, type);
  }

 private:
  http_reply send(boost::beast::http::verb method, const std::string& path,
                  const http_headers& headers, const std::string& body, const std::string& type) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request{method, path, 11};
    request.set(http::field::host, host_ + ":" + std::to_string(port_));
    // A header given for this call replaces the default of the same name. Host is set before both,
    // so either can override it.
    for (const auto& [name, value] : defaults_)
      if (!headers.count(name)) request.set(name, value);
    for (const auto& [name, value] : headers) request.set(name, value);
    if (method == http::verb::post) {
      // Set after the headers, so the type argument wins over a Content-Type among them.
      request.set(http::field::content_type, type);
      request.body() = body;
    }
    request.keep_alive(keepAlive_);
    // Derives Content-Length from the body, so it must follow the body's assignment.
    request.prepare_payload();
    std::ostringstream text;
    text << request;

    http_reply reply;
    if (fd_ < 0 && !connect()) {
      reply.error = "cannot connect";
      return reply;
    }
    const std::string bytes = text.str();
    for (std::size_t sent = 0; sent < bytes.size();) {
      // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
      // connection into an error instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      // The server may answer and close before taking it all (a refusal).
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    http::response_parser<http::string_body> parser;
    // Lifts the parser's default limit, so that a large answer is read whole.
    parser.body_limit(boost::none);
    // Lets one put go on from the header into the body; otherwise the parser stops after the
    // header.
    parser.eager(true);
    std::string pending;
    char chunk[65536];
    // One deadline for all reads: at the default 10 seconds, a server sending a byte each second
    // still fails at 10.
    const auto end = std::chrono::steady_clock::now() + timeout_;
    while (!parser.is_done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd p{fd_, POLLIN, 0};
      // The check of left comes first, because poll takes a negative time as no limit at all.
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        reply.error = "no answer in time";
        break;
      }
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      boost::system::error_code ec;
      if (got <= 0) {
        // An answer without a length ends at the close; no answer is no answer.
        if (parser.got_some()) parser.put_eof(ec);
        if (ec || !parser.is_done()) reply.error = "the connection closed before the answer";
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(got));
      while (!pending.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
        if (ec == http::error::need_more) break;
        if (ec) {
          reply.error = ec.message();
          break;
        }
        pending.erase(0, used);
      }
      if (!reply.error.empty()) break;
    }
    // An answer cut short leaves status 0: with 40 of 100 announced bytes only the error is set,
    // even though the header had arrived.
    if (parser.is_done()) {
      const auto& response = parser.get();
      reply.status = static_cast<int>(response.result_int());
      reply.body = response.body();
      for (const auto& field : response.base())
        reply.headers.emplace(std::string(field.name_string().data(), field.name_string().size()),
                              std::string(field.value().data(), field.value().size()));
    }
    // After a failure the rest of the old answer could still arrive, and the next request would
    // read it as its own, so the socket is dropped.
    if (!keepAlive_ || !parser.is_done() || !parser.get().keep_alive()) disconnect();
    return reply;
  }

  // Connects to the loopback address whatever host_ says; host_ only goes into the Host header. On
  // failure fd_ is -1 again, so the next send tries anew.
  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      disconnect();
      return false;
    }
    // Sends small requests at once instead of holding them back to be joined with later ones,
    // which would distort measured times.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
  }
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second call harmless: the number may by then belong to another open file.
    fd_ = -1;
  }

  std::string host_;
  int port_;
  http_headers defaults_;
  bool keepAlive_ = false;
  std::chrono::milliseconds timeout_{10000};
  int fd_ = -1;
};

}  // namespace vesk_test
