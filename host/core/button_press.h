#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vesk_button_record.h"
#include "vesk_parsed_message.h"

namespace vesk_host {

// The host's own parsed message: the shared layout, filled by the host's own
// parse. The plug-in reads it through its declaration of vesk_parsed_message,
// so every field must sit where that declaration puts it.
struct host_parsed_message {
  const char* head;
  const char* parts[vesk_parsed_message::maxParts];
  const char* value;
  std::int32_t partCount;
  bool hasValue;
  char* buffer;
};

static_assert(sizeof(host_parsed_message) == sizeof(vesk_parsed_message), "size");
static_assert(offsetof(host_parsed_message, head) == offsetof(vesk_parsed_message, head), "head");
static_assert(offsetof(host_parsed_message, parts) == offsetof(vesk_parsed_message, parts),
              "parts");
static_assert(offsetof(host_parsed_message, value) == offsetof(vesk_parsed_message, value),
              "value");
static_assert(offsetof(host_parsed_message, partCount) == offsetof(vesk_parsed_message, partCount),
              "partCount");
static_assert(offsetof(host_parsed_message, hasValue) == offsetof(vesk_parsed_message, hasValue),
              "hasValue");
static_assert(offsetof(host_parsed_message, buffer) == offsetof(vesk_parsed_message, buffer),
              "buffer");

// The records of one button press, valid while the object lives: a
// vesk_button_record whose message is the press's message text parsed into a
// head, up to 32 dotted parts and the value after the first '='.
class button_press {
 public:
  button_press(std::string panel, std::string control, const std::string& message,
               std::uintptr_t serial);
  button_press(const button_press&) = delete;
  button_press& operator=(const button_press&) = delete;

  vesk_button_record* record() { return &record_; }
  const host_parsed_message& message() const { return message_; }

 private:
  std::string panel_;
  std::string control_;
  std::unique_ptr<char[]> buffer_;
  host_parsed_message message_{};
  vesk_button_record record_{};
};

}  // namespace vesk_host
