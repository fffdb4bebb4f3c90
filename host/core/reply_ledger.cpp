/*
 * Tracks each reply buffer by its address as it moves from out_ to returned_ and is at last freed
 * when the window forgets it. handBack sorts a pointer by which of these places knows it, without
 * reading through it.
 */
#include "reply_ledger.h"

#include <cstring>

namespace vesk_host {

namespace {
std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
}  // namespace

reply_ledger::reply_ledger() = default;

char* reply_ledger::handOut(std::string command, std::string_view text) {
  entry e;
  e.buffer.reset(new char[text.size() + 1]);
  std::memcpy(e.buffer.get(), text.data(), text.size());
  e.buffer[text.size()] = '\0';
  e.size = text.size() + 1;
  e.command = std::move(command);
  // Taken before the entry is moved into the map; the move leaves the heap buffer at the same
  // address.
  char* const buffer = e.buffer.get();
  out_.emplace(address(buffer), std::move(e));
  ++handedOut_;
  return buffer;
}

reply_ledger::outcome reply_ledger::handBack(const void* pointer) {
  if (!pointer) return {hand_back::null, ""};
  if (pointer == kept_) return {hand_back::kept, ""};
  const auto found = out_.find(address(pointer));
  if (found != out_.end()) {
    const bool late = found->second.late;
    outcome result{late ? hand_back::returnedLate : hand_back::returned, found->second.command};
    const std::size_t size = found->second.size;
    // The node moves with its buffer still allocated, so no new reply can get this address while
    // it is remembered, and a second return is recognised as twice.
    returned_.insert(out_.extract(found));
    window_.remember(address(pointer), size,
                     [this](std::uintptr_t forgotten) { returned_.erase(forgotten); });
    ++handedBack_;
    return result;
  }
  if (const auto back = returned_.find(address(pointer)); back != returned_.end())
    return {hand_back::twice, back->second.command};
  return {hand_back::notHandedOut, ""};
}

std::vector<std::string> reply_ledger::overdue() {
  std::vector<std::string> commands;
  for (auto& [key, e] : out_) {
    // Marking an entry late leaves it in out_, so a later hand-back still finds it and gives
    // returnedLate.
    if (e.late) continue;
    e.late = true;
    commands.push_back(e.command);
  }
  return commands;
}

std::vector<std::string> reply_ledger::outstanding() const {
  std::vector<std::string> commands;
  for (const auto& [key, e] : out_) commands.push_back(e.command);
  return commands;
}

}  // namespace vesk_host
