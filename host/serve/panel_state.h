#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "panel_model.h"
#include "state_changes.h"
#include "timers.h"
#include "trace_log.h"

namespace vesk_host {

// What the owner knows at one moment, to be shown.
struct owner_view {
  std::string module;
  std::string panelDirectory;
  std::string recordDirectory;
  bool alive = false;                // a script object that can be called
  std::string error;                 // why there is no plug-in, or why the last reload failed
  std::optional<failed_call> fault;  // the call the plug-in failed in, until a fresh one
  std::string recording;             // the file being recorded to; empty: none
  std::string recordingCut;          // the last recording cut short by a write error, and why
  std::int64_t now = 0;
  double speed = 1.0;
  int loads = 0;
  const panel_set* panels = nullptr;  // none before the first load
  const timer_table* timers = nullptr;
  // Whether the panel's style sheet was found beside its panel file.
  std::function<bool(const panel&)> hasStyleSheet;
};

// Every JSON form of the state, in one place: the panels, controls and
// timers as the API shows them, the whole state a page starts from, and the
// change events that keep it current.
//
// Texts from the plug-in are bytes; JSON wants UTF-8. An id that is not UTF-8
// is shown with \xNN for its odd bytes and carries its exact bytes in hex as
// "idBytes", which the API takes back ("controlBytes", "panelBytes").
nlohmann::json controlJson(const control& shown);
// controlJson(shown) as its dump writes it, written straight from the control.
std::string controlText(const control& shown);
nlohmann::json panelJson(const panel& shown, bool hasStyleSheet);
nlohmann::json timersJson(const timer_table& timers, std::int64_t now);
nlohmann::json stateJson(const owner_view& view);

// The bytes an "idBytes" hex text stands for; none when it is not hex.
std::optional<std::string> fromHex(const std::string& hex);

// The state as stateJson makes it, in parts: a change makes only the parts it
// changed anew, and every other part is shared with the state before, so that
// the state each change leaves can be kept whole for the readers at little cost.
struct shown_state {
  struct shown_panel {
    // The panel's members but "controls": shared by the copy a press makes.
    std::shared_ptr<const nlohmann::json> about;
    // Each control's text, as the events carry it: a press writes the text
    // of what it changed, and only a reader of the whole state parses it.
    std::vector<std::shared_ptr<const std::string>> controls;
  };
  std::shared_ptr<const nlohmann::json> head;  // the members but "panels", "timers", "now"
  std::vector<std::shared_ptr<const shown_panel>> panels;
  std::shared_ptr<const nlohmann::json> timers;  // "dueInMs" as when it was made

  // None before the first change.
  bool empty() const { return head == nullptr; }
  // The state whole, without "now"; an empty object before the first change.
  // Without the panels, it lacks "panels".
  nlohmann::json json(bool withPanels = true) const;
  // "panels" of json() as its dump writes it, written from the controls'
  // texts without a JSON tree of them.
  std::string panelsText() const;
  nlohmann::json panel(std::size_t index) const;
};

// Numbers the changes and writes each as one server-sent event that says
// only what changed since the one before: the members that differ, the
// controls that changed (by their place), the panels whole when their set or
// make-up changed, the trace lines since. Only what the calls changed, as the
// emulator noted it, is made anew and compared. Owner thread only.
class state_events {
 public:
  // The change since the last call, as an event; empty when nothing changed.
  // changed: what the calls since then changed of the panels and the timers;
  // remade: the panels may be others altogether (a new object or none, a
  // style sheet read), so they are made anew and compared whole.
  std::string change(const owner_view& view, const state_changes& changed, bool remade,
                     const trace_log& log);
  // The whole state of event seq with the trace lines before traceEnd: what
  // a page that opens or fell behind starts from.
  static nlohmann::json whole(nlohmann::json state, std::uint64_t seq, std::size_t traceEnd,
                              const trace_log& log);
  std::uint64_t seq() const { return seq_; }
  // The state of event seq() (empty before the first), and the number of the
  // first trace line no event carried yet.
  const shown_state& last() const { return shown_; }
  std::size_t traceSent() const { return traceSent_; }

 private:
  // An event's members as JSON text, by name.
  using members = std::vector<std::pair<std::string, std::string>>;

  // The owner's members as the last event left them, as the view gave them:
  // a press leaves them as they were, and is found so without JSON.
  struct head_fields {
    std::string module;
    std::string panelDirectory;
    std::string recordDirectory;
    bool alive = false;
    std::string error;
    std::optional<failed_call> fault;
    std::string recording;
    std::string recordingCut;
    double speed = 1.0;
    int loads = 0;
  };
  static head_fields headOf(const owner_view& view);
  static bool sameHead(const owner_view& view, const head_fields& shown);

  // The members of the head that differ from the last event's.
  void compareHead(const owner_view& view, bool first, members& change);
  void compareTimers(const owner_view& view, const state_changes& changed, bool remade, bool first,
                     members& change);
  // Makes every panel anew: the panels whole into change when their make-up
  // changed (or first), else the controls that differ.
  void comparePanels(const owner_view& view, bool first, members& change);
  // Makes the controls changed marks anew, into change those that differ.
  void compareControls(const owner_view& view, const state_changes& changed, members& change);
  // The trace lines no event carried yet.
  void traceSince(const trace_log& log, members& change);

  std::uint64_t seq_ = 0;
  shown_state shown_;  // the state of event seq_
  // The controls shown_ was made from, by place: a marked control set to
  // what it was is found so without its JSON being made.
  std::vector<std::vector<control>> shownControls_;
  head_fields headShown_;
  bool timersShown_ = false;
  std::size_t traceSent_ = 0;
};

}  // namespace vesk_host
