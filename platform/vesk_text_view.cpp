#include "vesk_text_view.h"

#include <climits>

int vesk_text_view::firstInt() const noexcept {
  // Stops at a NUL as well, so a view of a vesk_string reads as the string does.
  std::size_t at = 0;
  while (at < length_ && data_[at] != '\0' && (data_[at] < '0' || data_[at] > '9')) ++at;
  if (at == length_ || data_[at] == '\0') return 0;
  const bool negate = at > 0 && data_[at - 1] == '-';
  long long value = 0;
  for (; at < length_ && data_[at] >= '0' && data_[at] <= '9'; ++at) {
    value = value * 10 + (data_[at] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negate) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}
