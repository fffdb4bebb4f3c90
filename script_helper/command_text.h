#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

// Builds one command text on the stack. A whole CCU interaction sends about
// sixty commands and nearly all of them fit in the inline buffer, so sending
// a command costs no heap allocation in the common case.
class command_text {
 public:
  command_text() noexcept { inline_[0] = '\0'; }
  command_text(const command_text&) = delete;
  command_text& operator=(const command_text&) = delete;

  command_text& operator<<(const char* piece) {
    if (piece) append(piece, std::strlen(piece));
    return *this;
  }
  command_text& operator<<(int number);

  const char* c_str() const noexcept { return data_; }
  std::size_t length() const noexcept { return length_; }

 private:
  static constexpr std::size_t inlineCapacity = 255;
  void append(const char* piece, std::size_t count);

  char inline_[inlineCapacity + 1];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t length_ = 0;
  std::size_t capacity_ = inlineCapacity;
};
