/*
 * Keeps the list of changed places free of repeats through a table of marks that grows as places
 * come up.
 */
#include "state_changes.h"

namespace vesk_host {

void state_changes::control(std::size_t panel, std::size_t control) {
  if (marked_.size() <= panel) marked_.resize(panel + 1);
  std::vector<bool>& marks = marked_[panel];
  if (marks.size() <= control) marks.resize(control + 1);
  if (marks[control]) return;
  marks[control] = true;
  controls_.push_back({panel, control});
}

void state_changes::clear() {
  // Resets just the listed places, so the table keeps its size.
  for (const place& p : controls_) marked_[p.panel][p.control] = false;
  controls_.clear();
  panelsLoaded_ = false;
  timersChanged_ = false;
}

}  // namespace vesk_host
