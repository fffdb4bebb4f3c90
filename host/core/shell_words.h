// A command the host prints for a person to paste into a shell: each word
// quoted so that the shell reads it back as that one word, whatever it holds
// (a recording's name comes from a client and may hold ';', '$(...)' or a
// quote).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk_host {

// The word as is when it holds only characters no shell treats specially,
// else between single quotes, each single quote of it written as '\''.
std::string shellWord(std::string_view word);

// The words, each as shellWord gives it, joined by single blanks.
std::string shellCommand(const std::vector<std::string>& words);

}  // namespace vesk_host
