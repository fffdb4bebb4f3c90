#include "press_records.h"

#include <cstring>

#include "vesk_message_grammar.h"

namespace vesk_runner {

press_records::press_records(std::string panel, std::string control, const std::string& message,
                             std::uintptr_t serial)
    : panel_(std::move(panel)), control_(std::move(control)) {
  vesk_clear_message(message_);
  // The plug-in reads the message as a C text: up to its first NUL.
  const std::size_t length = std::strlen(message.c_str());
  if (length > 0) {
    buffer_.reset(new char[length + 1]);
    std::memcpy(buffer_.get(), message.c_str(), length + 1);
    message_.buffer = buffer_.get();
    vesk_parse_message_in_place(message_, buffer_.get());
  }

  record_.hostWord1 = serial;
  record_.hostWord2 = 0;
  record_.panel = panel_.c_str();
  record_.control = control_.c_str();
  record_.message = &message_;
}

}  // namespace vesk_runner
