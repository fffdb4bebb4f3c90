#pragma once

#include <string>
#include <vector>

namespace vesk_host {

// The environment for a program this process starts: this process's own
// without vesk-host's settings (every VESK_ name: the web token, the runner
// and Wine choices), changed by changes: "NAME=value" sets NAME, a bare
// "NAME" removes it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes = {});

}  // namespace vesk_host
