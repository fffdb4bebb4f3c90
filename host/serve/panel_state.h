#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "emulator.h"
#include "panel_model.h"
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
nlohmann::json panelJson(const panel& shown, bool hasStyleSheet);
nlohmann::json timersJson(const timer_table& timers, std::int64_t now);
nlohmann::json stateJson(const owner_view& view);

// The bytes an "idBytes" hex text stands for; none when it is not hex.
std::optional<std::string> fromHex(const std::string& hex);

// Numbers the changes and writes each as one server-sent event that says
// only what changed since the one before: the members that differ, the
// controls that changed (by their place), the panels whole when their set or
// make-up changed, the trace lines since. Owner thread only.
class state_events {
 public:
  // The change since the last call, as an event; empty when nothing changed.
  std::string change(const owner_view& view, const trace_log& log);
  // The whole state with the number of the last change event, and the end of
  // the trace: what a page that opens or fell behind starts from.
  nlohmann::json whole(const owner_view& view, const trace_log& log) const;
  // The same from the state of event seq and the trace lines before traceEnd.
  static nlohmann::json whole(nlohmann::json state, std::uint64_t seq, std::size_t traceEnd,
                              const trace_log& log);
  std::uint64_t seq() const { return seq_; }
  // The state of event seq() as stateJson made it (null before the first),
  // and the number of the first trace line no event carried yet.
  std::shared_ptr<const nlohmann::json> last() const { return last_; }
  std::size_t traceSent() const { return traceSent_; }

 private:
  std::uint64_t seq_ = 0;
  std::shared_ptr<const nlohmann::json> last_;  // the state of event seq_
  std::size_t traceSent_ = 0;
};

}  // namespace vesk_host
