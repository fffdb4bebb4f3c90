/*
 * Turns an owner's view into JSON in two forms that have to agree: trees built from the model, and
 * text written straight from the controls. state_events keeps the state it last showed, compares a
 * new view with it part by part, and returns the members that differ as one server-sent event.
 * Parts that changed are replaced by new shared objects and not edited, so a copy of an earlier
 * shown_state keeps its content. The calls to change() build on each other: the stored state, the
 * trace position and the sequence number all come from the call before.
 */
#include "panel_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "json_text.h"
#include "text_escape.h"

namespace vesk_host {

namespace {

// Bytes of a full state's trace: enough to fill the page's pane, never the
// whole ring.
constexpr std::size_t wholeTraceBytes = 256 * 1024;

// The text, with \xNN for each byte that is not part of a UTF-8 character.
std::string utf8(const std::string& text) {
  // Valid text comes back untouched, even if it holds a literal backslash and x. So two different
  // texts can come out alike, which is why putId() adds the exact bytes of an id that had to be
  // escaped.
  return validUtf8(text) ? text : escapeText(text, jsonEscapes);
}

std::string toHex(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast is needed where char is signed: a byte over 0x7f would otherwise give a negative
    // index. The byte 0xe9 gives the indexes 14 and 9, thus "e9".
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

// A text from the plug-in as a JSON string, as utf8() shows it.
void appendShown(std::string& out, const std::string& text) {
  if (validUtf8(text))
    appendJsonString(out, text);
  else
    appendJsonString(out, escapeText(text, jsonEscapes));
}

}  // namespace

// The tree form of a control. A member added, renamed or dropped here needs the same change in
// controlText(), or the API and the events would describe a control differently.
nlohmann::json controlJson(const control& c) {
  nlohmann::json properties = nlohmann::json::array();
  for (const auto& [name, value] : c.properties) properties.push_back({utf8(name), utf8(value)});
  nlohmann::json entry = nlohmann::json::object();
  putId(entry, c.id);
  entry["kind"] = c.kind == control_kind::button ? "button" : "value";
  entry["label"] = utf8(c.label);
  entry["enabled"] = c.enabled;
  // A control without a style still has the member, as null; "value", "valueName", "row", "column"
  // and "for" are left out instead when there is nothing to say.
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

// The order below is written out by hand, so a new member goes in at its place in the alphabet.
// comparePanels() and compareControls() compare these texts as plain strings, so the same control
// has to give the same bytes each time.
std::string controlText(const control& c) {
  // The members in the order the JSON library keeps them: by name.
  std::string out;
  out.reserve(256);
  // Asked once and kept, since "column" and "row" belong together but lie at opposite ends of the
  // order.
  const bool placed = c.layout.placed();
  out += '{';
  if (placed) {
    out += "\"column\":";
    appendJsonNumber(out, static_cast<std::int64_t>(c.layout.column));
    out += ',';
  }
  // This member is written for every control and takes no comma of its own: it is either the first
  // or follows the one written after "column". The members after it can therefore each begin with
  // a comma.
  out += c.enabled ? "\"enabled\":true" : "\"enabled\":false";
  if (!c.layout.owner.empty()) {
    out += ",\"for\":";
    appendShown(out, c.layout.owner);
  }
  out += ",\"id\":";
  appendShown(out, c.id);
  // Hex digits need no escaping, so they go between the quotes as they are.
  if (!validUtf8(c.id)) {
    out += ",\"idBytes\":\"";
    out += toHex(c.id);
    out += '"';
  }
  out += c.kind == control_kind::button ? ",\"kind\":\"button\"" : ",\"kind\":\"value\"";
  out += ",\"label\":";
  appendShown(out, c.label);
  out += ",\"properties\":[";
  // Each property is an array of two, not a member of an object, which keeps the order and any
  // repeated names: a=1 and b=2 give [["a","1"],["b","2"]].
  for (std::size_t i = 0; i < c.properties.size(); ++i) {
    out += i == 0 ? "[" : ",[";
    appendShown(out, c.properties[i].first);
    out += ',';
    appendShown(out, c.properties[i].second);
    out += ']';
  }
  out += ']';
  if (placed) {
    out += ",\"row\":";
    appendJsonNumber(out, static_cast<std::int64_t>(c.layout.row));
  }
  out += ",\"style\":";
  if (const std::string* style = c.style())
    appendShown(out, *style);
  else
    out += "null";
  if (const std::string* value = c.property("value")) {
    out += ",\"value\":";
    appendShown(out, *value);
    out += ",\"valueName\":";
    appendShown(out, c.shownValue());
  }
  out += '}';
  return out;
}

namespace {

using shown_panel = shown_state::shown_panel;

// The parser throws on text that is not JSON; what comes here was written by controlText().
nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

// What makes a panel's page elements: when it changes the panel is sent whole.
nlohmann::json makeUp(const shown_panel& panel) {
  // Value, enabled, style and properties are left out of the make-up on purpose: a change in those
  // is sent as single controls, while a new label, place or owner sends all the panels.
  const nlohmann::json& about = *panel.about;
  nlohmann::json out = {about["id"], about["source"], about["styleSheet"]};
  for (const auto& shown : panel.controls) {
    const nlohmann::json c = parsed(*shown);
    // The defaults stand in for members that controlText() leaves out, so each control adds one
    // array of seven entries.
    out.push_back({c["id"], c.value("idBytes", ""), c["kind"], c["label"], c.value("row", 0),
                   c.value("column", 0), c.value("for", "")});
  }
  return out;
}

nlohmann::json aboutJson(const panel& shown, bool hasStyleSheet) {
  nlohmann::json out = nlohmann::json::object();
  putId(out, shown.id);
  out["source"] = utf8(shown.source);
  out["styleSheet"] = hasStyleSheet;
  return out;
}

nlohmann::json assembled(const shown_panel& panel) {
  // A copy, since about is shared with other states and must stay without "controls".
  nlohmann::json out = *panel.about;
  nlohmann::json& controls = out["controls"] = nlohmann::json::array();
  for (const auto& c : panel.controls) controls.push_back(parsed(*c));
  return out;
}

std::shared_ptr<const shown_panel> shownPanel(const panel& shown, bool hasStyleSheet) {
  auto out = std::make_shared<shown_panel>();
  out->about = std::make_shared<const nlohmann::json>(aboutJson(shown, hasStyleSheet));
  // The texts keep the order of the panel's controls, so that a place in the model is the same
  // place here; compareControls() depends on it.
  out->controls.reserve(shown.controls.size());
  for (const control& c : shown.controls)
    out->controls.push_back(std::make_shared<const std::string>(controlText(c)));
  return out;
}

nlohmann::json textOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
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

// Written on one line, as a line break would end the event's data line early. Bytes that are not
// UTF-8, as a path may hold, are replaced, where the default handler would throw.
std::string dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Reads both cases, though toHex() writes small letters. "4a" gives 4 * 16 + 10 = 74, the byte of
// "J". An empty text is valid and gives an empty string, not none.
std::optional<std::string> fromHex(const std::string& hex) {
  // Also keeps hex[i + 1] below inside the text.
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
  nlohmann::json out = aboutJson(shown, hasStyleSheet);
  out["controls"] = std::move(controls);
  return out;
}

// "due" is a time on the same clock as now, and "dueInMs" what is left of it: due 1500 at now 1200
// gives 300. It is negative for a timer that is overdue.
nlohmann::json timersJson(const timer_table& timers, std::int64_t now) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, t] : timers.running())
    out.push_back({{"id", id}, {"interval", t.interval}, {"due", t.due}, {"dueInMs", t.due - now}});
  return out;
}

namespace {

// Every member of the state but "panels", "timers" and "now".
nlohmann::json headJson(const owner_view& view) {
  // headOf() and sameHead() have to cover the same members as this list. One that is missing from
  // sameHead() could change without any event telling of it.
  return {{"module", view.module},
          {"panelDirectory", view.panelDirectory},
          {"recordDirectory", view.recordDirectory},
          {"alive", view.alive},
          {"error", textOrNull(view.error)},
          {"fault", view.fault ? nlohmann::json{{"kind", faultName(view.fault->fault.what)},
                                                {"call", utf8(view.fault->call)},
                                                {"cause", utf8(view.fault->fault.cause)}}
                               : nlohmann::json()},
          {"speed", view.speed},
          {"loads", view.loads},
          {"recording", textOrNull(view.recording)},
          {"recordingCut", textOrNull(view.recordingCut)}};
}

nlohmann::json viewTimers(const owner_view& view) {
  return view.timers ? timersJson(*view.timers, view.now) : nlohmann::json::array();
}

// The function may be unset, and calling an empty one would throw; it then counts as no style
// sheet.
bool shownWithSheet(const owner_view& view, const panel& p) {
  return view.hasStyleSheet && view.hasStyleSheet(p);
}

}  // namespace

// Made from the view alone, with no regard to what was shown before. With no panel set or no
// timers, the members are empty arrays, not null.
nlohmann::json stateJson(const owner_view& view) {
  nlohmann::json panels = nlohmann::json::array();
  if (view.panels)
    for (const panel& p : view.panels->all())
      panels.push_back(panelJson(p, shownWithSheet(view, p)));
  nlohmann::json state = headJson(view);
  state["now"] = view.now;
  state["panels"] = std::move(panels);
  state["timers"] = viewTimers(view);
  return state;
}

nlohmann::json shown_state::json(bool withPanels) const {
  if (!head) return nlohmann::json::object();
  // A copy of the shared head, to which the other members are added.
  nlohmann::json state = *head;
  if (withPanels) {
    nlohmann::json& all = state["panels"] = nlohmann::json::array();
    for (const auto& p : panels) all.push_back(assembled(*p));
  }
  state["timers"] = timers ? *timers : nlohmann::json::array();
  return state;
}

std::string shown_state::panelsText() const {
  // An estimate for one allocation: two brackets, each control with a comma, and 256 bytes for the
  // rest of a panel. A longer text merely makes the string grow.
  std::size_t size = 2;
  for (const auto& p : panels)
    for (const auto& c : p->controls) size += c->size() + 1;
  std::string out;
  out.reserve(size + 256 * panels.size());
  out += '[';
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (i > 0) out += ',';
    // "controls" comes first by name, before every member of about.
    out += "{\"controls\":[";
    const auto& controls = panels[i]->controls;
    for (std::size_t c = 0; c < controls.size(); ++c) {
      if (c > 0) out += ',';
      out += *controls[c];
    }
    out += "],";
    // The dump starts with a brace of its own, which is cut off so that its members go on in the
    // object opened above: {"controls":[...], then "id":... and the closing brace. The comma
    // before it holds because aboutJson() gives every panel members.
    out += dumped(*panels[i]->about).substr(1);
  }
  out += ']';
  return out;
}

// An index past the end throws std::out_of_range.
nlohmann::json shown_state::panel(std::size_t index) const { return assembled(*panels.at(index)); }

state_events::head_fields state_events::headOf(const owner_view& view) {
  head_fields out;
  out.module = view.module;
  out.panelDirectory = view.panelDirectory;
  out.recordDirectory = view.recordDirectory;
  out.alive = view.alive;
  out.error = view.error;
  out.fault = view.fault;
  out.recording = view.recording;
  out.recordingCut = view.recordingCut;
  out.speed = view.speed;
  out.loads = view.loads;
  return out;
}

bool state_events::sameHead(const owner_view& view, const head_fields& shown) {
  const auto sameFault = [](const std::optional<failed_call>& a,
                            const std::optional<failed_call>& b) {
    // Two absent faults are equal, and an absent one differs from a present one; past this line
    // both can be read.
    if (!a || !b) return !a && !b;
    return a->fault.what == b->fault.what && a->call == b->call && a->fault.cause == b->fault.cause;
  };
  return view.alive == shown.alive && view.loads == shown.loads && view.speed == shown.speed &&
         view.module == shown.module && view.panelDirectory == shown.panelDirectory &&
         view.recordDirectory == shown.recordDirectory && view.error == shown.error &&
         view.recording == shown.recording && view.recordingCut == shown.recordingCut &&
         sameFault(view.fault, shown.fault);
}

std::string state_events::change(const owner_view& view, const state_changes& changed, bool remade,
                                 const trace_log& log) {
  members change;
  // Taken before compareHead(), which fills shown_.head and so makes empty() false for the steps
  // that follow.
  const bool first = shown_.empty();
  compareHead(view, first, change);
  compareTimers(view, changed, remade, first, change);
  if (first || remade || changed.panelsLoaded())
    comparePanels(view, first, change);
  else
    compareControls(view, changed, change);
  traceSince(log, change);
  // Leaves before the number is raised, so the events are numbered without gaps. "now" is added
  // after this test, or the clock alone would make every call an event.
  if (change.empty()) return "";

  std::string now;
  appendJsonNumber(now, static_cast<std::int64_t>(view.now));
  change.emplace_back("now", std::move(now));
  ++seq_;
  std::string seq;
  appendJsonNumber(seq, static_cast<std::uint64_t>(seq_));
  change.emplace_back("seq", seq);
  // By name, as the JSON library orders an object's members.
  std::sort(change.begin(), change.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // 32 covers the fixed text around the members, and the 4 for each member its two quotes, colon
  // and comma.
  std::size_t size = 32 + 2 * seq.size();
  for (const auto& [name, text] : change) size += name.size() + text.size() + 4;
  std::string out;
  out.reserve(size);
  // For seq 7 this gives the lines "id: 7", "event: change" and "data: {...}"; the empty line at
  // the end is what closes an event in a server-sent stream.
  out += "id: ";
  out += seq;
  out += "\nevent: change\ndata: {";
  for (std::size_t i = 0; i < change.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += change[i].first;
    out += "\":";
    out += change[i].second;
  }
  out += "}\n\n";
  return out;
}

void state_events::compareHead(const owner_view& view, bool first, members& change) {
  // The raw fields are compared first, so a call that left the head alone builds no JSON.
  if (!first && sameHead(view, headShown_)) return;
  // Stored even if the JSON turns out equal below, as it can when two raw texts are shown alike;
  // the next call then stops at the test above.
  headShown_ = headOf(view);
  nlohmann::json head = headJson(view);
  bool headChanged = first;
  for (const auto& [name, value] : head.items()) {
    // On the first call there is no stored head to read, so first has to be tested before it.
    // Every member is then sent, those that are null too.
    if (first || !shown_.head->contains(name) || (*shown_.head)[name] != value) {
      change.emplace_back(name, dumped(value));
      headChanged = true;
    }
  }
  // Replaced after the loop, which still reads the old one. With no member changed, the old head
  // stays shared.
  if (headChanged) shown_.head = std::make_shared<const nlohmann::json>(std::move(head));
}

void state_events::compareTimers(const owner_view& view, const state_changes& changed, bool remade,
                                 bool first, members& change) {
  // A plug-in that is down gets no tick: its timers go from the state.
  const bool timersShown = view.timers != nullptr;
  // Timers that appear or vanish as a whole, as when the plug-in goes down, leave no mark, so
  // their presence is compared as well.
  if (!first && !remade && !changed.timersChanged() && timersShown == timersShown_) return;
  timersShown_ = timersShown;
  nlohmann::json timers = viewTimers(view);
  // A timer's due time is what changes; its countdown moves with the clock.
  const auto dues = [](const nlohmann::json& all) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : all) out.push_back({t["id"], t["interval"], t["due"]});
    return out;
  };
  // With id, interval and due unchanged no event is made, yet the new list is stored below, so
  // that its countdowns are those of this view.
  if (first || dues(*shown_.timers) != dues(timers)) change.emplace_back("timers", dumped(timers));
  shown_.timers = std::make_shared<const nlohmann::json>(std::move(timers));
}

namespace {

// One changed control as the event's "controls" carry it.
void appendControlEntry(std::string& out, std::size_t panel, std::size_t index,
                        const std::string& control) {
  if (out.empty()) out.reserve(4096);  // a press changes a dozen controls or so
  // The first entry opens the array and nothing here closes it: the callers add the bracket once
  // they know that there was an entry.
  out += out.empty() ? "[{\"control\":" : ",{\"control\":";
  out += control;
  out += ",\"index\":";
  appendJsonNumber(out, static_cast<std::uint64_t>(index));
  out += ",\"panel\":";
  appendJsonNumber(out, static_cast<std::uint64_t>(panel));
  out += '}';
}

}  // namespace

void state_events::comparePanels(const owner_view& view, bool first, members& change) {
  std::vector<std::shared_ptr<const shown_panel>> panels;
  // Rebuilt in step with panels, so that both have the same places for compareControls().
  shownControls_.clear();
  if (view.panels)
    for (const panel& p : view.panels->all()) {
      panels.push_back(shownPanel(p, shownWithSheet(view, p)));
      shownControls_.push_back(p.controls);
    }
  // The sizes are compared first, which keeps the index in the loop below within both lists.
  bool sameMakeUp = !first && shown_.panels.size() == panels.size();
  for (std::size_t p = 0; sameMakeUp && p < panels.size(); ++p)
    sameMakeUp = makeUp(*shown_.panels[p]) == makeUp(*panels[p]);
  if (!sameMakeUp) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& p : panels) all.push_back(assembled(*p));
    change.emplace_back("panels", dumped(all));
  } else {
    // Equal make-ups mean equal numbers of controls, as each control adds one entry (two controls:
    // 3 + 2 = 5), so the same index holds in the old panel and the new.
    std::string controls;
    for (std::size_t p = 0; p < panels.size(); ++p)
      for (std::size_t c = 0; c < panels[p]->controls.size(); ++c)
        if (*shown_.panels[p]->controls[c] != *panels[p]->controls[c])
          appendControlEntry(controls, p, c, *panels[p]->controls[c]);
    if (!controls.empty()) change.emplace_back("controls", std::move(controls += ']'));
  }
  // Last, since the comparison above needs the panels shown before.
  shown_.panels = std::move(panels);
}

void state_events::compareControls(const owner_view& view, const state_changes& changed,
                                   members& change) {
  if (!view.panels || changed.controls().empty()) return;
  // In the order of the state, as a whole comparison finds them.
  std::vector<state_changes::place> places = changed.controls();
  // Sorting brings the places of one panel together, so that it is copied once however many of its
  // controls changed. A place marked twice is found equal the second time and skipped.
  std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
    return a.panel != b.panel ? a.panel < b.panel : a.control < b.control;
  });
  const std::vector<panel>& all = view.panels->all();
  std::string controls;
  std::shared_ptr<shown_panel> editing;  // a copy of the panel being changed
  std::size_t editingAt = 0;
  // Puts the finished copy in place of the old panel. It runs at each change of panel and once
  // more after the loop, without which the last panel's changes would be sent but not kept.
  const auto done = [&] {
    if (editing) shown_.panels[editingAt] = std::move(editing);
    editing.reset();
  };
  for (const state_changes::place& at : places) {
    // A mark from an object that is not shown (a reload's trial) names nothing here.
    if (at.panel >= all.size() || at.panel >= shownControls_.size()) continue;
    const panel& from = all[at.panel];
    std::vector<control>& before = shownControls_[at.panel];
    if (at.control >= from.controls.size() || at.control >= before.size()) continue;
    const control& now = from.controls[at.control];
    if (now == before[at.control]) continue;
    // Kept up to date even if the text below shows alike, so that the next comparison starts from
    // the control as it is.
    before[at.control] = now;
    std::string shown = controlText(now);
    if (!editing || editingAt != at.panel) {
      done();
      // The panel shown before may be held by readers, so a copy is changed. It copies pointers,
      // not texts: with 200 controls and one changed, 199 texts stay shared.
      editing = std::make_shared<shown_panel>(*shown_.panels[at.panel]);
      editingAt = at.panel;
    }
    // Two texts may show alike (an odd byte and its \xNN): what is shown decides.
    if (*editing->controls[at.control] == shown) continue;
    appendControlEntry(controls, at.panel, at.control, shown);
    // Moved from here on, so the entry has to be written first.
    editing->controls[at.control] = std::make_shared<const std::string>(std::move(shown));
  }
  done();
  if (!controls.empty()) change.emplace_back("controls", std::move(controls += ']'));
}

void state_events::traceSince(const trace_log& log, members& change) {
  std::string lines;
  // The bracket is written with the first line, so no lines leave the text empty and add no
  // member. The number returned goes out as "traceFrom", which tells a page where these lines
  // belong.
  const std::size_t from = log.eachSince(traceSent_, [&lines](const std::string& line) {
    lines += lines.empty() ? '[' : ',';
    appendJsonString(lines, line);
  });
  // Moved on even when no line was given, so that the next event starts after this point.
  traceSent_ = log.next();
  if (lines.empty()) return;
  lines += ']';
  change.emplace_back("trace", std::move(lines));
  std::string at;
  appendJsonNumber(at, static_cast<std::uint64_t>(from));
  change.emplace_back("traceFrom", std::move(at));
}

nlohmann::json state_events::whole(nlohmann::json state, std::uint64_t seq, std::size_t traceEnd,
                                   const trace_log& log) {
  // traceEnd stops the tail at the lines that event seq had already carried; later lines come with
  // the next event and would otherwise be shown twice. tail() sets from to match the lines it
  // returns.
  std::size_t from = 0;
  state["trace"] = log.tail(wholeTraceBytes, &from, traceEnd);
  state["traceFrom"] = from;
  state["seq"] = seq;
  state["full"] = true;
  return state;
}

}  // namespace vesk_host
