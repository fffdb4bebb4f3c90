/*
 * Answers commands from the test's script and follows the reply buffers by pointer: command()
 * sorts each new one into outstanding_ or keep_, and a later kind 5 is checked against those sets.
 * A breach is reported as a test failure, and the test carries on.
 */
#include "recording_host.h"

#include <gtest/gtest.h>

#include <cstring>

recording_host::~recording_host() {
  EXPECT_TRUE(outstanding_.empty()) << outstanding_.size() << " reply(s) never handed back";
}

char* recording_host::command(const char* text, int kind) {
  EXPECT_NE(text, nullptr) << "command with a null text, kind " << kind;
  if (!text) return nullptr;
  if (kind == vesk_command_release_reply) {
    calls_.push_back({text, kind});
    // The lookup compares addresses, not text, so an equal string in another buffer does not count
    // as the reply.
    if (outstanding_.erase(text) == 1) {
      ++released_;
    } else if (keep_.count(text)) {
      ADD_FAILURE() << "a reply that is not handed back came back with kind 5: " << text;
    } else {
      ADD_FAILURE() << "kind 5 with a pointer this host did not hand out (or handed back twice)";
    }
    return nullptr;
  }
  EXPECT_EQ(kind, vesk_command_run) << "unexpected command kind for " << text;
  EXPECT_TRUE(outstanding_.empty()) << "a TG/XI reply was still out when '" << text << "' was sent";
  calls_.push_back({text, kind});
  commands_.push_back(text);

  std::optional<std::string> answer;
  const auto scripted = replies_.find(text);
  // A command scripted with null counts as found, so it gets null and reaches neither respond nor
  // the PS default.
  if (scripted != replies_.end()) {
    answer = scripted->second;
  } else if (respond) {
    answer = respond(text);
  } else if (std::strncmp(text, "PS ", 3) == 0) {
    answer = "1";
  }
  if (!answer) return nullptr;

  // Buffers live as long as the host, even once handed back. No address is given out twice, so a
  // second hand-back cannot match a newer reply.
  buffers_.emplace_back(new char[answer->size() + 1]);
  char* buffer = buffers_.back().get();
  std::memcpy(buffer, answer->c_str(), answer->size() + 1);
  if (std::strncmp(text, "TG ", 3) == 0 || std::strncmp(text, "XI ", 3) == 0)
    outstanding_.insert(buffer);
  else
    keep_.insert(buffer);
  return buffer;
}

std::vector<std::string> recording_host::callTexts() const {
  std::vector<std::string> out;
  for (const call& c : calls_)
    out.push_back(c.kind == vesk_command_run ? c.text : "(handed back) " + c.text);
  return out;
}

std::vector<std::string> recording_host::take() {
  std::vector<std::string> fresh(commands_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                 commands_.end());
  taken_ = commands_.size();
  return fresh;
}

// Forgets the record only: scripted replies, buffers still out and the released count stay, so the
// protocol checks go on across it.
void recording_host::clear() {
  commands_.clear();
  calls_.clear();
  taken_ = 0;
}

void recording_host::settled() const {
  EXPECT_TRUE(outstanding_.empty()) << outstanding_.size()
                                    << " TG/XI reply(s) not handed back before the operation "
                                       "returned";
}
