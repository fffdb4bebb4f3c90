#pragma once

#include <string>

namespace vesk_runner {

// The host gives paths as Linux sees them; Wine knows the drive each is on.
// A path that is not absolute, or with no Wine to ask, is given back as it is.
std::string windowsPath(const std::string& path);
// The same, wide, for the calls that take a path of any length: past
// MAX_PATH it carries the "\\?\" prefix that lifts the limit.
std::wstring windowsWidePath(const std::string& path);

}  // namespace vesk_runner
