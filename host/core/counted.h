#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace vesk_host {

// "1 contract error", "2 contract errors": a count with its noun in the
// number it needs.
inline std::string counted(long long n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace vesk_host
