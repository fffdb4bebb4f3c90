#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_host {

// How a text from the plug-in (bytes, not necessarily UTF-8) is made safe to
// show in one medium: a table of what each byte becomes. A byte the medium
// names becomes its name; otherwise a control byte (below 0x20, and 0x7f) and
// a byte from 0x80 become \xNN, unless the medium keeps them.
struct escape_policy {
  struct replacement {
    char text[7];
    std::uint8_t size;  // 0: the byte stands for itself
  };
  replacement bytes[256];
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
// A JSON string's content, which the JSON writer escapes further: well-formed
// UTF-8 kept, any other byte \xNN.
extern const escape_policy jsonEscapes;

std::string escapeText(std::string_view text, const escape_policy& policy);
// Whether text is well-formed UTF-8 throughout: what jsonEscapes keeps as it is.
bool validUtf8(std::string_view text);
// The same, appended to out.
void appendEscaped(std::string& out, std::string_view text, const escape_policy& policy);

}  // namespace vesk_host
