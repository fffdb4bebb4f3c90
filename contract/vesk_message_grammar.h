#pragma once

#include "vesk_parsed_message_data.h"

// The message grammar of vesk_parsed_message_data, as code: the one parse
// that the bridge (a plug-in's own records) and a host (the record of a
// press it builds) both make, so the two cannot read a message differently.

// Every text pointer of an unset record points here.
inline constexpr char vesk_message_empty_text[1] = {'\0'};

// An empty record: no head, parts or value, no buffer.
inline void vesk_clear_message(vesk_parsed_message_data& record) noexcept {
  record.head = vesk_message_empty_text;
  for (const char*& part : record.parts) part = vesk_message_empty_text;
  record.value = vesk_message_empty_text;
  record.partCount = 0;
  record.hasValue = false;
  record.buffer = nullptr;
}

// Parses text where it lies into a cleared record, writing a NUL over each
// '.' and the '=' it takes. The text ends at its first NUL, as any C reader
// of it sees it; an empty or null text leaves the record empty. buffer is
// left to the caller.
inline void vesk_parse_message_in_place(vesk_parsed_message_data& record, char* text) noexcept {
  if (!text || !*text) return;
  // Any non-empty text's head starts at its first character; the '.' and '='
  // below only end it.
  record.head = text;
  for (char* at = text; *at && record.partCount < vesk_parsed_message_data::maxParts; ++at) {
    if (*at == '.') {
      *at = '\0';
      record.parts[record.partCount++] = at + 1;
    } else if (*at == '=') {
      *at = '\0';
      record.hasValue = true;
      record.value = at + 1;
      break;
    }
  }
}
