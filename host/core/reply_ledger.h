#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reply_window.h"

namespace vesk_host {

// The buffer protocol, kept from the host's side. A reply the host hands out
// for "TG" or "XI" must come back with command kind 5 exactly once, as the
// same pointer, before the plug-in's call returns; the "PS" reply and every
// pointer the host never handed out must never come back. Pointers that come
// back are only compared, never read.
class reply_ledger {
 public:
  reply_ledger();
  reply_ledger(const reply_ledger&) = delete;
  reply_ledger& operator=(const reply_ledger&) = delete;

  // The host owns the buffer until the plug-in hands it back.
  char* handOut(std::string command, std::string_view text);
  // The "PS" reply: the host's own, never to come back.
  char* keptReply() { return kept_; }

  enum class hand_back {
    returned,      // a reply that was out
    returnedLate,  // a reply that was out past the end of the call that got it
    twice,         // a reply that had already come back
    kept,          // the "PS" reply
    notHandedOut,  // a pointer the host never handed out
    null,          // a null pointer
  };
  struct outcome {
    hand_back status;
    std::string command;  // the command whose reply it was, when known
  };
  outcome handBack(const void* pointer);

  // Replies still out as a call into the plug-in returns. Each is returned
  // once; if it comes back later it counts as late.
  std::vector<std::string> overdue();
  // Commands whose replies are still out.
  std::vector<std::string> outstanding() const;

  void pluginReplyReceived() { ++pluginReplies_; }
  void pluginReplyHandedBack() { ++pluginRepliesBack_; }

  // Returned buffers stay allocated while the reply window remembers them,
  // the window a runner keeps for its copies too.
  using window = vesk_runner::reply_window<std::uintptr_t>;
  static constexpr std::size_t rememberedReturns = window::count;
  static constexpr std::size_t rememberedBytes = window::bytes;
  // Bytes of the returned buffers still kept.
  std::size_t keptBytes() const { return window_.bytesHeld(); }

  int handedOut() const { return handedOut_; }
  int handedBack() const { return handedBack_; }
  int pluginReplies() const { return pluginReplies_; }
  int pluginRepliesBack() const { return pluginRepliesBack_; }

 private:
  struct entry {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    std::string command;
    bool late = false;
  };

  std::map<std::uintptr_t, entry> out_;
  std::map<std::uintptr_t, entry> returned_;
  window window_;
  char kept_[3] = {'o', 'k', '\0'};
  int handedOut_ = 0;
  int handedBack_ = 0;
  int pluginReplies_ = 0;
  int pluginRepliesBack_ = 0;
};

}  // namespace vesk_host
