#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "access_guard.h"
#include "event_hub.h"
#include "plugin_owner.h"

namespace vesk_host {

// Everything a client controls is bounded, and checked before the token.
struct web_limits {
  std::size_t maxBody = 256 * 1024;        // whatever its encoding: 413
  std::size_t maxHeaderBytes = 16 * 1024;  // request line and headers together: 431
  std::size_t maxHeaderCount = 100;        // 431
  std::size_t maxTarget = 8 * 1024;        // the request line's path and query: 414
  // To send one request whole, from the moment the server waits for it; a
  // deadline, not an idle timer, so one byte now and then does not keep it.
  std::chrono::milliseconds requestTime{10000};
  // To take one answer or event; a page that stops reading is closed.
  std::chrono::milliseconds writeTime{30000};
  int maxConnections = 4096;            // in all; over it 503 and closed
  int maxConnectionsPerAddress = 2048;  // from one client address; over it 503 and closed
  int maxStreams = 1024;                // open event streams; over it 503
  std::size_t pipelined = 16;           // requests read ahead of their answers
  // Requests read ahead and answers not yet written, one connection: while
  // it holds this much, it is read and asked nothing more.
  std::size_t pipelineBytes = 256 * 1024;
  // The same for all connections together: a request that would take it
  // over is 503, and answers that do shed the readers that read least.
  std::size_t heldBytes = 16 * 1024 * 1024;
  // Of that, the most given to the plug-in's thread at once: a small
  // request is never queued behind more.
  std::size_t askedBytes = 1024 * 1024;
  // A request with a body this small, on a connection that holds nothing,
  // gets in whatever the others hold.
  std::size_t smallBody = 16 * 1024;
  // A connection's socket send buffer, so that a client that stops reading
  // pins this much of the kernel's memory, not the megabytes the kernel
  // would grow it to; an event stream's is smaller still.
  int sendBuffer = 128 * 1024;
  int streamSendBuffer = 16 * 1024;
  // A stream that falls this many bytes of events behind is dropped; the
  // page comes back for the whole state.
  std::size_t streamBehind = 256 * 1024;
};

struct web_options {
  owner_options owner;
  std::string bind = "127.0.0.1";
  int port = 8421;    // 0: any free port
  std::string token;  // empty: a random one
  web_limits limits;
  // A quiet stream is sent a comment this often, so that proxies and the
  // page both see it is alive.
  std::chrono::milliseconds ping{10000};
};

// The web panel: the page, its event streams and the HTTP API, served by
// one I/O thread in front of the plug-in's own thread. Connections cost
// memory, not threads, and no request ever waits on the plug-in's thread.
class web_server {
 public:
  explicit web_server(web_options options);
  ~web_server();
  web_server(const web_server&) = delete;
  web_server& operator=(const web_server&) = delete;

  // Loads the plug-in and binds the address. False, with the reason, when
  // either fails.
  bool start(std::string& error);
  // Serves until stop().
  void run();
  // Safe from any thread, and more than once.
  void stop();
  // Ends the plug-in (a call under way is ended after a second), so that
  // whoever waits for it is answered; then stops once grace has passed for
  // those answers to go out. From any thread but run()'s.
  void finish(std::chrono::milliseconds grace);

  int port() const { return port_; }
  // The address to open; the token rides in the fragment, which the browser
  // never sends.
  std::string url() const;
  const std::string& token() const { return guard_->token(); }
  event_hub& hub() { return hub_; }
  plugin_owner& owner() { return *owner_; }
  // The limits in force: the asked ones, or less when the process may not
  // open that many files; set once started.
  const web_limits& limits() const { return options_.limits; }
  // The open-file limit they were computed from.
  long openFiles() const { return openFiles_; }
  // Connections counted against the limits now; a closed one is counted out
  // once the server has read its end. Safe from any thread.
  int openConnections() const;

  struct io;  // the I/O side, apart so that its library stays out of this header

 private:
  web_options options_;
  event_hub hub_;
  std::unique_ptr<plugin_owner> owner_;
  std::unique_ptr<access_guard> guard_;
  int port_ = 0;
  long openFiles_ = 0;
  std::unique_ptr<io> io_;
};

// Raises this process's open-file limit to its hard limit; the new soft limit.
long raiseOpenFileLimit();

}  // namespace vesk_host
