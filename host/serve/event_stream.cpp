/*
 * Feeds one page from the hub: the response head, then the whole state, then events as they come.
 * open() subscribes before start() reads the state, so no change falls between the two, and
 * sequence numbers weed out events the state already holds. After the head, writes go through
 * sendEvents(), which returns at once while a write is out and is called again when it completes.
 * The flags have no lock, so start(), wakes, timers and completions must share the I/O thread.
 */
#include "event_stream.h"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/write.hpp>

namespace vesk_host {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

std::shared_ptr<event_stream> event_stream::open(connection_context& context, unsigned version,
                                                 std::string& refusal) {
  auto stream = std::make_shared<event_stream>(context, version);
  // The hub's queue keeps the wake function and the stream keeps the queue; a shared pointer here
  // would close a cycle, and the destructor would never run.
  std::weak_ptr<event_stream> weak = stream;
  // On the I/O thread: the server's hub relays its wakes there.
  stream->events_ = context.hub.subscribe(context.limits.maxStreams, [weak] {
    if (const auto self = weak.lock()) self->woken();
  });
  if (stream->events_) return stream;
  refusal = context.hub.closed()
                ? std::string("the server is stopping")
                : fmt::format("{} pages are open already; close one", context.limits.maxStreams);
  return nullptr;
}

event_stream::event_stream(connection_context& context, unsigned version)
    : context_(context),
      version_(version),
      writeDeadline_(context.executor),
      ping_(context.executor) {}

// Covers a stream that was opened but never ended; end() leaves events_ empty.
event_stream::~event_stream() {
  if (events_) context_.hub.unsubscribe(events_);
}

void event_stream::start(net::ip::tcp::socket socket, admission place) {
  socket_.emplace(std::move(socket));
  place_ = std::move(place);
  // A wake may come between open() and start(), when there is no socket yet; until this is set it
  // does nothing.
  started_ = true;
  error_code ignored;
  socket_->set_option(net::socket_base::send_buffer_size(context_.limits.streamSendBuffer),
                      ignored);
  askState();
  // A page that goes away is noticed at once, not at the next event; a page
  // sends nothing on its stream, so one that does is not a page.
  socket_->async_read_some(net::buffer(discard_),
                           [self = shared_from_this()](error_code, std::size_t) { self->end(); });
}

void event_stream::askState() {
  // While this is set, sendEvents() leaves the queue alone, so no event overtakes the state.
  stateAsked_ = true;
  const auto executor = context_.executor;
  // Read here: the published state never waits for the plug-in's thread.
  net::post(executor, [self = shared_from_this(), state = context_.owner.wholeText()]() mutable {
    self->onState(std::move(state));
  });
}

void event_stream::onState(published_state::whole_text state) {
  if (closed_) return;
  stateAsked_ = false;
  // With a state at 40, queued events 39 and 40 are skipped later and 41 is the first sent.
  sentSeq_ = state.seq;
  stateParts_.clear();
  stateParts_.push_back(std::make_shared<const std::string>(
      fmt::format("id: {}\nevent: state\ndata: {}", sentSeq_, state.before)));
  if (state.panels) stateParts_.push_back(std::move(state.panels));
  // The blank line ends the event that the first part opened, so the parts must go out together
  // and in order.
  state.after += "\n\n";
  stateParts_.push_back(std::make_shared<const std::string>(std::move(state.after)));
  if (!headSent_) return writeHead();
  sendEvents(false);
}

void event_stream::writeHead() {
  head_ = eventStreamHead(version_);
  headWriter_.emplace(*head_);
  writing_ = true;
  writeDeadline_.arm(context_.limits.writeTime, [self = shared_from_this()] { self->drop(); });
  http::async_write_header(*socket_, *headWriter_,
                           [self = shared_from_this()](error_code ec, std::size_t) {
                             self->writing_ = false;
                             self->writeDeadline_.cancel();
                             // The writer refers to the head, so it goes first.
                             self->headWriter_.reset();
                             self->head_.reset();
                             if (ec) return self->end();
                             self->headSent_ = true;
                             self->sendEvents(false);
                           });
}

void event_stream::woken() {
  // Far behind, it is dropped now, not once a write it may never finish does.
  if (started_ && !closed_ && events_ && events_->behind()) return drop();
  sendEvents(false);
}

void event_stream::sendEvents(bool ping) {
  // Returning here loses nothing: events stay in the queue, and the completion of the write under
  // way calls this again.
  if (closed_ || !started_ || writing_ || !headSent_) return;
  static const std::string pingText = ": ping\n\n";
  sending_.clear();
  // The state is sent whole, then what came after it.
  for (auto& part : stateParts_) sending_.push_back(std::move(part));
  stateParts_.clear();
  if (!stateAsked_) {
    // take() also clears the queue's woken mark, without which the hub would not wake this stream
    // for later events.
    event_queue::taken taken = events_->take();
    if (taken.closed) ended_ = true;
    // Too far behind to catch up: the page comes back for the whole state.
    if (taken.behind && !ended_) return drop();
    for (auto& [seq, text] : taken.events)
      if (seq > sentSeq_) {
        sentSeq_ = seq;
        sending_.push_back(std::move(text));
      }
  }
  if (sending_.empty() && !ended_) {
    if (!ping) return armPing();
    // The text is static, so the pointer's deleter does nothing.
    sending_.push_back(std::shared_ptr<const std::string>(&pingText, [](const std::string*) {}));
  }
  // The buffers only point at the texts; sending_ must keep those unchanged until the write
  // completes.
  std::vector<net::const_buffer> buffers;
  for (const auto& text : sending_) buffers.emplace_back(net::buffer(*text));
  writing_ = true;
  // Pings measure idle time: the timer is armed again once there is nothing to send.
  ping_.cancel();
  writeDeadline_.arm(context_.limits.writeTime, [self = shared_from_this()] { self->drop(); });
  const auto done = [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->writeDeadline_.cancel();
    self->sending_.clear();
    if (ec || self->ended_) return self->end();
    self->sendEvents(false);
  };
  // HTTP/1.0 has no chunked coding, so the text goes out bare and closing the connection marks its
  // end.
  if (version_ < 11) {
    if (buffers.empty()) return end();
    net::async_write(*socket_, buffers, done);
  } else if (ended_) {
    if (buffers.empty())
      net::async_write(*socket_, http::make_chunk_last(), done);
    else
      net::async_write(*socket_, http::make_chunk(buffers), done);
  } else {
    net::async_write(*socket_, http::make_chunk(buffers), done);
  }
}

void event_stream::armPing() {
  ping_.arm(context_.ping, [self = shared_from_this()] { self->sendEvents(true); });
}

// Closing the socket makes a pending read or write complete with an error, and its handler comes
// back here; closed_ turns that second call into nothing.
void event_stream::end() {
  if (closed_) return;
  closed_ = true;
  if (socket_) {
    error_code ignored;
    socket_->shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket_->close(ignored);
  }
  writeDeadline_.cancel();
  ping_.cancel();
  if (events_) {
    // Once out of the hub's list, this page no longer holds back the trimming of the log.
    context_.hub.unsubscribe(events_);
    events_.reset();
  }
}

void event_stream::drop() {
  if (closed_ || !socket_) return end();
  error_code ignored;
  // Must come before the close, which a linger time of zero turns into a reset. end() then meets a
  // closed socket, ignores the errors and does the rest.
  socket_->set_option(net::socket_base::linger(true, 0), ignored);
  socket_->close(ignored);
  end();
}

}  // namespace vesk_host
