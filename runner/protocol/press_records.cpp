#include "press_records.h"

#include <cstring>

namespace vesk_runner {

namespace {
const char emptyText[1] = {'\0'};
}  // namespace

press_records::press_records(std::string panel, std::string control, const std::string& message,
                             std::uintptr_t serial)
    : panel_(std::move(panel)), control_(std::move(control)) {
  message_.head = emptyText;
  for (const char*& part : message_.parts) part = emptyText;
  message_.value = emptyText;
  message_.partCount = 0;
  message_.hasValue = false;
  message_.buffer = nullptr;

  if (!message.empty()) {
    buffer_.reset(new char[message.size() + 1]);
    std::memcpy(buffer_.get(), message.c_str(), message.size() + 1);
    char* const text = buffer_.get();
    message_.buffer = text;
    message_.head = text;
    for (std::size_t at = 0;
         at < message.size() && message_.partCount < vesk_parsed_message_data::maxParts; ++at) {
      if (text[at] == '.') {
        text[at] = '\0';
        message_.parts[message_.partCount++] = text + at + 1;
      } else if (text[at] == '=') {
        text[at] = '\0';
        message_.hasValue = true;
        message_.value = text + at + 1;
        break;
      }
    }
  }

  record_.hostWord1 = serial;
  record_.hostWord2 = 0;
  record_.panel = panel_.c_str();
  record_.control = control_.c_str();
  record_.message = &message_;
}

}  // namespace vesk_runner
