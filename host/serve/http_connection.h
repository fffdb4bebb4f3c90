#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "api_routes.h"
#include "byte_budget.h"
#include "connection_context.h"
#include "deadline.h"

namespace vesk_host {

class event_stream;

// One client connection: reads one request at a time through a parser made
// for it, and answers in order. Requests read ahead of their answers are
// bounded in count and in bytes, and go to the owner one at a time; what a
// connection holds counts against the server's byte budget too. A request
// for the event stream turns the connection into one.
class http_connection : public std::enable_shared_from_this<http_connection> {
 public:
  http_connection(boost::asio::ip::tcp::socket socket, connection_context& context,
                  admission place);
  ~http_connection();
  http_connection(const http_connection&) = delete;
  http_connection& operator=(const http_connection&) = delete;

  void start() { readNext(); }

 private:
  // One request and its answer, in the order they came.
  struct exchange {
    enum class stage { waiting, asked, ready };
    stage now = stage::waiting;
    http_request request;
    bool head = false;  // answered without its body
    http_response response;
    std::shared_ptr<event_stream> stream;  // the answer is this stream
    std::size_t charged = 0;               // bytes counted against the budgets
    std::size_t asked = 0;                 // of them, given to the owner
    std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>>
        headWriter;
  };

  void readNext();
  void onHeader(boost::system::error_code ec, std::size_t bytes);
  void onBody(boost::system::error_code ec, std::size_t bytes);
  void onReadError(boost::system::error_code ec);
  // A request that may be read whole: its checks before the body comes.
  bool admit();
  void queued();
  void dispatch();
  void answered(const std::shared_ptr<exchange>& ex, http_response response);
  // Answers status and closes, whatever was asked before.
  void refuse(int status, const std::string& message, unsigned version = 11);
  void writeNext();
  void written(const std::shared_ptr<exchange>& ex);
  void handOver(const std::shared_ptr<exchange>& ex);
  void charge(exchange& ex, std::size_t bytes);
  // What the exchange with the owner holds, if one is.
  std::size_t asked() const;
  // Ends the sending side, then reads what the client still sends, for a
  // while, so that the answer is not lost to a reset.
  void linger();
  void drain();
  void fail();
  // Over the server's budget while this connection's reader waits: reset.
  void shed();

  boost::asio::ip::tcp::socket socket_;
  connection_context& context_;
  admission place_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  deadline readDeadline_;
  deadline writeDeadline_;
  std::deque<std::shared_ptr<exchange>> exchanges_;
  std::size_t held_ = 0;      // bytes of the exchanges, this connection's share
  std::size_t reserved_ = 0;  // for the request being read
  std::size_t headerBytes_ = 0;
  std::optional<byte_budget::ticket> writeTicket_;
  bool reading_ = false;
  bool timedOut_ = false;
  bool noMoreRequests_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool waitingToAsk_ = false;
  std::array<char, 4096> discard_{};
  std::size_t drained_ = 0;
};

}  // namespace vesk_host
