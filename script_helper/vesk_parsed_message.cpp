#include "vesk_parsed_message.h"

#include <cstring>

namespace {
const char sharedEmpty[1] = {'\0'};
}

const char* vesk_parsed_message::emptyText() noexcept { return sharedEmpty; }

vesk_parsed_message::vesk_parsed_message(const char* text) : vesk_parsed_message_data{} {
  head = sharedEmpty;
  value = sharedEmpty;
  for (const char*& part : parts) part = sharedEmpty;
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length == 0) return;

  buffer = new char[length + 1];
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';

  // Any non-empty text's head starts at the copy's first character, so set it
  // now; the '.' and '=' below only end it.
  head = buffer;
  for (std::size_t at = 0; at < length && partCount < maxParts; ++at) {
    if (buffer[at] == '.') {
      buffer[at] = '\0';
      parts[partCount++] = buffer + at + 1;
    } else if (buffer[at] == '=') {
      buffer[at] = '\0';
      hasValue = true;
      value = buffer + at + 1;
      break;
    }
  }
}

vesk_parsed_message::~vesk_parsed_message() { delete[] buffer; }
