#include "validator.h"

#include <fmt/format.h>

#include <cstring>

#include "check_table.h"
#include "isolation.h"

namespace vesk_host {

int validate(const validate_options& options, std::ostream& out) {
  bool known = options.only.empty();
  for (const check& c : checkTable()) known = known || options.only == c.name;
  if (!known) {
    out << "validate: no check named " << options.only << "; the checks are:";
    for (const check& c : checkTable()) out << ' ' << c.name;
    out << '\n';
    return 2;
  }
  out << fmt::format("validate {} (panel directory {}, seed {}, {} random steps)\n", options.module,
                     options.panelDirectory, options.seed, options.steps);
  int passed = 0;
  int failed = 0;
  for (const check& c : checkTable()) {
    if (!options.only.empty() && options.only != c.name) continue;
    out.flush();
    const child_outcome result = runIsolated(c, options);
    std::string info;
    std::string warning;
    std::string lastCall;
    std::vector<std::string> reasons;
    std::vector<std::string> rest;
    for (const std::string& line : result.lines) {
      if (line.rfind("call: ", 0) == 0)
        lastCall = line.substr(6);
      else if (line.rfind("info: ", 0) == 0)
        info = line.substr(6);
      else if (line.rfind("warning: ", 0) == 0)
        warning = line.substr(9);
      else if (line.rfind("reason: ", 0) == 0)
        reasons.push_back(line.substr(8));
      else
        rest.push_back(line.rfind("trace: ", 0) == 0 ? line.substr(7) : line);
    }
    if (result.passed) {
      ++passed;
      out << fmt::format("  pass  {:<18} {}\n", c.name, info);
      if (!warning.empty()) out << "        warning: " << warning << '\n';
      if (options.verbose)
        for (const std::string& line : rest) out << "        | " << line << '\n';
      continue;
    }
    ++failed;
    std::string verdict = result.verdict;
    // A crash or a hang leaves no reason of its own: name the call it happened in.
    if (reasons.empty() && !lastCall.empty()) verdict += " (during: " + lastCall + ")";
    out << fmt::format("  FAIL  {:<18} {}\n", c.name, reasons.empty() ? verdict : reasons.front());
    for (std::size_t i = 1; i < reasons.size(); ++i) out << "        " << reasons[i] << '\n';
    if (!reasons.empty() && result.verdict != "contract broken")
      out << "        " << verdict << '\n';
    const std::size_t from = rest.size() > 40 ? rest.size() - 40 : 0;
    for (std::size_t i = from; i < rest.size(); ++i) out << "        | " << rest[i] << '\n';
    if (std::strcmp(c.name, "load") == 0) {
      out << "validate: the module cannot even be loaded and deleted; the other checks were not "
             "run\n";
      break;
    }
  }
  out << fmt::format("validate: {} passed, {} failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace vesk_host
