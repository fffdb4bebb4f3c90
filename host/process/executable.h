#pragma once

#include <string>

namespace vesk_host {

// Whether path names a regular file this user may execute.
bool isExecutableFile(const std::string& path);

// The first executable name in the folders of $PATH (an empty entry is the
// current folder); empty when there is none.
std::string findOnPath(const std::string& name);

}  // namespace vesk_host
