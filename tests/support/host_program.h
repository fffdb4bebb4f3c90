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

// A program that has not ended by then is hung: a test waits no longer.
constexpr int programDeadlineSeconds = 300;

// program (quoted here) with arguments (a shell's words, as given), input on
// its standard input. One still running at the deadline is killed, with its
// process group, and the output says so.
inline program_result runProgram(const std::string& program, const std::string& arguments,
                                 const std::string& input = "",
                                 int deadlineSeconds = programDeadlineSeconds) {
  // A file of this process's own: tests of other processes run beside it.
  const std::string inputFile =
      ::testing::TempDir() + "program_input_" + std::to_string(::getpid());
  std::ofstream(inputFile) << input;
  // coreutils' timeout runs the program in a process group of its own, and
  // kills it all: a runner the program started goes too.
  const std::string command = "timeout --kill-after=5 " + std::to_string(deadlineSeconds) + " " +
                              shellQuoted(program) + " " + arguments + " < " +
                              shellQuoted(inputFile) + " 2>&1";
  program_result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    const int status = ::pclose(pipe);
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout's own statuses: the program was ended, or could not be started.
    if (result.exit == 124 || result.exit == 137) {
      result.exit = -1;
      result.output += "\n[test: " + program + " did not end within " +
                       std::to_string(deadlineSeconds) + " s and was killed]\n";
    }
  } else {
    result.output = "[test: could not start a shell for " + program + "]";
  }
  std::remove(inputFile.c_str());
  return result;
}

}  // namespace vesk_test
