/*
 * Splits a line in one pass from left to right: skip blanks, then gather one word until the next
 * unquoted blank. Quoted stretches are unescaped and joined to the bare text around them, so a
 * word may mix both. An unclosed quote ends the split with an error, leaving just the words
 * completed before it.
 */
#include "words.h"

#include <fmt/format.h>

namespace vesk_host {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escape at line[at] (after the backslash): how many characters it takes
// and the byte it stands for; 0 when it is no escape.
std::size_t sessionEscape(std::string_view line, std::size_t at, char& byte) {
  switch (line[at]) {
    case 'n':
      byte = '\n';
      return 1;
    case 'r':
      byte = '\r';
      return 1;
    case 't':
      byte = '\t';
      return 1;
    case 'x':
      // Here at is the x itself, so both digits must lie within the line; \x41 takes three
      // characters and gives 'A'. With fewer digits the backslash stays as text.
      if (at + 2 < line.size() && hexDigit(line[at + 1]) >= 0 && hexDigit(line[at + 2]) >= 0) {
        byte = static_cast<char>(hexDigit(line[at + 1]) * 16 + hexDigit(line[at + 2]));
        return 3;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

word_split splitWords(std::string_view line, quote_escapes escapes) {
  word_split out;
  // A session line has a few words: room for them at once, not by doubling.
  out.words.reserve(8);
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    // Tested only where a word begins, so a#b is one word.
    if (at >= line.size() || line[at] == '#') break;

    word current;
    current.column = at + 1;
    bool seenQuote = false;
    while (at < line.size() && !blank(line[at])) {
      if (line[at] != '"') {
        current.text += line[at++];
        // Stops growing at the first quote: name="two words" gives the text name=two words with
        // plain 5. An empty pair of quotes still makes a word, with empty text.
        if (!seenQuote) current.plain = current.text.size();
        continue;
      }
      const std::size_t opened = at++;
      seenQuote = true;
      current.quoted = true;
      bool closed = false;
      while (at < line.size()) {
        const char c = line[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        char byte = 0;
        std::size_t taken = 0;
        // Handled first, for both kinds of escapes, so that an escaped quote does not close the
        // stretch.
        if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\'))
          current.text += line[at++];
        else if (c == '\\' && at < line.size() && escapes == quote_escapes::session &&
                 (taken = sessionEscape(line, at, byte)) > 0) {
          current.text += byte;
          at += taken;
        } else {
          current.text += c;
        }
      }
      if (!closed) {
        // opened counts from 0, the message from 1.
        out.error = fmt::format("unterminated double quote (opened at column {})", opened + 1);
        return out;
      }
    }
    out.words.push_back(std::move(current));
  }
  return out;
}

}  // namespace vesk_host
