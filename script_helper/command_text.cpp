/*
 * Appends pieces to a NUL-terminated command text that grows on demand; numbers are written in
 * decimal first.
 */
#include "command_text.h"

#include <cstdio>

command_text& command_text::operator<<(int number) {
  char digits[16];
  const int count = std::snprintf(digits, sizeof digits, "%d", number);
  append(digits, static_cast<std::size_t>(count));
  return *this;
}

void command_text::append(const char* piece, std::size_t count) {
  if (length_ + count > capacity_) {
    std::size_t grown = capacity_ * 2;
    if (grown < length_ + count) grown = length_ + count;
    std::unique_ptr<char[]> fresh(new char[grown + 1]);
    std::memcpy(fresh.get(), data_, length_);
    // The old bytes are copied before this assignment, because it frees the heap block data_ may
    // still point into.
    heap_ = std::move(fresh);
    data_ = heap_.get();
    capacity_ = grown;
  }
  std::memcpy(data_ + length_, piece, count);
  length_ += count;
  data_[length_] = '\0';
}
