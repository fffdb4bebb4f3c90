#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What every target needs beside the fuzzer's own provider.

// A failed expectation: the fuzzer keeps the input as a crash.
[[noreturn]] inline void fuzzFail(std::string_view what) {
  std::fprintf(stderr, "expectation failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void fuzzCheck(bool holds, std::string_view what) {
  if (!holds) fuzzFail(what);
}

// A word between double quotes as the panel-file and session readers take it.
inline std::string quotedWord(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The text without the bytes that end a line or a C text.
inline std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\0' || c == '\n' || c == '\r') c = '_';
  return text;
}
