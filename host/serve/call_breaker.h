#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plugin_seam.h"

namespace vesk_host {

// Ends a call into the plug-in from another thread than the one that made
// it: every seam the owner makes comes through watching(), so a restart or
// a stop ends the runner of whichever call is under way, rather than wait
// out the call limit behind it.
class call_breaker {
 public:
  call_breaker() = default;
  call_breaker(const call_breaker&) = delete;
  call_breaker& operator=(const call_breaker&) = delete;

  // inner (empty: in process), each seam it makes watched by this breaker,
  // which must outlive them.
  seam_factory watching(seam_factory inner);

  // Ends the call under way, if any (only call, when given), saying why;
  // true when there was one. A call in process cannot be ended and runs on.
  // [thread-safe]
  bool interrupt(const std::string& why, std::uint64_t call = 0);
  // The call under way now, by a number no other call has; 0: none.
  // [thread-safe]
  std::uint64_t inCall() const;

 private:
  friend class watched_seam;
  void enter(plugin_seam* seam);
  void leave();

  mutable std::mutex mutex_;
  plugin_seam* current_ = nullptr;  // the seam a call is under way in
  std::uint64_t call_ = 0;          // its number
  std::uint64_t calls_ = 0;
};

}  // namespace vesk_host
