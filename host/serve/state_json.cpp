#include "state_json.h"

namespace vesk_host {

namespace {

// Texts from the plug-in are bytes; JSON wants UTF-8. Anything else is shown
// as \xNN, the way the trace shows it, instead of failing the whole state.
std::string utf8(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++i;
    }
  }
  return out;
}

}  // namespace

nlohmann::json panelJson(const panel& shown) {
  nlohmann::json controls = nlohmann::json::array();
  for (const control& c : shown.controls) {
    nlohmann::json properties = nlohmann::json::array();
    for (const auto& [name, value] : c.properties) properties.push_back({utf8(name), utf8(value)});
    nlohmann::json entry = {
        {"id", utf8(c.id)},
        {"kind", c.kind == control_kind::button ? "button" : "value"},
        {"label", utf8(c.label)},
        {"enabled", c.enabled},
        {"style", c.style() ? nlohmann::json(utf8(*c.style())) : nlohmann::json()},
        {"properties", properties},
    };
    if (const std::string* value = c.property("value")) {
      entry["value"] = utf8(*value);
      entry["valueName"] = utf8(c.shownValue());
    }
    if (c.layout.placed()) {
      entry["row"] = c.layout.row;
      entry["column"] = c.layout.column;
    }
    if (!c.layout.owner.empty()) entry["for"] = utf8(c.layout.owner);
    controls.push_back(std::move(entry));
  }
  return {{"id", utf8(shown.id)}, {"source", utf8(shown.source)}, {"controls", controls}};
}

nlohmann::json timersJson(const timer_table& timers, std::int64_t now) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, t] : timers.running())
    out.push_back({{"id", id}, {"interval", t.interval}, {"dueInMs", t.due - now}});
  return out;
}

}  // namespace vesk_host
