/*
 * Keeps the last published snapshot and the clock under one mutex and builds the readers' JSON
 * from them. Most readers take a copy through current() and do the slow JSON work after the lock
 * is released, so they hold up neither the publisher nor each other there. The clock is stored
 * apart from the snapshot, so countdowns are worked out anew for each answer. The panels' text is
 * made once per snapshot and spliced into the rest of the state.
 */
#include "published_state.h"

#include "json_text.h"

namespace vesk_host {

void published_state::set(snapshot s) {
  const std::lock_guard<std::mutex> lock(mutex_);
  last_ = std::move(s);
  // Replaced under the same lock as the snapshot, so the two always match; a reader still using
  // the old pair keeps its text alive through the shared pointer.
  lastText_ = std::make_shared<panels_text>();
}

void published_state::setNow(std::int64_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

published_state::snapshot published_state::current(std::int64_t& now,
                                                   std::shared_ptr<panels_text>* text) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  now = now_;
  if (text) *text = lastText_;
  return last_;
}

namespace {

// A timer's countdown from the clock now, not from when the state was made.
nlohmann::json timersAt(const nlohmann::json& timers, std::int64_t now) {
  nlohmann::json out = nlohmann::json::array();
  for (nlohmann::json t : timers) {
    // With due 1500 and now 1200 this gives 300; it goes negative once the due time has passed.
    t["dueInMs"] = t["due"].get<std::int64_t>() - now;
    out.push_back(std::move(t));
  }
  return out;
}

nlohmann::json stateAt(const published_state::snapshot& s, std::int64_t now,
                       bool withPanels = true) {
  nlohmann::json state = s.state.json(withPanels);
  state["now"] = now;
  state["timers"] = timersAt(state.value("timers", nlohmann::json::array()), now);
  state["seq"] = s.seq;
  return state;
}

}  // namespace

nlohmann::json published_state::state() const {
  std::int64_t now = 0;
  const snapshot s = current(now);
  return stateAt(s, now);
}

nlohmann::json published_state::whole(const trace_log& log) const {
  std::int64_t now = 0;
  const snapshot s = current(now);
  return state_events::whole(stateAt(s, now), s.seq, s.traceEnd, log);
}

published_state::whole_text published_state::wholeText(const trace_log& log) const {
  std::int64_t now = 0;
  std::shared_ptr<panels_text> text;
  const snapshot s = current(now, &text);
  const nlohmann::json rest = state_events::whole(stateAt(s, now, false), s.seq, s.traceEnd, log);
  whole_text out;
  out.seq = s.seq;
  if (s.state.empty()) {
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    out.before = rest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return out;
  }
  out.panels = sharedPanels(s, *text);
  std::tie(out.before, out.after) = dumpAround(rest, "panels");
  return out;
}

std::string published_state::stateText() const {
  std::int64_t now = 0;
  std::shared_ptr<panels_text> text;
  const snapshot s = current(now, &text);
  const nlohmann::json rest = stateAt(s, now, false);
  if (s.state.empty()) return rest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::shared_ptr<const std::string> panels = sharedPanels(s, *text);
  auto [before, after] = dumpAround(rest, "panels");
  before.reserve(before.size() + panels->size() + after.size());
  before += *panels;
  before += after;
  // A structured binding is not moved implicitly on return, so without std::move the whole text
  // would be copied.
  return std::move(before);
}

// Both arguments must come from the same current() call, or one state's panels would be kept as
// another's text. Readers arriving meanwhile wait in call_once; if the making throws, the next
// caller tries again.
std::shared_ptr<const std::string> published_state::sharedPanels(const snapshot& s,
                                                                 panels_text& text) {
  // Made by the first page or client that asks for this state, shared by the rest.
  std::call_once(text.made,
                 [&] { text.text = std::make_shared<const std::string>(s.state.panelsText()); });
  return text.text;
}

nlohmann::json published_state::timers() const {
  std::int64_t now = 0;
  const snapshot s = current(now);
  const nlohmann::json none = nlohmann::json::array();
  return {{"now", now}, {"timers", timersAt(s.state.timers ? *s.state.timers : none, now)}};
}

std::optional<nlohmann::json> published_state::panel(const std::string& id) const {
  std::int64_t now = 0;
  const snapshot s = current(now);
  if (!s.panels) return std::nullopt;
  const auto found = s.panels->find(id);
  // The index is checked against this snapshot's panels before it is used; one out of range counts
  // as no such panel.
  if (found == s.panels->end() || found->second.index >= s.state.panels.size()) return std::nullopt;
  return s.state.panel(found->second.index);
}

std::optional<published_state::panel_entry> published_state::entry(const std::string& id) const {
  // Looks up under the lock itself, which copies one entry rather than the whole snapshot.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!last_.panels) return std::nullopt;
  const auto found = last_.panels->find(id);
  if (found == last_.panels->end()) return std::nullopt;
  return found->second;
}

}  // namespace vesk_host
