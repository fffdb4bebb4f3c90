#pragma once

#include <string>
#include <vector>

#include "debug_output.h"

// Collects what the plug-in writes to the debugger output during a test.
class debug_lines {
 public:
  debug_lines() : capture_([this](const char* text) { lines.emplace_back(text); }) {}
  std::vector<std::string> lines;

 private:
  vesk_debug_capture capture_;
};
