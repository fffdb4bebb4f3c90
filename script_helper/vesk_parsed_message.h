#pragma once

#include <cstddef>
#include <cstdint>

// A message text split into a head, up to 32 parts each introduced by '.',
// and the value after the first '='. For example "x.y.z=v.w" gives head "x",
// parts "y" and "z", value "v.w".
//
// Hosts build this record themselves for button presses, so its fields, their
// order and widths are binary interface: do not reorder, resize or add fields.
// Every text pointer points into buffer (or, in a record parsed in place,
// into the text it was parsed from) or at one shared static empty text; none
// is ever null.
struct vesk_parsed_message {
  static constexpr int maxParts = 32;

  const char* head;
  const char* parts[maxParts];
  const char* value;
  std::int32_t partCount;
  bool hasValue;
  char* buffer;  // the record's own copy of the text; null when it owns none

  // One allocation: the copy of the text.
  explicit vesk_parsed_message(const char* text);
  // Parses text where it lies, writing NULs into it, for a caller that has
  // copied the text somewhere that outlives the record (a stack buffer): no
  // allocation, and buffer stays null. Only on a record made from null.
  void parseInPlace(char* text) noexcept;
  ~vesk_parsed_message();
  vesk_parsed_message(const vesk_parsed_message&) = delete;
  vesk_parsed_message& operator=(const vesk_parsed_message&) = delete;

  // The shared empty text every unset pointer refers to.
  static const char* emptyText() noexcept;
};

#define VESK_PARSED_MESSAGE_LAYOUT(P)                                                            \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, head) == 0, "head");       \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, parts) == (P), "parts");   \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, value) == 33 * (P),        \
                "value");                                                                        \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, partCount) == 34 * (P),    \
                "partCount");                                                                    \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, hasValue) == 34 * (P) + 4, \
                "hasValue");                                                                     \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message, buffer) == 34 * (P) + 8,   \
                "buffer");                                                                       \
  static_assert(sizeof(void*) != (P) || sizeof(vesk_parsed_message) == 35 * (P) + 8, "size")

// 32-bit: 0, 4, 132, 136, 140, 144; size 148. 64-bit: 0, 8, 264, 272, 276, 280; size 288.
VESK_PARSED_MESSAGE_LAYOUT(4);
VESK_PARSED_MESSAGE_LAYOUT(8);
#undef VESK_PARSED_MESSAGE_LAYOUT
