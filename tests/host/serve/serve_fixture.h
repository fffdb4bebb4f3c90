#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "host_program.h"
#include "http_client.h"
#include "runner_seam.h"
#include "web_server.h"

namespace vesk_test {

// A web server on Quenlor, in this process, on a free loopback port.
class served_panel {
 public:
  explicit served_panel(vesk_host::web_options options = {}) {
    if (options.owner.module.empty()) options.owner.module = QUENLOR;
    if (options.owner.panelDirectory == ".") options.owner.panelDirectory = PANEL_DIR;
    options.port = 0;
    server_ = std::make_unique<vesk_host::web_server>(options);
    std::string error;
    started_ = server_->start(error);
    error_ = error;
    if (started_) thread_ = std::thread([this] { server_->run(); });
    // Listening starts on that thread; a client may connect before accept() runs.
    for (int i = 0; started_ && i < 200; ++i) {
      if (client().Get("/api/timers")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // That client has closed, but the server counts it until it reads the
    // close; a test that counts connections starts from none.
    for (int i = 0; started_ && i < 500 && server_->openConnections() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~served_panel() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  bool started() const { return started_; }
  const std::string& error() const { return error_; }
  vesk_host::web_server& server() { return *server_; }
  int port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  const std::string& token() const { return server_->token(); }

  // A client that carries the token, as automation does.
  http_client client() const {
    http_client c("127.0.0.1", port());
    c.set_default_headers({{"Authorization", "Bearer " + server_->token()}});
    return c;
  }

  http_reply post(const std::string& path, const nlohmann::json& body) const {
    return client().Post(path, body.dump(), "application/json");
  }
  http_reply get(const std::string& path) const { return client().Get(path); }

  // A GET that fails is a failure of the test, never an empty state.
  nlohmann::json state() const {
    const http_reply res = get("/api/state");
    if (res.status == 200) return nlohmann::json::parse(res.body);
    ADD_FAILURE() << "GET /api/state answered " << res.status << ": " << res.body;
    return nlohmann::json::object();
  }

 private:
  std::unique_ptr<vesk_host::web_server> server_;
  std::thread thread_;
  bool started_ = false;
  std::string error_;
};

// The native runner, as serve runs a .so: a trial or a crash there ends
// only the runner, never the test.
inline vesk_host::seam_factory nativeRunner(
    std::chrono::milliseconds callTimeout = std::chrono::seconds(10)) {
  return [callTimeout](const vesk_host::seam_options& how) {
    return std::make_unique<vesk_host::runner_seam>(std::vector<std::string>{VESK_RUNNER},
                                                    std::vector<std::string>{}, callTimeout,
                                                    how.captureDiagnostics);
  };
}

inline vesk_host::web_options outOfProcess(
    vesk_host::web_options o, std::chrono::milliseconds callTimeout = std::chrono::seconds(10)) {
  o.owner.seam = nativeRunner(callTimeout);
  return o;
}

// Waits up to timeout for condition; true once it holds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

inline const nlohmann::json* findControl(const nlohmann::json& state, const std::string& id) {
  for (const auto& p : state["panels"])
    for (const auto& c : p["controls"])
      if (c["id"] == id) return &c;
  return nullptr;
}

using replay_result = program_result;

// A session file run the way its header says: vesk-host run --strict, on
// Quenlor unless another module is named.
inline replay_result replay(const std::string& session, const std::string& module = QUENLOR) {
  return runProgram(VESK_HOST, "run --strict -p " + shellQuoted(PANEL_DIR) + " " +
                                   shellQuoted(module) + " " + shellQuoted(session));
}

}  // namespace vesk_test
