#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// What every target needs beside the fuzzer's own provider.

// A failed expectation: the fuzzer keeps the input as a crash.
[[noreturn]] inline void fuzzFail(const std::string& what) {
  std::fprintf(stderr, "expectation failed: %s\n", what.c_str());
  std::abort();
}

inline void fuzzCheck(bool holds, const std::string& what) {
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
