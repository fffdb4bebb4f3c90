#pragma once

#include <vector>

namespace vesk_host {

class check_context;

// One check: its name on the command line and in the reports, a line that
// says what it does, and the work, run in a child process of its own.
struct check {
  const char* name;
  const char* description;
  void (*run)(check_context&);
};

// Every check, in the order they run; "load" first, since the others need it.
const std::vector<check>& checkTable();

}  // namespace vesk_host
