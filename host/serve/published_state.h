#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "panel_state.h"
#include "trace_log.h"

namespace vesk_host {

// The state as the owner last published it, which every GET answers from:
// held under a lock of its own, so that a page or a client is answered at
// once while the plug-in's thread is in a call that does not come back.
class published_state {
 public:
  struct panel_entry {
    std::size_t index = 0;                     // in the state's "panels"
    std::string source;                        // the panel file
    std::shared_ptr<const std::string> sheet;  // its style sheet; null: none
  };
  struct snapshot {
    shown_state state;         // as the change events left it
    std::uint64_t seq = 0;     // the change event it is the state of
    std::size_t traceEnd = 0;  // the first trace line no event carried
    // By id, as the plug-in gave it; made anew only when the panels moved.
    std::shared_ptr<const std::map<std::string, panel_entry>> panels;
  };

  // Owner thread: a new state, before its change event goes to the pages.
  void set(snapshot s);
  // Owner thread: the host's clock, which moves without a change event.
  void setNow(std::int64_t now);

  // [thread-safe] The state with its "seq" and the clock now.
  nlohmann::json state() const;
  // [thread-safe] The same, with the trace up to it: what a page starts from.
  nlohmann::json whole(const trace_log& log) const;
  // whole(log) as its dump writes it, in parts: the panels, most of it, are
  // written once for each state published and shared by every page sent it.
  struct whole_text {
    std::uint64_t seq = 0;
    std::string before;  // up to the panels, or all of it when there are none
    std::shared_ptr<const std::string> panels;  // null before the first change
    std::string after;
  };
  // [thread-safe]
  whole_text wholeText(const trace_log& log) const;
  // [thread-safe] state() as its dump writes it, from the same shared panels'
  // text: a client that polls the state parses no control again.
  std::string stateText() const;
  // [thread-safe] {"now", "timers"}.
  nlohmann::json timers() const;
  // [thread-safe] One panel as the state shows it; none when no such panel.
  std::optional<nlohmann::json> panel(const std::string& id) const;
  // [thread-safe] The panel's file and style sheet; none when no such panel.
  std::optional<panel_entry> entry(const std::string& id) const;

 private:
  // The panels' text of one snapshot, made by the first reader that needs it.
  struct panels_text {
    std::once_flag made;
    std::shared_ptr<const std::string> text;
  };

  // The snapshot's panels' text, made by the first that needs it.
  static std::shared_ptr<const std::string> sharedPanels(const snapshot& s, panels_text& text);
  // The snapshot with the clock now, taken under the lock, and its panels' text.
  snapshot current(std::int64_t& now, std::shared_ptr<panels_text>* text = nullptr) const;

  mutable std::mutex mutex_;
  snapshot last_;
  std::shared_ptr<panels_text> lastText_ = std::make_shared<panels_text>();
  std::int64_t now_ = 0;
};

}  // namespace vesk_host
