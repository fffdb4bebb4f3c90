#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_host {

// One word of a panel-file or session line.
struct word {
  std::string text;
  bool quoted = false;     // some of it was between double quotes
  std::size_t plain = 0;   // how many of its characters came before the first quote
  std::size_t column = 0;  // 1-based column where it starts
};

struct word_split {
  std::vector<word> words;
  std::string error;  // empty when the line split cleanly
};

// What a backslash means inside double quotes.
enum class quote_escapes {
  quote_and_backslash,  // \" and \\ only (panel files)
  // also \n, \r, \t and \xNN (two hex digits), so that any text, a line feed
  // included, can be written on one session line
  session,
};

// Splits a line at blanks and tabs. A double-quoted stretch keeps its blanks
// and may sit inside a word (name="two words"); in it \" is a quote and \\ a
// backslash (and, for sessions, the escapes above); every other character,
// a backslash before any other, is itself. A '#' that starts an unquoted
// word comments out the rest of the line.
word_split splitWords(std::string_view line,
                      quote_escapes escapes = quote_escapes::quote_and_backslash);

}  // namespace vesk_host
