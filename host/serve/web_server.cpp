#include "web_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "page_resources.h"

namespace vesk_host {

namespace {

void sendJson(httplib::Response& res, const api_result& result) {
  res.status = result.status;
  res.set_content(result.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, api_result::error(status, message));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The body of a state-changing request: a JSON object, or why not.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body);
  } catch (const nlohmann::json::exception& e) {
    sendError(res, 400, fmt::format("the body is not JSON: {}", e.what()));
    return std::nullopt;
  }
  if (!body.is_object()) {
    sendError(res, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// A string field; absent gives fallback, null gives none when nullable.
bool stringField(const nlohmann::json& body, const char* name, std::optional<std::string>& out,
                 bool required, bool nullable, httplib::Response& res) {
  const auto it = body.find(name);
  if (it == body.end()) {
    if (required) {
      sendError(res, 400, fmt::format("the body needs \"{}\", a string", name));
      return false;
    }
    return true;
  }
  if (it->is_null() && nullable) {
    out.reset();
    return true;
  }
  if (!it->is_string()) {
    sendError(res, 400, fmt::format("\"{}\" must be a string{}", name, nullable ? " or null" : ""));
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool boolField(const nlohmann::json& body, const char* name, bool& out, httplib::Response& res) {
  const auto it = body.find(name);
  if (it == body.end()) return true;
  if (!it->is_boolean()) {
    sendError(res, 400, fmt::format("\"{}\" must be true or false", name));
    return false;
  }
  out = it->get<bool>();
  return true;
}

const char* statusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "no such page or API";
    case 405:
      return "method not allowed";
    case 413:
      return "the request body is too large";
    case 414:
      return "the request URI is too long";
    case 431:
      return "the request headers are too large";
    default:
      return "the request failed";
  }
}

}  // namespace

web_server::web_server(web_options options) : options_(std::move(options)) {}

web_server::~web_server() {
  stop();
  if (owner_) owner_->stop();
}

std::string web_server::url() const {
  std::string host = options_.bind;
  if (host == "0.0.0.0" || host == "::") host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return fmt::format("http://{}:{}/?token={}", host, port_, guard_->token());
}

bool web_server::start(std::string& error) {
  owner_ = std::make_unique<plugin_owner>(options_.owner, hub_);
  if (!owner_->start(error)) return false;
  server_ = std::make_unique<httplib::Server>();
  const std::size_t threads = static_cast<std::size_t>(options_.maxStreams) + 16;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_payload_max_length(options_.maxBody);
  server_->set_keep_alive_timeout(2);
  // An event goes out as a chunk in three writes; without this each page
  // would wait out the peer's delayed acknowledgement, some 40 ms.
  server_->set_tcp_nodelay(true);
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.bind);
    if (port_ < 0) port_ = 0;
  } else if (server_->bind_to_port(options_.bind, options_.port)) {
    port_ = options_.port;
  }
  if (port_ <= 0) {
    error = fmt::format(
        "cannot listen on {} port {}: the address is not this machine's or the port is taken "
        "(--port 0 picks a free one)",
        options_.bind, options_.port);
    owner_->stop();
    return false;
  }
  guard_ = std::make_unique<access_guard>(options_.token.empty() ? randomToken() : options_.token,
                                          port_, isLoopback(options_.bind));
  routes();
  return true;
}

bool web_server::run() { return server_ && server_->listen_after_bind(); }

void web_server::stop() {
  hub_.close();
  if (server_) server_->stop();
}

void web_server::routes() {
  httplib::Server& s = *server_;

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::size_t headerBytes = 0;
    request_view view{req.method, req.path, {}, std::nullopt};
    for (const auto& [name, value] : req.headers) {
      headerBytes += name.size() + value.size() + 4;
      view.headers.emplace(lower(name), value);
    }
    if (headerBytes > options_.maxHeaderBytes) {
      sendError(
          res, 431,
          fmt::format("the request headers are larger than {} bytes", options_.maxHeaderBytes));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_param("token")) view.queryToken = req.get_param_value("token");
    const access_verdict verdict = guard_->check(view);
    if (verdict.status) {
      sendError(res, verdict.status, verdict.reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict.setCookie) {
      // The token leaves the address bar and lives in a cookie only this
      // server's pages send.
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                               access_guard::cookieName, guard_->token()));
      res.set_redirect("/", 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status, statusText(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));

  s.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        sendError(res, 500, "the server failed: " + what);
      });

  for (const page_resource& r : pageResources()) {
    s.Get(r.path, [&r](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      res.set_content(r.body.data(), r.body.size(), r.type);
    });
  }

  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    if (!hub_.join(options_.maxStreams)) {
      sendError(res, 503, fmt::format("{} pages are open already; close one", options_.maxStreams));
      return;
    }
    // 0: the whole state is still to be sent.
    auto seq = std::make_shared<std::uint64_t>(0);
    auto started = std::make_shared<bool>(false);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seq, started](std::size_t, httplib::DataSink& sink) {
          std::string text;
          if (*started) {
            const event_hub::wait got = hub_.next(*seq, text, options_.ping);
            if (got == event_hub::wait::event) return sink.write(text.data(), text.size());
            if (got == event_hub::wait::closed) return false;
            if (got == event_hub::wait::timeout) {
              static const char ping[] = ": ping\n\n";
              return sink.write(ping, sizeof ping - 1);
            }
          }
          // Opened, or fell behind what the hub keeps: the whole state again.
          const api_result whole = owner_->submit([](plugin_owner& o) { return o.fullState(); });
          if (whole.status != 200) return false;
          *started = true;
          *seq = whole.body.value("seq", std::uint64_t{0});
          text = fmt::format(
              "id: {}\nevent: state\ndata: {}\n\n", *seq,
              whole.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
          return sink.write(text.data(), text.size());
        },
        [this](bool) { hub_.leave(); });
  });

  const auto submit = [this](httplib::Response& res, plugin_owner::job work) {
    sendJson(res, owner_->submit(std::move(work)));
  };

  s.Get("/api/state", [submit](const httplib::Request&, httplib::Response& res) {
    submit(res, [](plugin_owner& o) { return o.state(); });
  });
  s.Get("/api/timers", [submit](const httplib::Request&, httplib::Response& res) {
    submit(res, [](plugin_owner& o) { return o.timers(); });
  });
  s.Get("/api/trace", [submit](const httplib::Request& req, httplib::Response& res) {
    std::size_t from = 0;
    if (req.has_param("from")) {
      const std::string text = req.get_param_value("from");
      if (text.empty() || text.size() > 18 ||
          text.find_first_not_of("0123456789") != std::string::npos) {
        sendError(res, 400, "from is a line number, 0 or more");
        return;
      }
      from = std::stoull(text);
    }
    submit(res, [from](plugin_owner& o) { return o.traceSince(from); });
  });
  s.Get(R"(/api/panels/([^/]+)/style\.css)", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
    const std::string id = req.matches[1];
    const api_result sheet = owner_->submit([id](plugin_owner& o) { return o.styleSheet(id); });
    if (sheet.status != 200 || !sheet.body.is_string()) {
      sendJson(res, sheet);
      return;
    }
    res.set_content(sheet.body.get<std::string>(), "text/css");
  });
  s.Get(R"(/api/panels/([^/]+))", [submit](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    submit(res, [id](plugin_owner& o) { return o.panelState(id); });
  });

  s.Post("/api/press", [submit](const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    std::optional<std::string> control, panel, message, controlBytes, panelBytes;
    bool force = false;
    if (!stringField(*body, "controlBytes", controlBytes, false, false, res) ||
        !stringField(*body, "panelBytes", panelBytes, false, false, res) ||
        !stringField(*body, "control", control, !controlBytes, false, res) ||
        !stringField(*body, "panel", panel, false, false, res) ||
        !stringField(*body, "message", message, false, false, res) ||
        !boolField(*body, "force", force, res))
      return;
    // An id that is not UTF-8 comes back as the hex of its bytes, as the state gave it.
    for (auto [bytes, id] : {std::pair{&controlBytes, &control}, std::pair{&panelBytes, &panel}}) {
      if (!*bytes) continue;
      *id = fromHex(**bytes);
      if (!*id) {
        sendError(res, 400, "\"controlBytes\" and \"panelBytes\" are hex, two digits a byte");
        return;
      }
    }
    submit(res,
           [=](plugin_owner& o) { return o.press(panel, *control, message.value_or(""), force); });
  });
  s.Post("/api/request", [submit](const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    if (!body->contains("text")) {
      sendError(res, 400, "the body needs \"text\", a string (or null for a null request)");
      return;
    }
    std::optional<std::string> text;
    if (!stringField(*body, "text", text, true, true, res)) return;
    if (text && text->find('\0') != std::string::npos) {
      sendError(res, 400, "\"text\" cannot hold a NUL character: the plug-in reads it as C text");
      return;
    }
    submit(res, [text](plugin_owner& o) { return o.request(text); });
  });
  s.Post("/api/notify", [submit](const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    const auto kind = body->find("kind");
    if (kind == body->end() || !kind->is_number_integer()) {
      sendError(res, 400, "the body needs \"kind\": 1, 6 or 7");
      return;
    }
    std::optional<std::string> text;
    if (!stringField(*body, "text", text, false, true, res)) return;
    // Read wide, so that a number beyond an int is refused, not cut down to 1, 6 or 7.
    const bool fits =
        kind->is_number_unsigned()
            ? kind->get<std::uint64_t>() <= std::uint64_t{INT_MAX}
            : kind->get<std::int64_t>() >= INT_MIN && kind->get<std::int64_t>() <= INT_MAX;
    if (!fits) {
      sendError(res, 400, "\"kind\" is 1, 6 or 7");
      return;
    }
    const int k = kind->get<int>();
    submit(res, [k, text](plugin_owner& o) { return o.notify(k, text); });
  });
  s.Post("/api/record", [submit](const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    std::optional<std::string> file;
    bool overwrite = false;
    if (!stringField(*body, "file", file, true, false, res) ||
        !boolField(*body, "overwrite", overwrite, res))
      return;
    submit(res, [file, overwrite](plugin_owner& o) { return o.record(*file, overwrite); });
  });
  s.Post("/api/record/stop", [submit](const httplib::Request&, httplib::Response& res) {
    submit(res, [](plugin_owner& o) { return o.stopRecording(); });
  });
  s.Post("/api/restart", [submit](const httplib::Request&, httplib::Response& res) {
    submit(res, [](plugin_owner& o) { return o.restart(); });
  });

  for (const char* path : {"/api/press", "/api/request", "/api/notify", "/api/record",
                           "/api/record/stop", "/api/restart"})
    s.Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Allow", "POST");
      sendError(res, 405, "this changes the panel: send it with POST");
    });
}

}  // namespace vesk_host
