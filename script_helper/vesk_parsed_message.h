#pragma once

#include <type_traits>

#include "vesk_parsed_message_data.h"

// The bridge's parse of a message text into the shared record. The record
// adds no field, so a pointer to it is a pointer to the layout a host reads.
// A record made from a text owns its copy (buffer) and frees it; one parsed
// in place points into the caller's text and owns nothing.
struct vesk_parsed_message : vesk_parsed_message_data {
  // One allocation: the copy of the text.
  explicit vesk_parsed_message(const char* text);
  // Parses text where it lies, writing NULs into it, for a caller that has
  // copied the text somewhere that outlives the record (a stack buffer): no
  // allocation, and buffer stays null. Only on a record made from null.
  void parseInPlace(char* text) noexcept;
  ~vesk_parsed_message();
  // Not copyable: its pointers lead into its own buffer.
  vesk_parsed_message(const vesk_parsed_message&) = delete;
  vesk_parsed_message& operator=(const vesk_parsed_message&) = delete;

  // The shared empty text every unset pointer refers to.
  static const char* emptyText() noexcept;
};

static_assert(sizeof(vesk_parsed_message) == sizeof(vesk_parsed_message_data) &&
                  std::is_standard_layout<vesk_parsed_message>::value,
              "the parse adds nothing to the shared layout");
