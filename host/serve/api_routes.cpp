/*
 * Turns an HTTP request into its answer: a page file, the event stream, a JSON result or a style
 * sheet. route() chooses by path and method. GET data is taken from the owner directly, while a
 * POST body is checked and made into a plugin_owner::job, which owner.post takes along with a
 * callback that replies later; restart goes through postRestart instead. Large bodies and the
 * trace go through respond.aside when the connection supplies it. Work set aside refers to the
 * owner without owning it, so the owner must outlive that work.
 */
#include "api_routes.h"

#include <fmt/format.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "page_resources.h"
#include "panel_state.h"
#include "trace.h"

namespace vesk_host {

namespace http = boost::beast::http;

namespace {

// keep_alive writes the Connection header to suit the response's HTTP version, so the version must
// be set before this is called; the callers give it to the constructor.
void commonHeaders(http_response& res, bool keepAlive) {
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.keep_alive(keepAlive);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// None as soon as one escape is malformed. "%41" gives "A" (4 * 16 + 1 = 65), and "a+b" becomes "a
// b" only with plusIsSpace, which is meant for queries. The result is raw bytes: nothing here
// checks that they are UTF-8.
std::optional<std::string> percentDecode(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2 and is refused at i = 0, while "%41"
      // has size 3 and passes.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Bodies up to this long are read on the I/O thread; a longer one takes it
// long enough to hold every other connection up.
constexpr std::size_t inlineBodyBytes = 16 * 1024;

// A field check that failed: the answer to send instead.
using refusal = std::optional<api_result>;

refusal jsonBody(const std::string& text, nlohmann::json& body) {
  try {
    // An empty body counts as {}, so that a route without required fields can be posted with no
    // body at all.
    body = nlohmann::json::parse(text.empty() ? std::string("{}") : text);
  } catch (const nlohmann::json::exception& e) {
    return api_result::error(api_result::outcome::invalid,
                             fmt::format("the body is not JSON: {}", e.what()));
  }
  // The field checks look members up by name, which needs an object; an array or a bare number
  // stops here.
  if (!body.is_object())
    return api_result::error(api_result::outcome::invalid, "the body must be a JSON object");
  return std::nullopt;
}

// A string field; absent leaves out as it is, null gives none when nullable.
refusal stringField(const nlohmann::json& body, const char* name, std::optional<std::string>& out,
                    bool required, bool nullable) {
  const auto it = body.find(name);
  if (it == body.end()) {
    if (required)
      return api_result::error(api_result::outcome::invalid,
                               fmt::format("the body needs \"{}\", a string", name));
    return std::nullopt;
  }
  // When null is not allowed it falls through to the type check below and is refused there.
  if (it->is_null() && nullable) {
    out.reset();
    return std::nullopt;
  }
  if (!it->is_string())
    return api_result::error(
        api_result::outcome::invalid,
        fmt::format("\"{}\" must be a string{}", name, nullable ? " or null" : ""));
  out = it->get<std::string>();
  return std::nullopt;
}

refusal boolField(const nlohmann::json& body, const char* name, bool& out) {
  const auto it = body.find(name);
  // An absent field leaves the caller's default in out.
  if (it == body.end()) return std::nullopt;
  if (!it->is_boolean())
    return api_result::error(api_result::outcome::invalid,
                             fmt::format("\"{}\" must be true or false", name));
  out = it->get<bool>();
  return std::nullopt;
}

// Answers for the routes that take a JSON body; empty when path is none of them.
std::optional<std::function<refusal(const nlohmann::json&, plugin_owner::job&)>> postRoute(
    const std::string& path) {
  using handler = std::function<refusal(const nlohmann::json&, plugin_owner::job&)>;
  if (path == "/api/press")
    return handler([](const nlohmann::json& body, plugin_owner::job& work) -> refusal {
      std::optional<std::string> control, panel, message, controlBytes, panelBytes;
      bool force = false;
      // The byte forms are read first, because whether "control" is required depends on
      // controlBytes having been filled in.
      if (auto r = stringField(body, "controlBytes", controlBytes, false, false)) return r;
      if (auto r = stringField(body, "panelBytes", panelBytes, false, false)) return r;
      if (auto r = stringField(body, "control", control, !controlBytes, false)) return r;
      if (auto r = stringField(body, "panel", panel, false, false)) return r;
      if (auto r = stringField(body, "message", message, false, false)) return r;
      if (auto r = boolField(body, "force", force)) return r;
      // An id that is not UTF-8 comes back as the hex of its bytes, as the state gave it.
      for (auto [bytes, id] :
           {std::pair{&controlBytes, &control}, std::pair{&panelBytes, &panel}}) {
        // When both forms are given, the decoded bytes replace the plain id.
        if (!*bytes) continue;
        *id = fromHex(**bytes);
        if (!*id)
          return api_result::error(
              api_result::outcome::invalid,
              "\"controlBytes\" and \"panelBytes\" are hex, two digits a byte");
      }
      // Captured by copy, as the job runs after these locals are gone. *control holds a value
      // here: it was either required as a string or decoded from controlBytes. panel may still be
      // empty.
      work = [=](plugin_owner& o) { return o.press(panel, *control, message.value_or(""), force); };
      return std::nullopt;
    });
  if (path == "/api/request")
    return handler([](const nlohmann::json& body, plugin_owner::job& work) -> refusal {
      // Tested apart from stringField so that the message can say that null is allowed. Past this
      // point an empty text means that the client sent null.
      if (!body.contains("text"))
        return api_result::error(api_result::outcome::invalid,
                                 "the body needs \"text\", a string (or null for a null request)");
      std::optional<std::string> text;
      if (auto r = stringField(body, "text", text, true, true)) return r;
      // C text ends at the first NUL, so a text of "ab", NUL, "cd" would be read as "ab" alone.
      if (text && text->find('\0') != std::string::npos)
        return api_result::error(
            api_result::outcome::invalid,
            "\"text\" cannot hold a NUL character: the plug-in reads it as C text");
      work = [text](plugin_owner& o) { return o.request(text); };
      return std::nullopt;
    });
  if (path == "/api/notify")
    return handler([](const nlohmann::json& body, plugin_owner::job& work) -> refusal {
      const auto kind = body.find("kind");
      // True for signed and unsigned integers, but not for 1.0, which JSON parsing makes a
      // floating-point number.
      if (kind == body.end() || !kind->is_number_integer())
        return api_result::error(api_result::outcome::invalid,
                                 "the body needs \"kind\": 1, 6 or 7");
      std::optional<std::string> text;
      if (auto r = stringField(body, "text", text, false, true)) return r;
      // Read wide, so that a number beyond an int is refused, not cut down to 1, 6 or 7.
      const bool fits =
          kind->is_number_unsigned()
              ? kind->get<std::uint64_t>() <= std::uint64_t{INT_MAX}
              : kind->get<std::int64_t>() >= INT_MIN && kind->get<std::int64_t>() <= INT_MAX;
      // Only the range of an int is tested: 4294967297, which could narrow to 1, is refused here,
      // while 5 passes and goes on to notify.
      if (!fits) return api_result::error(api_result::outcome::invalid, "\"kind\" is 1, 6 or 7");
      const int k = kind->get<int>();
      work = [k, text](plugin_owner& o) { return o.notify(k, text); };
      return std::nullopt;
    });
  if (path == "/api/record")
    return handler([](const nlohmann::json& body, plugin_owner::job& work) -> refusal {
      std::optional<std::string> file;
      bool overwrite = false;
      if (auto r = stringField(body, "file", file, true, false)) return r;
      if (auto r = boolField(body, "overwrite", overwrite)) return r;
      // *file holds a value, since the field was required and null was not allowed.
      work = [file, overwrite](plugin_owner& o) { return o.record(*file, overwrite); };
      return std::nullopt;
    });
  if (path == "/api/record/stop")
    return handler([](const nlohmann::json&, plugin_owner::job& work) -> refusal {
      work = [](plugin_owner& o) { return o.stopRecording(); };
      return std::nullopt;
    });
  if (path == "/api/restart")
    return handler([](const nlohmann::json&, plugin_owner::job& work) -> refusal {
      // Queued by postRestart, which also ends a call that would hold it up.
      work = [](plugin_owner& o) { return o.restart(); };
      return std::nullopt;
    });
  return std::nullopt;
}

// /api/panels/ID and /api/panels/ID/style.css: the id, and whether the sheet is asked.
std::optional<std::pair<std::string, bool>> panelPath(const std::string& path) {
  // The path arrives percent-decoded, so "/api/panels/main/style.css" gives "main" and true, and
  // an id sent with "%2F" in it has become one with a slash, which is refused below.
  static const std::string prefix = "/api/panels/";
  static const std::string sheet = "/style.css";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = path.substr(prefix.size());
  bool wantsSheet = false;
  // Strictly longer, so that an id is left once the suffix is cut. For "/api/panels//style.css"
  // the rest is just "/style.css"; it stays whole and is refused for its slash.
  if (rest.size() > sheet.size() &&
      rest.compare(rest.size() - sheet.size(), sheet.size(), sheet) == 0) {
    rest.erase(rest.size() - sheet.size());
    wantsSheet = true;
  }
  if (rest.empty() || rest.find('/') != std::string::npos) return std::nullopt;
  return std::make_pair(rest, wantsSheet);
}

}  // namespace

int httpStatus(api_result::outcome what) {
  using outcome = api_result::outcome;
  // There is no default, which lets a compiler warn when an outcome is added without a status; a
  // value that matches no case ends as 500, as failed does.
  switch (what) {
    case outcome::done:
      return 200;
    case outcome::invalid:
      return 400;
    case outcome::unknown:
      return 404;
    case outcome::refused:
      return 409;
    case outcome::unavailable:
      return 503;
    case outcome::failed:
      break;
  }
  return 500;
}

http_response jsonResponse(const api_result& result, unsigned version, bool keepAlive) {
  return jsonResponse(httpStatus(result.what), result.body, version, keepAlive);
}

http_response jsonResponse(int status, const nlohmann::json& body, unsigned version,
                           bool keepAlive) {
  // With the library's default handler, dump throws on a string that is not valid UTF-8; replace
  // puts U+FFFD in place of the bad bytes, so that an answer still goes out.
  return jsonTextResponse(status,
                          body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          version, keepAlive);
}

http_response jsonTextResponse(int status, std::string body, unsigned version, bool keepAlive) {
  http_response res{static_cast<http::status>(status), version};
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(body);
  commonHeaders(res, keepAlive);
  // Sets Content-Length from the body, so it must come after the body is in place.
  res.prepare_payload();
  return res;
}

http_response errorResponse(int status, const std::string& message, unsigned version,
                            bool keepAlive) {
  // The double braces build a JSON object with one member, "error", not an array.
  return jsonResponse(status, {{"error", message}}, version, keepAlive);
}

// prepare_payload is not called here: the events follow later, and their length is not known.
// X-Accel-Buffering asks a proxy such as nginx to pass them on without collecting them first.
http_response eventStreamHead(unsigned version) {
  http_response res{http::status::ok, version};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Accel-Buffering", "no");
  // HTTP/1.0 knows no chunks: the stream ends where the connection does.
  if (version >= 11)
    res.chunked(true);
  else
    res.keep_alive(false);
  return res;
}

std::string requestPath(const std::string& target) {
  // The query is cut off before decoding, so that an escaped "%3F" stays part of the path. Without
  // a question mark find gives npos, and substr takes the whole target.
  return percentDecode(target.substr(0, target.find('?')), false).value_or("");
}

// The first pair with the name wins. A name without "=" gives an empty string, and a value that
// does not decode gives none, just as an absent parameter does.
std::optional<std::string> queryParameter(const std::string& target, const std::string& name) {
  const std::size_t mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  const std::string query = target.substr(mark + 1);
  std::size_t at = 0;
  // For "from=5&x" the pairs start at 0 and 7; the last one ends at 8, the query's size, so at
  // becomes 9 and the loop stops.
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    // A name that does not decode is an empty optional, which equals no string, so that pair is
    // passed over.
    if (percentDecode(pair.substr(0, eq), true) == name)
      return eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
    at = end + 1;
  }
  return std::nullopt;
}

bool isPagePath(const std::string& path) {
  for (const page_resource& r : pageResources())
    if (path == r.path) return true;
  return false;
}

void route(http_request req, plugin_owner& owner, responder respond) {
  const unsigned version = req.version();
  const bool keep = req.keep_alive();
  const std::string target(req.target().data(), req.target().size());
  const std::string path = requestPath(target);
  // HEAD is answered as GET is; the connection leaves out the body.
  const bool head = req.method() == http::verb::head;
  const bool get = req.method() == http::verb::get || head;
  // Copied into the callbacks below, since an answer may come after route has returned. The two
  // helpers that follow capture by reference and may be used only during this call.
  auto reply = std::move(respond.answer);
  const auto answer = [&](const api_result& r) { reply(jsonResponse(r, version, keep)); };
  const auto noSuchPage = [&] { reply(errorResponse(404, "no such page or API", version, keep)); };

  if (get)
    for (const page_resource& r : pageResources())
      if (path == r.path) {
        http_response res{http::status::ok, version};
        res.set(http::field::content_type, r.type);
        // The page may load from its own origin only, besides styles from blob: and images from
        // data: URLs, and no site may put it in a frame.
        res.set("Content-Security-Policy",
                "default-src 'self'; style-src 'self' blob:; img-src 'self' data:; "
                "frame-ancestors 'none'");
        res.body().assign(r.body.data(), r.body.size());
        commonHeaders(res, keep);
        res.prepare_payload();
        reply(std::move(res));
        return;
      }

  if (path == "/events" && get) {
    if (head) return reply(eventStreamHead(version));
    return respond.stream();
  }

  if (auto handler = postRoute(path)) {
    // Methods such as PUT get 404 here; GET and HEAD get 405 below, with the Allow header that
    // HTTP requires for that status.
    if (!get && req.method() != http::verb::post) return noSuchPage();
    if (get) {
      http_response res =
          errorResponse(405, "this changes the panel: send it with POST", version, keep);
      res.set(http::field::allow, "POST");
      reply(std::move(res));
      return;
    }
    const bool restart = path == "/api/restart";
    // Measured before the body is moved into ask. A body of exactly 16384 bytes is still read
    // inline; one more byte sends it aside.
    const bool big = req.body().size() > inlineBodyBytes;
    // Takes its own copy of all it needs except the owner, as it may run on another thread once
    // the request is gone.
    auto ask = [&owner, handler = std::move(*handler), restart, text = std::move(req.body()), reply,
                version, keep] {
      const auto done = [reply, version, keep](api_result r) {
        reply(jsonResponse(r, version, keep));
      };
      nlohmann::json body;
      if (auto refused = jsonBody(text, body)) return done(std::move(*refused));
      // Comes before the handler, so a restart never passes through the ordinary queue; its body
      // must still be a JSON object, but its fields are not looked at.
      if (restart) return owner.postRestart(done);
      plugin_owner::job work;
      if (auto refused = handler(body, work)) return done(std::move(*refused));
      owner.post(std::move(work), done);
    };
    // A quarter of a megabyte of JSON holds the I/O thread a millisecond, and
    // every other connection with it: read aside.
    if (!big || !respond.aside) return ask();
    return respond.aside(std::move(ask));
  }

  if (!get) return noSuchPage();
  // What a GET reads was published by the plug-in's thread: answered here, at once.
  if (path == "/api/state") return reply(jsonTextResponse(200, owner.stateText(), version, keep));
  if (path == "/api/timers") return answer(owner.timers());
  if (path == "/api/trace") {
    std::size_t from = 0;
    if (const auto text = queryParameter(target, "from")) {
      // Eighteen digits always fit in 64 bits, so stoull cannot throw for range. Allowing digits
      // only keeps out "-1", which stoull would accept and wrap to a huge number.
      if (text->empty() || text->size() > 18 ||
          text->find_first_not_of("0123456789") != std::string::npos)
        return answer(
            api_result::error(api_result::outcome::invalid, "from is a line number, 0 or more"));
      from = std::stoull(*text);
    }
    // Megabytes to copy and encode: made aside, so that the I/O thread goes on.
    auto whole = [&owner, from, reply, version, keep] {
      reply(jsonResponse(owner.traceSince(from), version, keep));
    };
    if (!respond.aside) return whole();
    return respond.aside(std::move(whole));
  }
  if (const auto panel = panelPath(path)) {
    const std::string id = panel->first;
    if (!panel->second) return answer(owner.panelState(id));
    const api_result r = owner.styleSheet(id);
    // An error, or a body that is not text, is sent as JSON with its own status instead of as a
    // style sheet.
    if (!r.ok() || !r.body.is_string()) return answer(r);
    http_response res{http::status::ok, version};
    res.set(http::field::content_type, "text/css");
    res.body() = r.body.get<std::string>();
    commonHeaders(res, keep);
    res.prepare_payload();
    reply(std::move(res));
    return;
  }
  noSuchPage();
}

}  // namespace vesk_host
