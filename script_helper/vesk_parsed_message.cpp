/*
 * Splits a message text into fields that point into a private copy, which the record owns and
 * frees.
 */
#include "vesk_parsed_message.h"

#include <cstring>

#include "vesk_message_grammar.h"

const char* vesk_parsed_message::emptyText() noexcept { return vesk_message_empty_text; }

vesk_parsed_message::vesk_parsed_message(const char* text) : vesk_parsed_message_data{} {
  vesk_clear_message(*this);
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length == 0) return;

  buffer = new char[length + 1];
  std::memcpy(buffer, text, length + 1);
  parseInPlace(buffer);
}

void vesk_parsed_message::parseInPlace(char* text) noexcept {
  vesk_parse_message_in_place(*this, text);
}

// For a record parsed in place buffer is null, so this frees nothing and the caller keeps its
// text.
vesk_parsed_message::~vesk_parsed_message() { delete[] buffer; }
