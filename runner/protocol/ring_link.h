#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "message_ring.h"

namespace vesk_runner {

// The file the host makes and both ends map: a ring each way, and a word
// each end sets while it sleeps on its pipe. A message goes in the ring and
// the end that waits for it spins a while before it sleeps, so a round trip
// between two processes that each have a processor costs no system call
// and no wake-up; an end that sleeps is woken by a wake frame on its pipe,
// which also carries what does not fit, the runner's crash report and the
// end of either process.
//
// An end waits on a bell each way, a counter the other rings after a frame
// it waits for: the runner takes the host's frames only when it rings, so
// the cache lines of its ring do not travel between the processors frame by
// frame. The host also looks at the runner's ring while it waits, and takes
// the frames sent without waiting as they come.
//
// Sleeping: an end sets its word, looks at its bell once more, and only
// then reads its pipe; the other end, having rung, takes the word back,
// and writes a wake only when it was set. The word and the bell are
// sequentially consistent, so one of the two always sees the other.
class ring_link {
 public:
  // The counters, each on a cache line of its own, then the runner's ring,
  // then the host's.
  static constexpr std::size_t header = 4096;
  static constexpr std::size_t fileSize = header + 2 * std::size_t{message_ring::capacity};
  // How long an end waits awake before it sleeps: longer than most of the
  // plug-in's calls and the host's work between two of them.
  static constexpr std::uint32_t spinMicroseconds = 100;
  // For this long a waiting end only spins; after it, it also gives way to
  // others now and then. Where each end has a processor, a yield is a system
  // call during which a ring goes unheard; where both share one, the other
  // end runs once this much has passed.
  static constexpr std::uint32_t onlySpinMicroseconds = 1;

  enum class side { host, runner };

  // mapped: fileSize bytes, zero-filled when the host made them.
  ring_link(void* mapped, side self)
      : up_(word(mapped, 0), word(mapped, 1), bytes(mapped, 0)),
        down_(word(mapped, 2), word(mapped, 3), bytes(mapped, 1)),
        hostAsleep_(*word(mapped, 4)),
        runnerAsleep_(*word(mapped, 5)),
        hostBell_(*word(mapped, 6)),
        runnerBell_(*word(mapped, 7)),
        self_(self) {}

  // Frames from the other end, and to it.
  message_ring& incoming() { return self_ == side::host ? up_ : down_; }
  message_ring& outgoing() { return self_ == side::host ? down_ : up_; }

  // After putting a frame the other end waits for: rings its bell; true
  // when it sleeps on its pipe and this end must write it a wake.
  bool ring() {
    bell(self_).fetch_add(1, std::memory_order_seq_cst);
    // A load first: the word's line stays shared while the other end is
    // awake, where an exchange would take it from the other's cache.
    return other().load(std::memory_order_seq_cst) != 0 &&
           other().exchange(0, std::memory_order_seq_cst) != 0;
  }

  // Spins until the other end rings (true) or spinMicroseconds pass
  // (false), letting it run meanwhile, after onlySpinMicroseconds, when both
  // share one processor. With anyFrame, a frame put without a ring ends the
  // spin too: the host carries out the commands the runner answered itself
  // while the plug-in goes on, not all at once when it rings.
  bool spinForInput(bool anyFrame = false);

  // Before reading the pipe: false when the other end rang meanwhile, and
  // this one stays awake.
  bool sleep() {
    mine().store(1, std::memory_order_seq_cst);
    if (!rang()) return true;
    awake();
    return false;
  }
  // Once awake, for whatever reason: the other end may no longer wake it.
  void awake() { mine().exchange(0, std::memory_order_seq_cst); }

 private:
  static std::atomic<std::uint32_t>* word(void* mapped, int line) {
    return reinterpret_cast<std::atomic<std::uint32_t>*>(static_cast<char*>(mapped) + 64 * line);
  }
  static char* bytes(void* mapped, int ring) {
    return static_cast<char*>(mapped) + header + std::size_t{message_ring::capacity} * ring;
  }
  // Whether the other end rang since this one last looked.
  bool rang() {
    const std::uint32_t now = bell(other_side()).load(std::memory_order_seq_cst);
    if (now == heard_) return false;
    heard_ = now;
    return true;
  }
  side other_side() const { return self_ == side::host ? side::runner : side::host; }
  std::atomic<std::uint32_t>& bell(side ringer) {
    return ringer == side::host ? hostBell_ : runnerBell_;
  }
  std::atomic<std::uint32_t>& mine() { return self_ == side::host ? hostAsleep_ : runnerAsleep_; }
  std::atomic<std::uint32_t>& other() { return self_ == side::host ? runnerAsleep_ : hostAsleep_; }

  message_ring up_;    // runner -> host
  message_ring down_;  // host -> runner
  std::atomic<std::uint32_t>& hostAsleep_;
  std::atomic<std::uint32_t>& runnerAsleep_;
  std::atomic<std::uint32_t>& hostBell_;
  std::atomic<std::uint32_t>& runnerBell_;
  side self_;
  std::uint32_t heard_ = 0;  // the other end's bell when this one last looked
};

}  // namespace vesk_runner
