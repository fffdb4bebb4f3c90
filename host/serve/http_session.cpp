/*
 * Serves one client socket over HTTP/1.1, reading requests ahead of their answers while sending
 * the answers in the order the requests came. That order lives in answers_: dispatch appends a
 * slot, writeNext sends the front one once it is ready, and the end of that write starts both the
 * next write and the next read. A GET of /events stops the reading of requests and turns the
 * session into an event stream, which sends a whole state first and then the events numbered after
 * it. reading_ and writing_ keep a second request read or a second write from starting, and fail
 * ends both sides. A counter bounds the open connections, in total and for each address.
 */
#include "http_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>

namespace vesk_host {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// Bytes read and dropped after a refusal, so that the client reads the
// answer instead of a reset; bounded in bytes and time.
constexpr std::size_t lingerBytes = 1024 * 1024;
constexpr std::chrono::seconds lingerTime{1};

std::string text(boost::beast::string_view view) { return std::string(view.data(), view.size()); }

// Header names and the Expect value compare without case, so both sides are brought to lower case.
// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// above 127 may be.
std::string lower(boost::beast::string_view view) {
  std::string out = text(view);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Takes a place for address, or returns false and leaves the counts as they were. With perAddress
// 2, a third connection from one address finds mine at 2 and is turned away, even if the total has
// room.
bool connection_counter::admit(const std::string& address, int total, int perAddress) {
  const std::lock_guard<std::mutex> lock(mutex_);
  int& mine = byAddress_[address];
  if (open_ >= total || mine >= perAddress) {
    // The lookup above made an entry of zero for an unknown address; it goes again, or refused
    // addresses would pile up in the map.
    if (mine == 0) byAddress_.erase(address);
    return false;
  }
  ++mine;
  ++open_;
  return true;
}

// Gives back one place taken by admit, under the same address string. An address without an entry
// changes nothing, the total included.
void connection_counter::release(const std::string& address) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return;
  if (--it->second == 0) byAddress_.erase(it);
  --open_;
}

http_session::http_session(net::ip::tcp::socket socket, session_context& context,
                           std::string address)
    : socket_(std::move(socket)),
      context_(context),
      address_(std::move(address)),
      // Room for one request's header and what was read past it, no more.
      buffer_(context.limits.maxHeaderBytes + 8 * 1024),
      readDeadline_(socket_.get_executor()),
      writeDeadline_(socket_.get_executor()),
      ping_(socket_.get_executor()) {}

// The place is given back here, not in fail: a closed session still counts until the last handler
// holding it is gone.
http_session::~http_session() {
  if (events_) context_.hub.unsubscribe(events_);
  context_.connections.release(address_);
}

// Starts one request, unless one is being read, no more are wanted, or enough answers are pending.
// With pipelined at 4, the fourth unanswered request stops the reading, and the end of a write
// resumes it.
void http_session::readNext() {
  if (closed_ || reading_ || noMoreRequests_ || answers_.size() >= context_.limits.pipelined)
    return;
  reading_ = true;
  timedOut_ = false;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
  parser_->body_limit(context_.limits.maxBody);
  // One deadline covers header and body together; it is not set anew when the body starts.
  readDeadline_.expires_after(context_.limits.requestTime);
  readDeadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec || !self->reading_) return;
    // The cancelled read ends with operation_aborted; this flag is how onRead tells lateness from
    // other aborts.
    self->timedOut_ = true;
    self->socket_.cancel();
  });
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->onRead(ec, true); });
}

// Called after the header, and a second time after the body if there is one. An error is answered
// with a status where the client can still be told, otherwise the connection closes.
void http_session::onRead(error_code ec, bool headerOnly) {
  if (closed_) return;
  if (ec) {
    reading_ = false;
    readDeadline_.cancel();
    if (timedOut_) {
      // Silence on a kept-alive connection is its end; half a request is late.
      if (parser_->got_some() || buffer_.size() > 0)
        return refuse(408, fmt::format("the request took longer than {} ms to arrive",
                                       context_.limits.requestTime.count()));
      // Answers still pending are sent first; the end of the last write in writeNext then closes
      // the connection.
      noMoreRequests_ = true;
      if (answers_.empty()) fail();
      return;
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::connection_reset) {
      noMoreRequests_ = true;
      // A client that ends its side after whole requests still gets their answers; one that stops
      // within a request is dropped at once.
      if (answers_.empty() || parser_->got_some()) fail();
      return;
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(431, fmt::format("the request line and headers are larger than {} bytes",
                                     context_.limits.maxHeaderBytes));
    if (ec == http::error::body_limit)
      return refuse(
          413, fmt::format("the request body is larger than {} bytes", context_.limits.maxBody));
    if (ec == net::error::operation_aborted) return fail();
    return refuse(400, fmt::format("the request is not HTTP/1.1 as it must be: {}", ec.message()));
  }

  if (headerOnly) {
    const auto& header = parser_->get();
    const std::size_t count =
        static_cast<std::size_t>(std::distance(header.base().begin(), header.base().end()));
    if (count > context_.limits.maxHeaderCount)
      return refuse(
          431,
          fmt::format("the request has more than {} header fields", context_.limits.maxHeaderCount),
          header.version());
    if (header.target().size() > context_.limits.maxTarget)
      return refuse(414,
                    fmt::format("the request's path and query are longer than {} bytes",
                                context_.limits.maxTarget),
                    header.version());

    request_view view;
    view.method = text(header.method_string());
    view.path = requestPath(text(header.target()));
    view.page = header.method() == http::verb::get && isPagePath(view.path);
    for (const auto& field : header.base())
      view.headers.emplace(lower(field.name_string()), text(field.value()));
    const access_verdict verdict = context_.guard.check(view);
    // Refused before the body is read: nothing of it is kept.
    if (verdict.status) return refuse(verdict.status, verdict.reason, header.version());

    if (!parser_->is_done()) {
      // Completes in onRead with headerOnly false, so the header checks are not run twice.
      const auto readBody = [self = shared_from_this()] {
        http::async_read(self->socket_, self->buffer_, *self->parser_,
                         [self](error_code e, std::size_t) { self->onRead(e, false); });
      };
      // A client that asks first is told to go on, rather than left to wait
      // out its own timer; not while another answer is being written.
      if (lower(header[http::field::expect]) == "100-continue" && !writing_ && answers_.empty()) {
        // Static because async_write does not copy the bytes, which must outlive this call.
        static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        writing_ = true;
        net::async_write(socket_, net::buffer(goOn),
                         [self = shared_from_this(), readBody](error_code e, std::size_t) {
                           self->writing_ = false;
                           if (e) return self->fail();
                           readBody();
                         });
        return;
      }
      readBody();
      return;
    }
  }
  // Cleared before dispatch, whose call to readNext would otherwise return without reading.
  reading_ = false;
  readDeadline_.cancel();
  dispatch();
}

// Takes the finished request out of the parser, which serves a single message, and gives it a slot
// before asking the owner. The slot keeps its turn however late the answer comes.
void http_session::dispatch() {
  http_request request = parser_->release();
  parser_.reset();
  if (!request.keep_alive()) noMoreRequests_ = true;
  if (request.method() == http::verb::get && requestPath(text(request.target())) == "/events") {
    openStream();
    return;
  }
  auto slot = std::make_shared<answer>();
  answers_.push_back(slot);
  // The answer holds the session: it always comes (a stopping owner answers
  // 503), and the session must be there to send it.
  const auto executor = socket_.get_executor();
  route(request, context_.owner,
        [self = shared_from_this(), slot, executor](http_response response) mutable {
          // Called here or on the owner's thread: the session is touched on its
          // own, and handed over whole, so that it ends there too.
          net::post(executor, [self = std::move(self), slot = std::move(slot),
                               response = std::move(response)]() mutable {
            slot->response = std::move(response);
            slot->ready = true;
            self->writeNext();
          });
        });
  readNext();
}

void http_session::queue(http_response response) {
  auto slot = std::make_shared<answer>();
  slot->response = std::move(response);
  slot->ready = true;
  answers_.push_back(slot);
  writeNext();
}

// Ends the reading and queues an error behind the answers already due. The parser is destroyed
// here, so message must not refer to anything inside it.
void http_session::refuse(int status, const std::string& message, unsigned version) {
  reading_ = false;
  readDeadline_.cancel();
  noMoreRequests_ = true;
  parser_.reset();
  queue(errorResponse(status, message, version, false));
}

// Sends the front answer if it is ready and nothing else is being written. For requests A and B
// where B is answered first, the call for B finds A not ready and returns; once A is written and
// popped, B follows.
void http_session::writeNext() {
  if (closed_ || writing_ || answers_.empty()) return;
  const std::shared_ptr<answer> front = answers_.front();
  if (front->stream) {
    // The stream's header waits for the first state, since a state that fails still has to be
    // answered with its own status.
    if (!stateText_ || streamOpen_) return;
    writing_ = true;
    streamHeader_.emplace(http::status::ok, 11);
    streamHeader_->set(http::field::content_type, "text/event-stream");
    streamHeader_->set(http::field::cache_control, "no-store");
    streamHeader_->set("X-Content-Type-Options", "nosniff");
    streamHeader_->set("X-Accel-Buffering", "no");
    streamHeader_->chunked(true);
    // The serializer refers to the header, so both are members and stay in place until the write
    // is done.
    streamSerializer_.emplace(*streamHeader_);
    writeDeadline_.expires_after(context_.limits.writeTime);
    writeDeadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->fail();
    });
    http::async_write_header(socket_, *streamSerializer_,
                             [self = shared_from_this()](error_code ec, std::size_t) {
                               self->writing_ = false;
                               self->writeDeadline_.cancel();
                               if (ec) return self->fail();
                               self->streamOpen_ = true;
                               self->sendEvents(false);
                             });
    return;
  }
  if (!front->ready) return;
  writing_ = true;
  writeDeadline_.expires_after(context_.limits.writeTime);
  writeDeadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->fail();
  });
  http::async_write(socket_, front->response,
                    [self = shared_from_this(), front](error_code ec, std::size_t) {
                      self->writing_ = false;
                      self->writeDeadline_.cancel();
                      if (ec) return self->fail();
                      self->answers_.pop_front();
                      if (!front->response.keep_alive()) return self->linger();
                      if (self->answers_.empty() && self->noMoreRequests_ && !self->reading_)
                        return self->fail();
                      self->writeNext();
                      self->readNext();
                    });
}

void http_session::linger() {
  if (closed_) return;
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  // Armed on the first round only, so that a client sending slowly cannot stretch the time with
  // each read.
  if (drained_ == 0) {
    readDeadline_.expires_after(lingerTime);
    readDeadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->fail();
    });
  }
  socket_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](error_code ec, std::size_t got) {
                            self->drained_ += got;
                            if (ec || self->drained_ >= lingerBytes) return self->fail();
                            self->linger();
                          });
}

// Ends the session and may be called repeatedly. Closing the socket makes pending operations
// complete with an error; their handlers come back here and stop at closed_.
void http_session::fail() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  readDeadline_.cancel();
  writeDeadline_.cancel();
  ping_.cancel();
  if (events_) {
    context_.hub.unsubscribe(events_);
    events_.reset();
  }
}

void http_session::openStream() {
  noMoreRequests_ = true;
  // A stream reads no more requests: what it held for them goes.
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  // Weak, so that the subscription does not keep a session alive after its client has gone.
  std::weak_ptr<http_session> weak = weak_from_this();
  const auto executor = socket_.get_executor();
  // Subscribed before the state is asked, so that no change falls between.
  events_ = context_.hub.subscribe(context_.limits.maxStreams, [weak, executor] {
    net::post(executor, [weak] {
      if (const auto self = weak.lock()) self->sendEvents(false);
    });
  });
  if (!events_) {
    if (context_.hub.closed()) return refuse(503, "the server is stopping");
    return refuse(503,
                  fmt::format("{} pages are open already; close one", context_.limits.maxStreams));
  }
  auto slot = std::make_shared<answer>();
  slot->stream = true;
  answers_.push_back(slot);
  askState();
  // A page that goes away is noticed at once, not at the next event.
  socket_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                            if (ec) return self->fail();
                            // A page sends nothing on its stream; one that does is not a page.
                            self->fail();
                          });
}

void http_session::askState() {
  // Until onState clears this, sendEvents leaves the events in the queue, as their place relative
  // to the new state is not yet known.
  stateAsked_ = true;
  const auto executor = socket_.get_executor();
  // Read here: the published state never waits for the plug-in's thread.
  net::post(executor, [self = shared_from_this(), state = context_.owner.fullState()]() mutable {
    self->onState(std::move(state));
  });
}

void http_session::onState(api_result state) {
  if (closed_) return;
  stateAsked_ = false;
  if (state.status != 200) {
    // Once the header has gone out the status cannot change, so the stream is closed; before that,
    // its slot becomes an ordinary answer.
    if (streamOpen_) return fail();
    answers_.back()->stream = false;
    answers_.back()->response = jsonResponse(state, 11, false);
    answers_.back()->ready = true;
    return writeNext();
  }
  // Events up to this number are already part of the state. With seq 41, queued events 40 and 41
  // are skipped and 42 is sent.
  sentSeq_ = state.body.value("seq", std::uint64_t{0});
  stateText_ =
      fmt::format("id: {}\nevent: state\ndata: {}\n\n", sentSeq_,
                  state.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!streamOpen_) return writeNext();
  sendEvents(false);
}

// Sends what is waiting as one chunk, then runs again when that write ends, which picks up events
// whose wake-up came during the write. With nothing to send it arms the ping, or sends one if ping
// is true.
void http_session::sendEvents(bool ping) {
  if (closed_ || writing_ || !streamOpen_ || !events_) return;
  static const std::string pingText = ": ping\n\n";
  std::vector<net::const_buffer> buffers;
  sending_.clear();
  if (stateText_) {
    // The state is sent whole, then what came after it.
    sending_.push_back(std::make_shared<const std::string>(std::move(*stateText_)));
    stateText_.reset();
  }
  if (!stateAsked_) {
    event_queue::taken taken = events_->take();
    if (taken.closed) stateEnded_ = true;
    if (taken.behind && !stateEnded_) {
      // Too far behind for single events: those taken are dropped and a fresh whole state replaces
      // them.
      askState();
    } else {
      for (auto& [seq, text] : taken.events)
        if (seq > sentSeq_) {
          sentSeq_ = seq;
          sending_.push_back(std::move(text));
        }
    }
  }
  if (sending_.empty() && !stateEnded_) {
    if (!ping) return armPing();
    // Points at the static text with a deleter that does nothing. A line starting with a colon is
    // a comment in an event stream, so the page sees no event.
    sending_.push_back(std::shared_ptr<const std::string>(&pingText, [](const std::string*) {}));
  }
  // The buffers only point into the strings, which sending_ holds until the write is done.
  for (const auto& text : sending_) buffers.emplace_back(net::buffer(*text));
  writing_ = true;
  ping_.cancel();
  writeDeadline_.expires_after(context_.limits.writeTime);
  writeDeadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->fail();
  });
  const auto done = [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->writeDeadline_.cancel();
    self->sending_.clear();
    if (ec) return self->fail();
    if (self->stateEnded_) return self->fail();
    self->sendEvents(false);
  };
  if (stateEnded_) {
    if (buffers.empty())
      net::async_write(socket_, http::make_chunk_last(), done);
    else
      net::async_write(socket_, http::make_chunk(buffers), done);
    return;
  }
  net::async_write(socket_, http::make_chunk(buffers), done);
}

// Setting the expiry cancels an earlier wait, so repeated calls leave one ping pending.
void http_session::armPing() {
  ping_.expires_after(context_.ping);
  ping_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->sendEvents(true);
  });
}

}  // namespace vesk_host
