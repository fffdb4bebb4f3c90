#include "vesk_parsed_message.h"

#include <cstring>

namespace {
const char sharedEmpty[1] = {'\0'};
}

const char* vesk_parsed_message::emptyText() noexcept { return sharedEmpty; }

vesk_parsed_message::vesk_parsed_message(const char* text)
    : head(sharedEmpty), value(sharedEmpty), partCount(0), hasValue(false), buffer(nullptr) {
  for (const char*& part : parts) part = sharedEmpty;
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length == 0) return;

  buffer = new char[length + 1];
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  parseInPlace(buffer);
}

void vesk_parsed_message::parseInPlace(char* text) noexcept {
  if (!text || !*text) return;
  // Any non-empty text's head starts at its first character, so set it now;
  // the '.' and '=' below only end it.
  head = text;
  for (char* at = text; *at && partCount < maxParts; ++at) {
    if (*at == '.') {
      *at = '\0';
      parts[partCount++] = at + 1;
    } else if (*at == '=') {
      *at = '\0';
      hasValue = true;
      value = at + 1;
      break;
    }
  }
}

vesk_parsed_message::~vesk_parsed_message() { delete[] buffer; }
