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
    returnedBytes_ += found->second.size;
    returned_.emplace_back(found->first, std::move(found->second));
    out_.erase(found);
    while (returned_.size() > 1 &&
           (returned_.size() > rememberedReturns || returnedBytes_ > rememberedBytes)) {
      returnedBytes_ -= returned_.front().second.size;
      returned_.pop_front();
    }
    ++handedBack_;
    return result;
  }
  for (const auto& [key, e] : returned_)
    if (key == address(pointer)) return {hand_back::twice, e.command};
  return {hand_back::notHandedOut, ""};
}

std::vector<std::string> reply_ledger::overdue() {
  std::vector<std::string> commands;
  for (auto& [key, e] : out_) {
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
