#include "vesk_text_view.h"

#include "decimal_digits.h"

int vesk_text_view::firstInt() const noexcept {
  // Stops at a NUL as well, so a view of a vesk_string reads as the string does.
  std::size_t at = 0;
  while (at < length_ && data_[at] != '\0' && !vesk_detail::isDigit(data_[at])) ++at;
  if (at == length_ || data_[at] == '\0') return 0;
  const bool negate = at > 0 && data_[at - 1] == '-';
  return vesk_detail::readDigits(data_ + at, data_ + length_, negate);
}
