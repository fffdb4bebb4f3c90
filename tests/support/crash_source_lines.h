// Where the test module's press crash stands in its source, for the tests
// that hold run, validate and serve to the same crash words.
#pragma once

#include <fstream>
#include <string>

namespace vesk_test {

// The number of the first line of the file at path that holds text; 0 if none.
inline int sourceLineOf(const char* path, const std::string& text) {
  std::ifstream source(path);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number)
    if (line.find(text) != std::string::npos) return number;
  return 0;
}

// The source lines a crash of the test module's press is named by.
inline std::string pressCrashLines(const char* testModuleSource) {
  return "crash at test_module.cpp:" +
         std::to_string(
             sourceLineOf(testModuleSource, "*static_cast<volatile int*>(nullptr) = 6;")) +
         ", called from press at test_module.cpp:" +
         std::to_string(sourceLineOf(testModuleSource, "crash();  // the press's crash line"));
}

}  // namespace vesk_test
