#include "words.h"

#include <fmt/format.h>

namespace vesk_host {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

word_split splitWords(std::string_view line) {
  word_split out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at >= line.size() || line[at] == '#') break;

    word current;
    current.column = at + 1;
    bool seenQuote = false;
    while (at < line.size() && !blank(line[at])) {
      if (line[at] != '"') {
        current.text += line[at++];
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
        if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\'))
          current.text += line[at++];
        else
          current.text += c;
      }
      if (!closed) {
        out.error = fmt::format("unterminated double quote (opened at column {})", opened + 1);
        return out;
      }
    }
    out.words.push_back(std::move(current));
  }
  return out;
}

}  // namespace vesk_host
