#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vesk_host {

// The bytes every connection holds for requests read ahead and answers not
// yet written, against one bound for the whole server. Used on the I/O
// thread, but a connection may end on the plug-in's thread, hence the lock;
// what it calls back is called without it.
//
// A request over the bound is refused before its body is read; answers,
// which come whatever their size, can still take it over, and then the
// connections whose writes have waited longest on their readers are shed
// until it holds again.
class byte_budget {
 public:
  // askBound: of what is held, the most given to the plug-in's thread at
  // once, so that a small request is not queued behind much.
  byte_budget(std::size_t bound, std::size_t askBound) : bound_(bound), askBound_(askBound) {}

  std::size_t bound() const { return bound_; }
  std::size_t held() const;
  bool allows(std::size_t more) const;

  void charge(std::size_t bytes);
  void release(std::size_t bytes);

  // A connection's write that waits for its reader, and what ends that
  // connection; forget() it once the write is done.
  using ticket = std::uint64_t;
  ticket writing(std::function<void()> shed);
  void forget(ticket t);

  // Over the bound: sheds the oldest waiting writers but spare, until it
  // holds or none is left.
  void shedIfOver(ticket spare = 0);

  // Requests given to the plug-in's thread and not answered yet. One that
  // may not go now waits its turn: retry is called, once, when some room is
  // free again.
  bool mayAsk(std::size_t bytes) const;
  void ask(std::size_t bytes);
  void answered(std::size_t bytes);
  void waitToAsk(std::function<void()> retry);

  // Called, without the lock, each time another `every` bytes were released.
  void whenFreed(std::size_t every, std::function<void()> hook);

 private:
  const std::size_t bound_;
  const std::size_t askBound_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t asked_ = 0;
  std::vector<std::function<void()>> waiting_;
  std::size_t freeEvery_ = 0;
  std::size_t freed_ = 0;
  std::function<void()> onFreed_;
  ticket next_ = 1;
  std::map<ticket, std::function<void()>> writers_;  // oldest first
};

}  // namespace vesk_host
