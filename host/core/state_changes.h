#pragma once

#include <cstddef>
#include <vector>

namespace vesk_host {

// What the emulator's calls changed of the panels and the timers since the
// record was last cleared, for a front end that shows them and redraws only
// what changed. A control is named by its place (the panel's in
// panel_set::all(), its own in panel::controls), each once however often it
// was set. A mark says only that something was set: the value may be what
// it was.
class state_changes {
 public:
  struct place {
    std::size_t panel;
    std::size_t control;
  };

  void control(std::size_t panel, std::size_t control);
  // A "PS" put a panel in place (new, or loaded again): the places of the
  // controls marked before may name others now.
  void panelLoaded() { panelsLoaded_ = true; }
  void timers() { timersChanged_ = true; }
  void clear();

  // In the order they were first marked.
  const std::vector<place>& controls() const { return controls_; }
  bool panelsLoaded() const { return panelsLoaded_; }
  bool timersChanged() const { return timersChanged_; }
  bool empty() const { return controls_.empty() && !panelsLoaded_ && !timersChanged_; }

 private:
  std::vector<place> controls_;
  // Whether each place is in controls_ already, by panel: a command costs
  // the same with ten controls marked or ten thousand.
  std::vector<std::vector<bool>> marked_;
  bool panelsLoaded_ = false;
  bool timersChanged_ = false;
};

}  // namespace vesk_host
