/*
 * Builds the JSON for one panel and for the running timers, afresh on each call and with no state
 * kept between calls. Text from the panel passes through utf8 on its way in, because
 * nlohmann::json throws on invalid UTF-8 once the value is dumped. Optional keys are left out when
 * they do not apply, except style, which is then null.
 */
#include "state_json.h"

#include "text_escape.h"

namespace vesk_host {

namespace {

// Texts from the plug-in are bytes; JSON wants UTF-8. Anything else is shown
// as \xNN instead of failing the whole state.
std::string utf8(const std::string& text) { return escapeText(text, jsonEscapes); }

}  // namespace

nlohmann::json panelJson(const panel& shown) {
  nlohmann::json controls = nlohmann::json::array();
  for (const control& c : shown.controls) {
    // An array of [name, value] pairs rather than an object, which would sort the names and lose
    // their order.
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

// now must be on the clock of t.due; a timer due at 1500 with now at 2000 gives -500.
nlohmann::json timersJson(const timer_table& timers, std::int64_t now) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, t] : timers.running())
    out.push_back({{"id", id}, {"interval", t.interval}, {"dueInMs", t.due - now}});
  return out;
}

}  // namespace vesk_host
