/*
 * Counts open connections in total and by address, and turns away one that would pass either
 * bound.
 */
#include "connection_counter.h"

namespace vesk_host {

bool connection_counter::admit(const std::string& address, int total, int perAddress) {
  const std::lock_guard<std::mutex> lock(mutex_);
  int& mine = byAddress_[address];
  if (open_ >= total || mine >= perAddress) {
    // The lookup above adds a zero entry for a new address; refused addresses would otherwise pile
    // up in the map.
    if (mine == 0) byAddress_.erase(address);
    return false;
  }
  ++mine;
  ++open_;
  return true;
}

void connection_counter::release(const std::string& address) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return;
  if (--it->second == 0) byAddress_.erase(it);
  --open_;
}

}  // namespace vesk_host
