#pragma once

#include <cstddef>
#include <cstdint>

// A message text split into a head, up to 32 parts each introduced by '.',
// and the value after the first '='. For example "x.y.z=v.w" gives head "x",
// parts "y" and "z", value "v.w".
//
// A host builds this record itself for a button press (the message of a
// vesk_button_record), so its fields, their order and widths are binary
// interface: do not reorder, resize or add fields. Plain data: whoever fills
// it owns the text and frees it. Every text pointer points into that text
// (buffer, when the record holds a copy) or at a shared empty text; none is
// ever null. Of a record the host built, a plug-in reads only head and value.
struct vesk_parsed_message_data {
  static constexpr int maxParts = 32;

  const char* head;  // text before the first '.' or '='; all of it without either
  const char* parts[maxParts];
  const char* value;       // text after the first '='; empty without one
  std::int32_t partCount;  // entries of parts filled, 0 to 32
  bool hasValue;           // a '=' was found
  char* buffer;            // the record's own copy of the text; null for a null or empty text
};

#define VESK_PARSED_MESSAGE_LAYOUT(P)                                                              \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, head) == 0, "head");    \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, parts) == (P),          \
                "parts");                                                                          \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, value) == 33 * (P),     \
                "value");                                                                          \
  static_assert(sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, partCount) == 34 * (P), \
                "partCount");                                                                      \
  static_assert(                                                                                   \
      sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, hasValue) == 34 * (P) + 4,        \
      "hasValue");                                                                                 \
  static_assert(                                                                                   \
      sizeof(void*) != (P) || offsetof(vesk_parsed_message_data, buffer) == 34 * (P) + 8,          \
      "buffer");                                                                                   \
  static_assert(sizeof(void*) != (P) || sizeof(vesk_parsed_message_data) == 35 * (P) + 8, "size")

// 32-bit: 0, 4, 132, 136, 140, 144; size 148. 64-bit: 0, 8, 264, 272, 276, 280; size 288.
VESK_PARSED_MESSAGE_LAYOUT(4);
VESK_PARSED_MESSAGE_LAYOUT(8);
#undef VESK_PARSED_MESSAGE_LAYOUT
