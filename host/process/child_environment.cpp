/*
 * Builds a child's environment by filtering this process's own, then appending the changes.
 */
#include "child_environment.h"

#include <algorithm>

extern char** environ;

namespace vesk_host {

namespace {

// Without a '=' the whole text is the name, so a bare "NAME" matches the inherited "NAME=value".
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
  const auto dropped = [&](const std::string& name) {
    return name.compare(0, 5, "VESK_") == 0 ||
           std::any_of(changes.begin(), changes.end(),
                       [&](const std::string& change) { return nameOf(change) == name; });
  };
  std::vector<std::string> out;
  for (char** at = environ; at && *at; ++at) {
    std::string entry = *at;
    if (!dropped(nameOf(entry))) out.push_back(std::move(entry));
  }
  // Changes skip the filter, so a VESK_ name set here does reach the child.
  for (const std::string& change : changes)
    if (change.find('=') != std::string::npos) out.push_back(change);
  return out;
}

}  // namespace vesk_host
