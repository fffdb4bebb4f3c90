#pragma once

#include <string>
#include <string_view>

namespace vesk_host {

// How a text from the plug-in (bytes, not necessarily UTF-8) is made safe to
// show in one medium. A byte the policy names becomes its name; otherwise a
// control byte (below 0x20, and 0x7f) and a byte from 0x80 become \xNN,
// unless the policy keeps them.
struct escape_policy {
  // The replacement for a byte, or empty for none. A byte may name itself,
  // which keeps it where it would otherwise be written as \xNN.
  std::string_view (*named)(char byte);
  // Control bytes are kept (the medium escapes them itself).
  bool keepControls;
  // Bytes from 0x80 are kept where they form valid UTF-8 sequences.
  bool keepUtf8;
};

// The trace's: one line, quotes and backslashes escaped, C's names for line
// feed, carriage return and tab, everything beyond ASCII as \xNN.
extern const escape_policy traceEscapes;
// XML text and attributes: the four entities; line feed and tab kept; XML 1.0
// has no escape for other control bytes, so they are \xNN, as is anything
// beyond ASCII.
extern const escape_policy xmlEscapes;
// A JSON string's content, which the JSON writer escapes further: valid UTF-8
// kept, any other byte \xNN.
extern const escape_policy jsonEscapes;

std::string escapeText(std::string_view text, const escape_policy& policy);

}  // namespace vesk_host
