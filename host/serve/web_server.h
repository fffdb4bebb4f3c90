#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "access_guard.h"
#include "event_hub.h"
#include "plugin_owner.h"

namespace httplib {
class Server;
}

namespace vesk_host {

struct web_options {
  owner_options owner;
  std::string bind = "127.0.0.1";
  int port = 8421;    // 0: any free port
  std::string token;  // empty: a random one
  std::size_t maxBody = 256 * 1024;
  std::size_t maxHeaderBytes = 16 * 1024;
  int maxStreams = 150;
  // A quiet stream is sent a comment this often, which is also how a page
  // that went away without closing is noticed.
  std::chrono::milliseconds ping{10000};
};

// The web panel: the page, its event stream and the HTTP API, in front of
// the plug-in's own thread.
class web_server {
 public:
  explicit web_server(web_options options);
  ~web_server();
  web_server(const web_server&) = delete;
  web_server& operator=(const web_server&) = delete;

  // Loads the plug-in and binds the address. False, with the reason, when
  // either fails.
  bool start(std::string& error);
  // Serves until stop(); false when listening failed.
  bool run();
  // Safe from any thread, and more than once.
  void stop();

  int port() const { return port_; }
  // The address to open, with the token.
  std::string url() const;
  const std::string& token() const { return guard_->token(); }
  event_hub& hub() { return hub_; }
  plugin_owner& owner() { return *owner_; }

 private:
  void routes();

  web_options options_;
  event_hub hub_;
  std::unique_ptr<plugin_owner> owner_;
  std::unique_ptr<access_guard> guard_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

}  // namespace vesk_host
