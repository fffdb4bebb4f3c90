#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access_guard.h"
#include "api_routes.h"
#include "event_hub.h"
#include "plugin_owner.h"
#include "web_server.h"

namespace vesk_host {

// Open connections, in all and by client address. Admitted on the I/O
// thread; released wherever a session's last owner lets it go, which may be
// the plug-in's thread, hence the lock.
class connection_counter {
 public:
  bool admit(const std::string& address, int total, int perAddress);
  void release(const std::string& address);
  int open() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> byAddress_;
  int open_ = 0;
};

// What every connection shares; outlives them all.
struct session_context {
  const web_limits& limits;
  std::chrono::milliseconds ping;
  const access_guard& guard;
  plugin_owner& owner;
  event_hub& hub;
  connection_counter& connections;
};

// One client connection: reads one request at a time through a parser made
// for it, answers in order (pipelined requests wait in a bounded queue), and
// may turn into an event stream, which the hub wakes to send.
class http_session : public std::enable_shared_from_this<http_session> {
 public:
  http_session(boost::asio::ip::tcp::socket socket, session_context& context, std::string address);
  ~http_session();
  http_session(const http_session&) = delete;
  http_session& operator=(const http_session&) = delete;

  void start() { readNext(); }

 private:
  struct answer {
    bool ready = false;
    bool stream = false;
    http_response response;
  };

  void readNext();
  void onRead(boost::system::error_code ec, bool headerOnly);
  void dispatch();
  // Answers status and closes, whatever was asked before.
  void refuse(int status, const std::string& message, unsigned version = 11);
  void queue(http_response response);
  void writeNext();
  void linger();
  void fail();

  void openStream();
  void askState();
  void onState(api_result state);
  void sendEvents(bool ping);
  void armPing();

  boost::asio::ip::tcp::socket socket_;
  session_context& context_;
  std::string address_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::asio::steady_timer readDeadline_;
  boost::asio::steady_timer writeDeadline_;
  boost::asio::steady_timer ping_;
  std::deque<std::shared_ptr<answer>> answers_;
  bool reading_ = false;
  bool timedOut_ = false;
  bool noMoreRequests_ = false;
  bool writing_ = false;
  bool closed_ = false;
  std::array<char, 4096> discard_{};
  std::size_t drained_ = 0;

  // The event stream, once the request for it came.
  std::shared_ptr<event_queue> events_;
  bool streamOpen_ = false;
  bool stateAsked_ = false;
  bool stateEnded_ = false;  // the hub closed: the last chunk is due
  std::optional<std::string> stateText_;
  std::uint64_t sentSeq_ = 0;
  std::vector<shared_event> sending_;
  std::optional<boost::beast::http::response<boost::beast::http::empty_body>> streamHeader_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>>
      streamSerializer_;
};

}  // namespace vesk_host
