#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "vesk_text_view.h"

// One command text, joined in one pass: every piece's length is known before
// anything is written, each piece is copied once and the NUL is written once.
// Nearly every command fits the stack buffer; a longer one takes one heap
// block.
class command_text {
 public:
  template <class... Pieces>
  explicit command_text(const Pieces&... pieces) {
    const vesk_text_view views[] = {vesk_text_view(pieces)...};
    std::size_t total = 0;
    for (const vesk_text_view& piece : views) total += piece.length();
    data_ = inline_;
    if (total >= sizeof inline_) {
      heap_.reset(new char[total + 1]);
      data_ = heap_.get();
    }
    char* at = data_;
    for (const vesk_text_view& piece : views) {
      std::memcpy(at, piece.data(), piece.length());
      at += piece.length();
    }
    *at = '\0';
  }
  command_text(const command_text&) = delete;
  command_text& operator=(const command_text&) = delete;

  const char* c_str() const noexcept { return data_; }

 private:
  char inline_[256];
  std::unique_ptr<char[]> heap_;
  char* data_;
};
