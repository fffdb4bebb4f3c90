#include "http_connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>

#include "event_stream.h"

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
// What an answer holds besides its body.
constexpr std::size_t headBytes = 512;

std::string text(boost::beast::string_view view) { return std::string(view.data(), view.size()); }

std::string lower(boost::beast::string_view view) {
  std::string out = text(view);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string mib(std::size_t bytes) {
  return fmt::format("{:.0f} MiB", static_cast<double>(bytes) / (1024 * 1024));
}

}  // namespace

http_connection::http_connection(net::ip::tcp::socket socket, connection_context& context,
                                 admission place)
    : socket_(std::move(socket)),
      context_(context),
      place_(std::move(place)),
      // Room for one request's header and what was read past it, no more.
      buffer_(context.limits.maxHeaderBytes + 8 * 1024),
      readDeadline_(socket_.get_executor()),
      writeDeadline_(socket_.get_executor()) {}

http_connection::~http_connection() {
  if (writeTicket_) context_.budget.forget(*writeTicket_);
  context_.budget.release(held_ - asked() + reserved_);
}

void http_connection::readNext() {
  if (closed_ || reading_ || noMoreRequests_) return;
  if (exchanges_.size() >= context_.limits.pipelined) return;
  if (!exchanges_.empty() && held_ >= context_.limits.pipelineBytes) return;
  reading_ = true;
  timedOut_ = false;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
  parser_->body_limit(context_.limits.maxBody);
  readDeadline_.arm(context_.limits.requestTime, [self = shared_from_this()] {
    self->timedOut_ = true;
    self->socket_.cancel();
  });
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, std::size_t bytes) { self->onHeader(ec, bytes); });
}

void http_connection::onHeader(error_code ec, std::size_t bytes) {
  if (closed_) return;
  if (ec) return onReadError(ec);
  headerBytes_ = bytes;
  if (!admit()) return;
  if (parser_->is_done()) return queued();
  const auto readBody = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](error_code e, std::size_t n) { self->onBody(e, n); });
  };
  // A client that asks first is told to go on, rather than left to wait out
  // its own timer; not while another answer is being written.
  if (lower(parser_->get()[http::field::expect]) == "100-continue" && !writing_ &&
      exchanges_.empty()) {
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
}

void http_connection::onBody(error_code ec, std::size_t) {
  if (closed_) return;
  if (ec) return onReadError(ec);
  queued();
}

void http_connection::onReadError(error_code ec) {
  reading_ = false;
  readDeadline_.cancel();
  context_.budget.release(reserved_);
  reserved_ = 0;
  if (timedOut_) {
    // Silence on a kept-alive connection is its end; half a request is late.
    if (parser_->got_some() || buffer_.size() > 0)
      return refuse(408, fmt::format("the request took longer than {} ms to arrive",
                                     context_.limits.requestTime.count()));
    noMoreRequests_ = true;
    if (exchanges_.empty()) fail();
    return;
  }
  if (ec == http::error::end_of_stream || ec == net::error::eof ||
      ec == net::error::connection_reset) {
    noMoreRequests_ = true;
    if (exchanges_.empty() || parser_->got_some()) fail();
    return;
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return refuse(431, fmt::format("the request line and headers are larger than {} bytes",
                                   context_.limits.maxHeaderBytes));
  if (ec == http::error::body_limit)
    return refuse(413,
                  fmt::format("the request body is larger than {} bytes", context_.limits.maxBody));
  if (ec == net::error::operation_aborted) return fail();
  return refuse(400, fmt::format("the request is not HTTP/1.1 as it must be: {}", ec.message()));
}

bool http_connection::admit() {
  const auto& header = parser_->get();
  const unsigned version = header.version();
  const auto& limits = context_.limits;
  const std::size_t count =
      static_cast<std::size_t>(std::distance(header.base().begin(), header.base().end()));
  if (count > limits.maxHeaderCount) {
    refuse(431, fmt::format("the request has more than {} header fields", limits.maxHeaderCount),
           version);
    return false;
  }
  if (header.target().size() > limits.maxTarget) {
    refuse(414,
           fmt::format("the request's path and query are longer than {} bytes", limits.maxTarget),
           version);
    return false;
  }
  // Framing that two readers of the request could take two ways is refused,
  // so that what follows it is never read as a request of its own.
  if (header.count(http::field::host) > 1) {
    refuse(400, "the request has more than one Host header field; send one", version);
    return false;
  }
  // HTTP/1.1 makes Host part of the request's form. An HTTP/1.0 request may
  // leave it out, and is then refused by the access guard, which cannot tell
  // whether it was meant for this server.
  if (version >= 11 && header.count(http::field::host) == 0) {
    refuse(400,
           "the request has no Host header field, which HTTP/1.1 requires; open the URL that "
           "vesk-host printed",
           version);
    return false;
  }
  if (header.count(http::field::transfer_encoding) > 0) {
    std::string codings;
    const auto fields = header.equal_range(http::field::transfer_encoding);
    for (auto field = fields.first; field != fields.second; ++field)
      codings += (codings.empty() ? "" : ", ") + text(field->value());
    if (lower(trimmed(codings)) != "chunked" || header.count(http::field::transfer_encoding) > 1) {
      refuse(400,
             fmt::format("the request's Transfer-Encoding is \"{}\": send the body as it is, "
                         "or chunked",
                         codings),
             version);
      return false;
    }
    if (header.count(http::field::content_length) > 0) {
      refuse(400, "the request has both a Transfer-Encoding and a Content-Length; send one",
             version);
      return false;
    }
  }

  request_view view;
  view.method = text(header.method_string());
  view.path = requestPath(text(header.target()));
  view.page = (header.method() == http::verb::get || header.method() == http::verb::head) &&
              isPagePath(view.path);
  for (const auto& field : header.base())
    view.headers.emplace(lower(field.name_string()), text(field.value()));
  const access_verdict verdict = context_.guard.check(view);
  // Refused before the body is read: nothing of it is kept.
  if (verdict.status) {
    refuse(verdict.status, verdict.reason, version);
    return false;
  }

  std::size_t body = 0;
  if (const auto length = parser_->content_length())
    body = static_cast<std::size_t>(*length);
  else if (parser_->chunked())
    body = limits.maxBody;
  const std::size_t need = headerBytes_ + body;
  // A small request on a connection that holds nothing always gets in, so
  // that a page is answered while others fill the budget.
  const bool small = exchanges_.empty() && body <= limits.smallBody;
  if (!small && !context_.budget.allows(need)) {
    refuse(503,
           fmt::format("the server holds {} of requests and answers not yet delivered, as much "
                       "as it takes; try again in a moment",
                       mib(context_.budget.bound())),
           version);
    return false;
  }
  reserved_ = need;
  context_.budget.charge(need);
  return true;
}

void http_connection::queued() {
  reading_ = false;
  readDeadline_.cancel();
  auto ex = std::make_shared<exchange>();
  ex->request = parser_->release();
  parser_.reset();
  ex->head = ex->request.method() == http::verb::head;
  // What it was given room for becomes what it holds.
  context_.budget.release(reserved_);
  reserved_ = 0;
  charge(*ex, headerBytes_ + ex->request.body().size());
  if (!ex->request.keep_alive()) noMoreRequests_ = true;
  exchanges_.push_back(ex);
  dispatch();
  readNext();
}

void http_connection::charge(exchange& ex, std::size_t bytes) {
  ex.charged += bytes;
  held_ += bytes;
  context_.budget.charge(bytes);
}

void http_connection::dispatch() {
  if (closed_) return;
  std::shared_ptr<exchange> next;
  std::size_t unwritten = 0;
  for (const auto& ex : exchanges_) {
    // One at a time: the owner holds no more of a connection than that.
    if (ex->now == exchange::stage::asked) return;
    if (ex->now == exchange::stage::ready) unwritten += ex->charged;
    if (ex->now == exchange::stage::waiting && !next) next = ex;
  }
  // A reader that leaves its answers unread is asked nothing more.
  if (!next || unwritten >= context_.limits.pipelineBytes || waitingToAsk_) return;
  const bool small = next->charged <= context_.limits.maxHeaderBytes + context_.limits.smallBody;
  if (!small && !context_.budget.mayAsk(next->charged)) {
    waitingToAsk_ = true;
    std::weak_ptr<http_connection> weak = weak_from_this();
    context_.budget.waitToAsk([weak] {
      if (const auto self = weak.lock()) {
        self->waitingToAsk_ = false;
        self->dispatch();
      }
    });
    return;
  }
  // Counted until its answer comes, whatever becomes of the connection: the
  // owner holds the request that long.
  next->asked = next->charged;
  context_.budget.ask(next->asked);
  next->now = exchange::stage::asked;
  http_request request = std::move(next->request);
  next->request = {};
  responder respond;
  const auto executor = socket_.get_executor();
  // The answer holds the connection: it always comes (a stopping owner
  // answers too), and the connection must be there to send it.
  respond.answer = [self = shared_from_this(), next, executor](http_response response) mutable {
    // Called here or on the owner's thread: the connection is touched on its
    // own, and handed over whole, so that it ends there too.
    net::post(executor, [self = std::move(self), next = std::move(next),
                         response = std::move(response)]() mutable {
      self->answered(next, std::move(response));
    });
  };
  respond.aside = [aside = context_.aside](std::function<void()> work) {
    net::post(aside, std::move(work));
  };
  respond.stream = [this, next, version = request.version()] {
    std::string refusal;
    auto stream = event_stream::open(context_, version, refusal);
    if (!stream) {
      next->response = errorResponse(503, refusal, version, false);
      next->now = exchange::stage::ready;
      return;
    }
    // A stream reads no more requests: what it held for them goes.
    noMoreRequests_ = true;
    while (exchanges_.back() != next) {
      held_ -= exchanges_.back()->charged;
      context_.budget.release(exchanges_.back()->charged);
      exchanges_.pop_back();
    }
    buffer_.consume(buffer_.size());
    buffer_.shrink_to_fit();
    next->stream = std::move(stream);
    next->now = exchange::stage::ready;
  };
  route(std::move(request), context_.owner, std::move(respond));
  writeNext();
}

void http_connection::answered(const std::shared_ptr<exchange>& ex, http_response response) {
  context_.budget.answered(ex->asked);
  if (closed_) {
    context_.budget.release(ex->asked);
    return;
  }
  ex->asked = 0;
  held_ -= ex->charged;
  context_.budget.release(ex->charged);
  ex->charged = 0;
  charge(*ex, headBytes + response.body().size());
  ex->response = std::move(response);
  ex->now = exchange::stage::ready;
  // An answer comes whatever its size: others that do not read make room.
  context_.budget.shedIfOver(writeTicket_.value_or(0));
  writeNext();
  dispatch();
  readNext();
}

void http_connection::refuse(int status, const std::string& message, unsigned version) {
  reading_ = false;
  readDeadline_.cancel();
  noMoreRequests_ = true;
  parser_.reset();
  context_.budget.release(reserved_);
  reserved_ = 0;
  auto ex = std::make_shared<exchange>();
  ex->response = errorResponse(status, message, version, false);
  ex->now = exchange::stage::ready;
  charge(*ex, headBytes + ex->response.body().size());
  exchanges_.push_back(ex);
  writeNext();
}

void http_connection::writeNext() {
  if (closed_ || writing_ || exchanges_.empty()) return;
  const std::shared_ptr<exchange> front = exchanges_.front();
  if (front->now != exchange::stage::ready) return;
  if (front->stream) return handOver(front);
  writing_ = true;
  std::weak_ptr<http_connection> weak = weak_from_this();
  writeTicket_ = context_.budget.writing([weak] {
    if (const auto self = weak.lock()) self->shed();
  });
  // A reader too slow for this is gone, and takes nothing more of the kernel.
  writeDeadline_.arm(context_.limits.writeTime, [self = shared_from_this()] { self->shed(); });
  const auto done = [self = shared_from_this(), front](error_code ec, std::size_t) {
    self->writing_ = false;
    self->writeDeadline_.cancel();
    if (self->writeTicket_) self->context_.budget.forget(*self->writeTicket_);
    self->writeTicket_.reset();
    if (ec) return self->fail();
    self->written(front);
  };
  if (front->head) {
    front->headWriter.emplace(front->response);
    http::async_write_header(socket_, *front->headWriter, done);
  } else {
    http::async_write(socket_, front->response, done);
  }
}

void http_connection::written(const std::shared_ptr<exchange>& ex) {
  if (closed_) return;
  held_ -= ex->charged;
  context_.budget.release(ex->charged);
  ex->charged = 0;
  exchanges_.pop_front();
  if (!ex->response.keep_alive()) return linger();
  if (exchanges_.empty() && noMoreRequests_ && !reading_) return fail();
  writeNext();
  dispatch();
  readNext();
}

void http_connection::handOver(const std::shared_ptr<exchange>& ex) {
  closed_ = true;
  readDeadline_.cancel();
  writeDeadline_.cancel();
  error_code ignored;
  // A read ahead may still wait on the socket: it ends here, not on the stream.
  socket_.cancel(ignored);
  context_.budget.release(held_);
  held_ = 0;
  exchanges_.clear();
  ex->stream->start(std::move(socket_), std::move(place_));
}

void http_connection::linger() {
  if (closed_) return;
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  readDeadline_.arm(lingerTime, [self = shared_from_this()] { self->fail(); });
  drain();
}

void http_connection::drain() {
  if (closed_) return;
  socket_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](error_code ec, std::size_t got) {
                            self->drained_ += got;
                            if (ec || self->drained_ >= lingerBytes) return self->fail();
                            self->drain();
                          });
}

void http_connection::fail() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  readDeadline_.cancel();
  writeDeadline_.cancel();
  if (writeTicket_) context_.budget.forget(*writeTicket_);
  writeTicket_.reset();
  context_.budget.release(held_ - asked() + reserved_);
  held_ = 0;
  reserved_ = 0;
  exchanges_.clear();
}

std::size_t http_connection::asked() const {
  for (const auto& ex : exchanges_)
    if (ex->now == exchange::stage::asked) return ex->asked;
  return 0;
}

void http_connection::shed() {
  if (closed_) return;
  error_code ignored;
  socket_.set_option(net::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
  fail();
}

}  // namespace vesk_host
