#include "panel_state.h"

#include <fmt/format.h>

#include "text_escape.h"

namespace vesk_host {

namespace {

// Bytes of a full state's trace: enough to fill the page's pane, never the
// whole ring.
constexpr std::size_t wholeTraceBytes = 256 * 1024;

bool validUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80         ? 1
                               : (b >> 5) == 6  ? 2
                               : (b >> 4) == 14 ? 3
                               : (b >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The text, with \xNN for each byte that is not part of a UTF-8 character.
std::string utf8(const std::string& text) {
  return validUtf8(text) ? text : escapeText(text, jsonEscapes);
}

std::string toHex(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// An id as the page gets it: shown, and whole when showing it lost bytes.
void putId(nlohmann::json& into, const std::string& id) {
  into["id"] = utf8(id);
  if (!validUtf8(id)) into["idBytes"] = toHex(id);
}

nlohmann::json controlJson(const control& c) {
  nlohmann::json properties = nlohmann::json::array();
  for (const auto& [name, value] : c.properties) properties.push_back({utf8(name), utf8(value)});
  nlohmann::json entry = nlohmann::json::object();
  putId(entry, c.id);
  entry["kind"] = c.kind == control_kind::button ? "button" : "value";
  entry["label"] = utf8(c.label);
  entry["enabled"] = c.enabled;
  entry["style"] = c.style() ? nlohmann::json(utf8(*c.style())) : nlohmann::json();
  entry["properties"] = properties;
  if (const std::string* value = c.property("value")) {
    entry["value"] = utf8(*value);
    entry["valueName"] = utf8(c.shownValue());
  }
  if (c.layout.placed()) {
    entry["row"] = c.layout.row;
    entry["column"] = c.layout.column;
  }
  if (!c.layout.owner.empty()) entry["for"] = utf8(c.layout.owner);
  return entry;
}

// What makes a panel's page elements: when it changes the panel is sent whole.
nlohmann::json makeUp(const nlohmann::json& panel) {
  nlohmann::json out = {panel["id"], panel["source"], panel["styleSheet"]};
  for (const auto& c : panel["controls"])
    out.push_back({c["id"], c.value("idBytes", ""), c["kind"], c["label"], c.value("row", 0),
                   c.value("column", 0), c.value("for", "")});
  return out;
}

const char* faultName(call_fault::kind what) {
  switch (what) {
    case call_fault::kind::exception:
      return "exception";
    case call_fault::kind::crash:
      return "crash";
    case call_fault::kind::hang:
      return "hang";
    case call_fault::kind::lost:
      return "lost";
  }
  return "lost";
}

std::string event(const char* name, std::uint64_t seq, const nlohmann::json& body) {
  return fmt::format("id: {}\nevent: {}\ndata: {}\n\n", seq, name,
                     body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::optional<std::string> fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

nlohmann::json panelJson(const panel& shown, bool hasStyleSheet) {
  nlohmann::json controls = nlohmann::json::array();
  for (const control& c : shown.controls) controls.push_back(controlJson(c));
  nlohmann::json out = nlohmann::json::object();
  putId(out, shown.id);
  out["source"] = utf8(shown.source);
  out["styleSheet"] = hasStyleSheet;
  out["controls"] = std::move(controls);
  return out;
}

nlohmann::json timersJson(const timer_table& timers, std::int64_t now) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, t] : timers.running())
    out.push_back({{"id", id}, {"interval", t.interval}, {"due", t.due}, {"dueInMs", t.due - now}});
  return out;
}

nlohmann::json stateJson(const owner_view& view) {
  nlohmann::json panels = nlohmann::json::array();
  if (view.panels)
    for (const panel& p : view.panels->all())
      panels.push_back(panelJson(p, view.hasStyleSheet && view.hasStyleSheet(p)));
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
  };
  return {{"module", view.module},
          {"panelDirectory", view.panelDirectory},
          {"recordDirectory", view.recordDirectory},
          {"alive", view.alive},
          {"error", textOrNull(view.error)},
          {"fault", view.fault ? nlohmann::json{{"kind", faultName(view.fault->fault.what)},
                                                {"call", utf8(view.fault->call)},
                                                {"cause", utf8(view.fault->fault.cause)}}
                               : nlohmann::json()},
          {"now", view.now},
          {"speed", view.speed},
          {"loads", view.loads},
          {"recording", textOrNull(view.recording)},
          {"recordingCut", textOrNull(view.recordingCut)},
          {"panels", std::move(panels)},
          {"timers", view.timers ? timersJson(*view.timers, view.now) : nlohmann::json::array()}};
}

std::string state_events::change(const owner_view& view, const trace_log& log) {
  nlohmann::json state = stateJson(view);
  static const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& last = last_ ? *last_ : none;
  nlohmann::json change = nlohmann::json::object();
  for (const auto& [name, value] : state.items()) {
    if (name == "now" || name == "panels" || name == "timers") continue;
    if (!last.contains(name) || last[name] != value) change[name] = value;
  }
  // A timer's due time is what changes; its countdown moves with the clock.
  const auto dues = [](const nlohmann::json& timers) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : timers) out.push_back({t["id"], t["interval"], t["due"]});
    return out;
  };
  if (!last.contains("timers") || dues(last["timers"]) != dues(state["timers"]))
    change["timers"] = state["timers"];

  const nlohmann::json& panels = state["panels"];
  bool sameMakeUp = last.contains("panels") && last["panels"].size() == panels.size();
  for (std::size_t p = 0; sameMakeUp && p < panels.size(); ++p)
    sameMakeUp = makeUp(last["panels"][p]) == makeUp(panels[p]);
  if (!sameMakeUp) {
    change["panels"] = panels;
  } else {
    nlohmann::json controls = nlohmann::json::array();
    for (std::size_t p = 0; p < panels.size(); ++p)
      for (std::size_t c = 0; c < panels[p]["controls"].size(); ++c)
        if (last["panels"][p]["controls"][c] != panels[p]["controls"][c])
          controls.push_back({{"panel", p}, {"index", c}, {"control", panels[p]["controls"][c]}});
    if (!controls.empty()) change["controls"] = std::move(controls);
  }

  const std::vector<std::string> lines = log.since(traceSent_);
  if (!lines.empty()) {
    change["traceFrom"] = std::max(traceSent_, log.first());
    change["trace"] = lines;
  }
  traceSent_ = log.next();
  last_ = std::make_shared<const nlohmann::json>(std::move(state));
  if (change.empty()) return "";
  change["now"] = view.now;
  change["seq"] = ++seq_;
  return event("change", seq_, change);
}

nlohmann::json state_events::whole(const owner_view& view, const trace_log& log) const {
  return whole(stateJson(view), seq_, log.next(), log);
}

nlohmann::json state_events::whole(nlohmann::json state, std::uint64_t seq, std::size_t traceEnd,
                                   const trace_log& log) {
  std::size_t from = 0;
  state["trace"] = log.tail(wholeTraceBytes, &from, traceEnd);
  state["traceFrom"] = from;
  state["seq"] = seq;
  state["full"] = true;
  return state;
}

}  // namespace vesk_host
