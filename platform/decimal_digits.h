#pragma once

#include <climits>

// The one reading of decimal digits behind vesk_string and vesk_text_view:
// the digits from p up to end (or a NUL), into an int that saturates at
// INT_MIN and INT_MAX; negative when negate. Internal to the string library.
namespace vesk_detail {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int readDigits(const char* p, const char* end, bool negate) noexcept {
  long long value = 0;
  for (; p != end && isDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negate) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace vesk_detail
