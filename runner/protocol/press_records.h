#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vesk_button_record.h"

namespace vesk_runner {

// A press as the plug-in reads it, rebuilt in the plug-in's own layout from
// its fields, by the runner from what the host sent and by the emulator for a
// module in its own process: the record, and its message parsed into a
// head, up to 32 dotted parts and the value after the first '='. Valid while
// the object lives.
class press_records {
 public:
  press_records(std::string panel, std::string control, const std::string& message,
                std::uintptr_t serial);
  press_records(const press_records&) = delete;
  press_records& operator=(const press_records&) = delete;

  vesk_button_record* record() { return &record_; }

 private:
  std::string panel_;
  std::string control_;
  std::unique_ptr<char[]> buffer_;
  vesk_parsed_message_data message_{};
  vesk_button_record record_{};
};

}  // namespace vesk_runner
