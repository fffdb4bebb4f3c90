/*
 * Keeps short text in a buffer inside the object and moves it to a heap block once it outgrows
 * that. data_ points at whichever is in use, capacity_ leaves out the terminating NUL, and length_
 * marks where that NUL stands. Constructors first make a valid empty string and then fill it, so
 * growth stays within reserve, assign and append. Those copy the new contents before freeing the
 * old block, which lets a string be assigned from or appended to itself. The number readers share
 * one digit routine that saturates instead of overflowing.
 */
#include "vesk_string.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "decimal_digits.h"

using vesk_detail::isDigit;

namespace {

std::size_t rawLength(const char* text) { return text ? std::strlen(text) : 0; }

}  // namespace

vesk_string::vesk_string() noexcept : data_(inline_), length_(0), capacity_(inlineCapacity) {
  inline_[0] = '\0';
}

vesk_string::vesk_string(const char* text) : vesk_string() { assign(text, rawLength(text)); }

vesk_string::vesk_string(const char* text, std::size_t length) : vesk_string() {
  assign(text, text ? length : 0);
}

// width is a minimum, and padding goes in front of the sign: -5 with width 4 and no fill becomes
// two spaces and "-5". A base outside 2 to 36 falls back to 10.
vesk_string::vesk_string(int value, char fill, unsigned int width, int base) : vesk_string() {
  if (base < 2 || base > 36) base = 10;
  // Unsigned magnitude: INT_MIN has no positive int.
  unsigned int magnitude =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  // Base 2 needs the most room: 32 digits and a sign for a 32-bit int.
  char digits[40];
  std::size_t count = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first and are copied backwards
  // below.
  do {
    unsigned int d = magnitude % static_cast<unsigned int>(base);
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<unsigned int>(base);
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  const char pad = fill == '\0' ? ' ' : fill;
  const std::size_t total = width > count ? width : count;
  reserve(total);
  std::size_t at = 0;
  for (; at < total - count; ++at) data_[at] = pad;
  while (count > 0) data_[at++] = digits[--count];
  data_[at] = '\0';
  length_ = at;
}

vesk_string::vesk_string(const vesk_string& other) : vesk_string() {
  assign(other.data_, other.length_);
}

vesk_string::vesk_string(vesk_string&& other) noexcept : vesk_string() { *this = std::move(other); }

vesk_string::~vesk_string() {
  if (onHeap()) delete[] data_;
}

vesk_string& vesk_string::operator=(const vesk_string& other) {
  if (this != &other) assign(other.data_, other.length_);
  return *this;
}

vesk_string& vesk_string::operator=(vesk_string&& other) noexcept {
  if (this == &other) return *this;
  if (other.onHeap()) {
    if (onHeap()) delete[] data_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    // other must let go of the block here, or both destructors would free it.
    other.data_ = other.inline_;
    other.capacity_ = inlineCapacity;
  } else {
    // Fits inline on both sides (our capacity is at least the inline one).
    std::memcpy(data_, other.data_, other.length_ + 1);
    length_ = other.length_;
  }
  // Leaves the moved-from string empty and usable, whichever branch ran.
  other.length_ = 0;
  other.data_[0] = '\0';
  return *this;
}

vesk_string& vesk_string::operator=(const char* text) {
  assign(text, rawLength(text));
  return *this;
}

void vesk_string::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::size_t grown = capacity_ * 2;
  if (grown < capacity) grown = capacity;
  char* fresh = new char[grown + 1];
  std::memcpy(fresh, data_, length_ + 1);
  if (onHeap()) delete[] data_;
  data_ = fresh;
  capacity_ = grown;
}

// Grows to exactly the length asked for, with no slack. A null text is allowed only with length 0,
// when nothing is copied.
void vesk_string::assign(const char* text, std::size_t length) {
  if (length > capacity_) {
    // The source may live in our own buffer, so copy before freeing.
    char* fresh = new char[length + 1];
    std::memcpy(fresh, text, length);
    if (onHeap()) delete[] data_;
    data_ = fresh;
    capacity_ = length;
  } else if (length > 0) {
    // memmove, because text may be a part of this very buffer and overlap the target.
    std::memmove(data_, text, length);
  }
  length_ = length;
  data_[length_] = '\0';
}

// Doubles the capacity or takes the exact need, whichever is larger, so repeated appends seldom
// copy: capacity 20 holding 18 characters, plus 5 more, grows to 40.
vesk_string& vesk_string::append(const char* text, std::size_t length) {
  if (!text || length == 0) return *this;
  if (length_ + length > capacity_) {
    // The source may be our own contents; keep it alive across the move.
    std::size_t grown = capacity_ * 2;
    if (grown < length_ + length) grown = length_ + length;
    char* fresh = new char[grown + 1];
    std::memcpy(fresh, data_, length_);
    std::memcpy(fresh + length_, text, length);
    if (onHeap()) delete[] data_;
    data_ = fresh;
    capacity_ = grown;
  } else {
    std::memmove(data_ + length_, text, length);
  }
  length_ += length;
  data_[length_] = '\0';
  return *this;
}

vesk_string& vesk_string::operator+=(const vesk_string& other) {
  return append(other.data_, other.length_);
}

vesk_string& vesk_string::operator+=(const char* text) { return append(text, rawLength(text)); }

// Compares up to the first NUL and takes null as empty; the overload for two strings compares the
// whole length, embedded NULs included.
bool vesk_string::operator==(const char* text) const noexcept {
  return std::strcmp(data_, text ? text : "") == 0;
}

bool vesk_string::operator==(const vesk_string& other) const noexcept {
  return length_ == other.length_ && std::memcmp(data_, other.data_, length_) == 0;
}

// Compares as text, not by value: 5 equals "5" but not "05".
bool vesk_string::operator==(int number) const noexcept {
  return *this == vesk_string(number, 0, 0, 10);
}

bool vesk_string::startsWith(const char* prefix) const noexcept {
  const std::size_t n = rawLength(prefix);
  return n <= length_ && std::memcmp(data_, prefix, n) == 0;
}

// Finds the first run of digits anywhere in the text, or gives 0 when there is none. Only a '-'
// directly before it negates: "a-7" gives -7, "a- 7" gives 7.
int vesk_string::firstInt() const noexcept {
  const char* p = data_;
  while (*p && !isDigit(*p)) ++p;
  if (!*p) return 0;
  const bool negate = p > data_ && p[-1] == '-';
  return vesk_detail::readDigits(p, data_ + length_, negate);
}

// Unlike firstInt, the number must come first, after blanks and one optional sign: " -12x" gives
// -12, "x12" gives 0.
int vesk_string::toInt() const noexcept {
  const char* p = data_;
  while (*p == ' ' || *p == '\t') ++p;
  bool negate = false;
  if (*p == '+' || *p == '-') negate = *p++ == '-';
  return vesk_detail::readDigits(p, data_ + length_, negate);
}

// Cuts at the first separator and returns its position: "a=b=c" at "=" gives "a", "b=c" and 1.
// With a null, empty or absent separator, left gets the whole text and the result is -1.
int vesk_string::split(const char* separator, vesk_string& left, vesk_string& right) const {
  const char* found = separator && *separator ? std::strstr(data_, separator) : nullptr;
  if (!found) {
    // Either output may be *this: left copies before right clears, so the
    // text survives in left whichever one aliases it.
    if (&left != this) left = *this;
    right = "";
    return -1;
  }
  const std::size_t at = static_cast<std::size_t>(found - data_);
  // Both parts are built before either output is written, since an output may be *this and found
  // points into its buffer.
  vesk_string before(data_, at);
  vesk_string after(found + std::strlen(separator));
  left = std::move(before);
  right = std::move(after);
  return static_cast<int>(at);
}

// Replaces every copy of the lowest marker from %1 to %9 and leaves the others for later calls:
// "%2 %1 %1" with "x" gives "%2 x x". Markers have one digit, so "%12" is %1 followed by "2".
// Inserted text is not searched again within the call.
vesk_string vesk_string::arg(const char* text) const {
  char lowest = 0;
  for (const char* p = data_; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && (lowest == 0 || p[1] < lowest)) lowest = p[1];
  }
  if (lowest == 0) return *this;
  const std::size_t insertLength = rawLength(text);
  vesk_string result;
  const char* start = data_;
  for (const char* p = data_; *p; ++p) {
    if (p[0] == '%' && p[1] == lowest) {
      result.append(start, static_cast<std::size_t>(p - start));
      result.append(text, insertLength);
      ++p;
      start = p + 1;
    }
  }
  result.append(start, length_ - static_cast<std::size_t>(start - data_));
  return result;
}

vesk_string operator+(const vesk_string& left, const vesk_string& right) {
  vesk_string result(left);
  result += right;
  return result;
}

vesk_string operator+(const vesk_string& left, const char* right) {
  vesk_string result(left);
  result += right;
  return result;
}

vesk_string operator+(const char* left, const vesk_string& right) {
  vesk_string result(left);
  result += right;
  return result;
}
