#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vesk_button_record.h"

namespace vesk_host {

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
  const vesk_parsed_message_data& message() const { return message_; }

 private:
  std::string panel_;
  std::string control_;
  std::unique_ptr<char[]> buffer_;
  vesk_parsed_message_data message_{};
  vesk_button_record record_{};
};

}  // namespace vesk_host
