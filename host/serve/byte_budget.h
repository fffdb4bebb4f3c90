#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vesk_host {

// The bytes every connection holds for requests read ahead and answers not
// yet written, against one bound for the whole server. On the I/O thread
// only.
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

  std::size_t held() const { return held_; }
  std::size_t bound() const { return bound_; }
  bool allows(std::size_t more) const { return held_ + more <= bound_; }

  void charge(std::size_t bytes) { held_ += bytes; }
  void release(std::size_t bytes) { held_ -= bytes < held_ ? bytes : held_; }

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
  bool mayAsk(std::size_t bytes) const { return asked_ == 0 || asked_ + bytes <= askBound_; }
  void ask(std::size_t bytes) { asked_ += bytes; }
  void answered(std::size_t bytes);
  void waitToAsk(std::function<void()> retry) { waiting_.push_back(std::move(retry)); }

 private:
  std::size_t bound_;
  std::size_t askBound_;
  std::size_t held_ = 0;
  std::size_t asked_ = 0;
  std::vector<std::function<void()>> waiting_;
  ticket next_ = 1;
  std::map<ticket, std::function<void()>> writers_;  // oldest first
};

}  // namespace vesk_host
