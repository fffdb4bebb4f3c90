#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/serializer.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_routes.h"
#include "connection_context.h"
#include "deadline.h"
#include "event_hub.h"
#include "published_state.h"

namespace vesk_host {

// A page's event stream: the whole state first, then every change, woken by
// the hub; a comment now and then when nothing changes. The connection it
// came on hands over its socket once everything asked before is answered.
//
// A page that stops reading costs little and not for long: the socket's send
// buffer is small, and a stream that falls a set number of bytes behind is
// dropped, so that the page comes back for the whole state.
class event_stream : public std::enable_shared_from_this<event_stream> {
 public:
  // A stream subscribed to the hub; none when it takes no more pages, with
  // why in refusal.
  static std::shared_ptr<event_stream> open(connection_context& context, unsigned version,
                                            std::string& refusal);
  event_stream(connection_context& context, unsigned version);
  ~event_stream();
  event_stream(const event_stream&) = delete;
  event_stream& operator=(const event_stream&) = delete;

  void start(boost::asio::ip::tcp::socket socket, admission place);

 private:
  void askState();
  void onState(published_state::whole_text state);
  void writeHead();
  void woken();
  void sendEvents(bool ping);
  void armPing();
  void end();
  // Reset, so that nothing it was sent stays in the kernel for it.
  void drop();

  connection_context& context_;
  unsigned version_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  admission place_;
  std::shared_ptr<event_queue> events_;
  deadline writeDeadline_;
  deadline ping_;
  bool started_ = false;
  bool headSent_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool stateAsked_ = false;
  bool ended_ = false;  // the hub closed: the last chunk is due
  // The state event, in parts, the panels shared with every page sent them.
  std::vector<shared_event> stateParts_;
  std::uint64_t sentSeq_ = 0;
  std::vector<shared_event> sending_;
  std::optional<http_response> head_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>>
      headWriter_;
  std::array<char, 512> discard_{};
};

}  // namespace vesk_host
