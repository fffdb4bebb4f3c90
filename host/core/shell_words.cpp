/*
 * Quotes words for a shell, one at a time, and joins them into a command line.
 */
#include "shell_words.h"

namespace vesk_host {

std::string shellWord(std::string_view word) {
  constexpr std::string_view plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:,+@%";
  // An empty word must be quoted too, as '', or the shell would drop it.
  if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos)
    return std::string(word);
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string shellCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    // Works as a separator test because shellWord never returns an empty string.
    if (!command.empty()) command += ' ';
    command += shellWord(word);
  }
  return command;
}

}  // namespace vesk_host
