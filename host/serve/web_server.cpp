#include "web_server.h"

#include <fmt/format.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>

#include "connection_context.h"
#include "http_connection.h"

namespace vesk_host {

namespace net = boost::asio;
using boost::system::error_code;
using net::ip::tcp;

namespace {

// Kept for what the plug-in, the runner, the trace and a recording open: a
// share of a small limit, no more than this of a large one.
constexpr long filesKeptBack = 64;
// Connections turned away but not yet closed; beyond these, closed at once.
constexpr int turnedAwayMost = 16;
constexpr std::size_t turnedAwayBytes = 1024 * 1024;
constexpr std::chrono::seconds turnedAwayTime{1};
// Connections taken from the backlog in one turn of the loop, at most.
constexpr int acceptsPerTurn = 64;

std::string bindError(const std::string& address, int port, const error_code& ec) {
  if (ec == net::error::address_in_use)
    return fmt::format(
        "port {} is in use: another server listens on it; stop that one, or choose another "
        "port with --port N (--port 0 picks a free one)",
        port);
  if (ec == net::error::access_denied)
    return fmt::format(
        "binding port {} needs privileges (ports below 1024 are the system's); choose a port "
        "of 1024 or more with --port N, such as the default 8421",
        port);
  if (ec == boost::system::errc::address_not_available)
    return fmt::format(
        "{} is not an address of this machine; --bind takes one of its own, such as 127.0.0.1",
        address);
  return fmt::format("cannot listen on {} port {}: {}", address, port, ec.message());
}

// A connection over a limit, answered: what it sends is read and dropped
// until it closes, bounded in bytes and time. Closed at once instead, with
// its request unread, it would be sent a reset, which a client may act on
// before it reads the answer.
class turned_away : public std::enable_shared_from_this<turned_away> {
 public:
  turned_away(tcp::socket socket, int& count)
      : socket_(std::move(socket)), deadline_(socket_.get_executor()), count_(count) {
    ++count_;
  }
  ~turned_away() { --count_; }
  turned_away(const turned_away&) = delete;
  turned_away& operator=(const turned_away&) = delete;

  void start() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline_.expires_after(turnedAwayTime);
    deadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close();
    });
    drain();
  }

 private:
  void drain() {
    socket_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](error_code ec, std::size_t got) {
                              self->drained_ += got;
                              if (ec || self->drained_ >= turnedAwayBytes) return self->close();
                              self->drain();
                            });
  }
  void close() {
    error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
  }

  tcp::socket socket_;
  net::steady_timer deadline_;
  int& count_;
  std::array<char, 4096> discard_{};
  std::size_t drained_ = 0;
};

void giveBackFreed() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace

struct web_server::io {
  io(web_server& server)
      : budget(server.options_.limits.heldBytes, server.options_.limits.askedBytes),
        context{server.options_.limits,
                server.options_.ping,
                *server.guard_,
                *server.owner_,
                server.hub_,
                connections,
                budget,
                {},
                {}},
        acceptor(ioc),
        retry(ioc),
        ending(ioc) {
    context.executor = ioc.get_executor();
    context.aside = aside.get_executor();
    // Every page's wake of one change in one post to the I/O thread.
    server.hub_.relayWakes([executor = context.executor](std::function<void()> wakes) {
      net::post(executor, std::move(wakes));
    });
    // The allocator keeps what big requests and answers freed, per thread;
    // given back now and then, aside, so that RSS follows what is held.
    budget.whenFreed(8u << 20, [this] {
      if (trimming.exchange(true)) return;
      net::post(aside, [this] {
        giveBackFreed();
        trimming = false;
      });
    });
  }

  // The connections ended with the loop release bytes too: no trim then.
  ~io() { budget.whenFreed(0, {}); }

  void accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of files, most likely: try again shortly rather than spin.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](error_code e) {
          if (!e) accept();
        });
        return;
      }
      take(std::move(socket));
      // A turn of the loop takes milliseconds when many connections are
      // busy: taking one connection a turn would keep a burst of them, and
      // whoever connects after it, that many turns in the backlog.
      for (int more = 0; more < acceptsPerTurn; ++more) {
        tcp::socket next = acceptor.accept(ec);
        if (ec) break;
        take(std::move(next));
      }
      accept();
    });
  }

  void take(tcp::socket socket) {
    error_code ignored;
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    const std::string address = peer.address().to_string(ignored);
    const web_limits& limits = context.limits;
    if (!connections.admit(address, limits.maxConnections, limits.maxConnectionsPerAddress)) {
      turnAway(std::move(socket));
      return;
    }
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(net::socket_base::send_buffer_size(limits.sendBuffer), ignored);
    std::make_shared<http_connection>(std::move(socket), context, admission(connections, address))
        ->start();
  }

  // Over a connection limit: told so in one write that a fresh socket's
  // buffer always takes; nothing it sends is kept.
  void turnAway(tcp::socket socket) {
    static const std::string body =
        R"({"error":"too many connections are open; close some and try again"})";
    static const std::string text = fmt::format(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
    error_code ignored;
    socket.non_blocking(true, ignored);
    socket.send(net::buffer(text), 0, ignored);
    if (turnedAway < turnedAwayLimit) {
      std::make_shared<turned_away>(std::move(socket), turnedAway)->start();
      return;
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  connection_counter connections;
  int turnedAway = 0;  // lingering, on the I/O thread
  int turnedAwayLimit = turnedAwayMost;
  byte_budget budget;
  connection_context context;
  // Last, so that the connections it still holds go before what they use.
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  net::steady_timer retry;
  net::steady_timer ending;  // stops the loop once the last answers had their time
  // After ioc: joined first, so that what its work holds goes while ioc is there.
  std::atomic<bool> trimming{false};
  net::thread_pool aside{1};
};

long raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? long{1} << 20 : static_cast<long>(limit.rlim_cur);
}

web_server::web_server(web_options options)
    : options_(std::move(options)), hub_(event_hub::limits{1024, options_.limits.streamBehind}) {}

web_server::~web_server() {
  stop();
  if (owner_) owner_->stop();
  // The owner answers no more; the connections can go.
  io_.reset();
}

std::string web_server::url() const {
  std::string host = options_.bind;
  if (host == "0.0.0.0" || host == "::") host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return fmt::format("http://{}:{}/#token={}", host, port_, guard_->token());
}

bool web_server::start(std::string& error) {
  // The port first: a server that cannot listen runs no plug-in.
  owner_ = std::make_unique<plugin_owner>(options_.owner, hub_);
  guard_ = std::make_unique<access_guard>(options_.token.empty() ? randomToken() : options_.token,
                                          0, isLoopback(options_.bind));
  io_ = std::make_unique<io>(*this);

  error_code ec;
  tcp::endpoint endpoint;
  {
    tcp::resolver resolver(io_->ioc);
    const auto found = resolver.resolve(options_.bind, std::to_string(options_.port),
                                        tcp::resolver::numeric_service, ec);
    if (!ec && !found.empty()) endpoint = found.begin()->endpoint();
  }
  if (ec) {
    error = fmt::format("cannot listen on {}: {}; --bind takes an address of this machine",
                        options_.bind, ec.message());
  } else {
    tcp::acceptor& a = io_->acceptor;
    a.open(endpoint.protocol(), ec);
    // Lets a restart bind while the last run's connections wait out their
    // close; on Linux it never lets two listeners share the port, which
    // SO_REUSEPORT would, and that is never set.
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    // The accepts after the first in a turn take what is there and go on.
    if (!ec) a.non_blocking(true, ec);
    if (ec) {
      error = bindError(options_.bind, options_.port, ec);
    } else {
      port_ = a.local_endpoint(ec).port();
    }
  }
  if (!error.empty()) {
    io_.reset();
    return false;
  }
  guard_->setPort(port_);
  if (!owner_->start(error)) {
    io_.reset();
    return false;
  }

  rlimit files{};
  openFiles_ = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
    openFiles_ =
        files.rlim_cur == RLIM_INFINITY ? long{1} << 20 : static_cast<long>(files.rlim_cur);
  // What is kept back is a share of a small limit, so that a few dozen files
  // still serve a page, its stream and its presses.
  const long keptBack = std::min(filesKeptBack, openFiles_ / 4);
  io_->turnedAwayLimit =
      static_cast<int>(std::min<long>(turnedAwayMost, std::max(1L, openFiles_ / 16)));
  web_limits& limits = options_.limits;
  limits.maxConnections = static_cast<int>(std::max(
      1L, std::min<long>(limits.maxConnections, openFiles_ - keptBack - io_->turnedAwayLimit)));
  limits.maxConnectionsPerAddress =
      std::min(limits.maxConnectionsPerAddress, limits.maxConnections);
  // Pages leave room for what they ask besides their streams.
  limits.maxStreams = std::max(1, std::min(limits.maxStreams, limits.maxConnections / 2));
  io_->accept();
  return true;
}

int web_server::openConnections() const { return io_ ? io_->connections.open() : 0; }

void web_server::run() {
  if (io_) io_->ioc.run();
}

void web_server::finish(std::chrono::milliseconds grace) {
  if (owner_) owner_->stop();
  hub_.close();
  if (!io_) return;
  net::post(io_->ioc, [this, grace] {
    error_code ignored;
    io_->acceptor.close(ignored);
    io_->ending.expires_after(grace);
    io_->ending.async_wait([this](error_code) { io_->ioc.stop(); });
  });
}

void web_server::stop() {
  hub_.close();
  if (io_) io_->ioc.stop();
}

}  // namespace vesk_host
