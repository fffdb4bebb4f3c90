#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "vesk_string.h"

// A text the caller owns, seen without a copy: a pointer and a length. It is
// built implicitly from a literal, a raw text or a vesk_string, so operations
// that take it are called exactly as ones taking a vesk_string, but no
// temporary text is made. Valid only while what it looks at is unchanged;
// never store one past the call that received it.
class vesk_text_view {
 public:
  constexpr vesk_text_view() noexcept : data_(""), length_(0) {}
  // A null raw text is the empty text, as for vesk_string.
  constexpr vesk_text_view(const char* text) noexcept  // NOLINT: implicit by design
      : data_(text ? text : ""), length_(text ? std::char_traits<char>::length(text) : 0) {}
  constexpr vesk_text_view(const char* text, std::size_t length) noexcept
      : data_(text ? text : ""), length_(text ? length : 0) {}
  vesk_text_view(const vesk_string& text) noexcept  // NOLINT: implicit by design
      : data_(text.c_str()), length_(text.length()) {}

  constexpr const char* data() const noexcept { return data_; }
  constexpr std::size_t length() const noexcept { return length_; }
  constexpr bool isEmpty() const noexcept { return length_ == 0; }
  constexpr char operator[](std::size_t at) const noexcept { return data_[at]; }

  bool operator==(vesk_text_view other) const noexcept {
    return length_ == other.length_ && std::memcmp(data_, other.data_, length_) == 0;
  }
  bool operator!=(vesk_text_view other) const noexcept { return !(*this == other); }
  // True when the text is exactly the number in plain decimal, as for vesk_string.
  bool operator==(int number) const noexcept;
  bool operator!=(int number) const noexcept { return !(*this == number); }

  bool startsWith(vesk_text_view prefix) const noexcept {
    return prefix.length_ <= length_ && std::memcmp(data_, prefix.data_, prefix.length_) == 0;
  }
  // The same reading as vesk_string::firstInt.
  int firstInt() const noexcept;

 private:
  const char* data_;
  std::size_t length_;
};

// Decimal text of an int, built by a digit loop into the object itself: for
// ids and values that go straight into a command.
class vesk_decimal {
 public:
  explicit vesk_decimal(int value) noexcept {
    unsigned int magnitude =
        value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    std::size_t at = sizeof text_ - 1;
    text_[at] = '\0';
    do {
      text_[--at] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text_[--at] = '-';
    start_ = static_cast<unsigned char>(at);
    length_ = static_cast<unsigned char>(sizeof text_ - 1 - at);
  }

  const char* c_str() const noexcept { return text_ + start_; }
  std::size_t length() const noexcept { return length_; }
  operator vesk_text_view() const noexcept { return vesk_text_view(c_str(), length()); }  // NOLINT

 private:
  char text_[12];  // "-2147483648" and its NUL
  unsigned char start_;
  unsigned char length_;
};

inline bool vesk_text_view::operator==(int number) const noexcept {
  return *this == vesk_text_view(vesk_decimal(number));
}
