// Runs a program of ours as a user would, from a shell, and gathers what it
// prints (both streams) and how it exits.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vesk_test {

struct program_result {
  int exit = -1;  // -1: it did not exit by itself
  std::string output;
};

inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// program (quoted here) with arguments (a shell's words, as given), input on
// its standard input.
inline program_result runProgram(const std::string& program, const std::string& arguments,
                                 const std::string& input = "") {
  // A file of this process's own: tests of other processes run beside it.
  const std::string inputFile =
      ::testing::TempDir() + "program_input_" + std::to_string(::getpid());
  std::ofstream(inputFile) << input;
  const std::string command =
      shellQuoted(program) + " " + arguments + " < " + shellQuoted(inputFile) + " 2>&1";
  program_result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    const int status = ::pclose(pipe);
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::remove(inputFile.c_str());
  return result;
}

}  // namespace vesk_test
