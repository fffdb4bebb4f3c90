#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vesk_client_host.h"

// A host that records every command the plug-in sends, replies as the test
// scripts it, owns every buffer it hands out, and fails the test when the
// reply protocol is broken: a "TG"/"XI" reply must come back with kind 5
// exactly once, as the same pointer, before the plug-in's operation returns
// (checked by settled() and before the next command); no other reply may
// come back at all.
class recording_host : public vesk_client_host {
 public:
  struct call {
    std::string text;
    int kind;
  };

  recording_host() = default;
  recording_host(const recording_host&) = delete;
  recording_host& operator=(const recording_host&) = delete;
  ~recording_host();

  char* command(const char* text, int kind) override;

  // Reply to the exact command text with this text, or with null.
  void reply(const std::string& command, const std::string& text) { replies_[command] = text; }
  void replyNull(const std::string& command) { replies_[command] = std::nullopt; }
  // Fallback for commands with no scripted reply: by default "PS" gets a
  // non-null reply and everything else null.
  std::function<std::optional<std::string>(const std::string& command)> respond;

  // Kind-0 command texts, in order.
  const std::vector<std::string>& commands() const { return commands_; }
  // Every call, both kinds, in order.
  const std::vector<call>& calls() const { return calls_; }
  // Every call as one readable list: kind-0 texts as sent, a kind 5 as
  // "(handed back) " and the reply it returned.
  std::vector<std::string> callTexts() const;
  // Commands since the last take(), then forgets them.
  std::vector<std::string> take();
  void clear();

  // Fails the test if a "TG"/"XI" reply is still out. Call after each
  // operation of the plug-in that the test drives.
  void settled() const;
  int releasedCount() const { return released_; }

 private:
  std::vector<std::string> commands_;
  std::vector<call> calls_;
  std::size_t taken_ = 0;
  std::map<std::string, std::optional<std::string>> replies_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::set<const char*> outstanding_;  // "TG"/"XI" replies not yet handed back
  std::set<const char*> keep_;         // replies that must never come back
  int released_ = 0;
};
