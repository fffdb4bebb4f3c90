#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>

#include "vesk_commands.h"
#include "vesk_text_view.h"

// For the few operations a press or tick runs again and again: inlined into
// each call, the fixed pieces of a command are written as constants.
#if defined(_MSC_VER)
#define VESK_ALWAYS_INLINE __forceinline
#elif defined(__GNUC__)
#define VESK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VESK_ALWAYS_INLINE inline
#endif

// One argument of a command, as the command language writes it: a blank,
// then its pieces between quotes, as they are. Holds the pieces by reference,
// so it lives within the expression that makes the command.
template <class... Pieces>
struct quoted_argument {
  std::tuple<const Pieces&...> pieces;
};
template <class... Pieces>
VESK_ALWAYS_INLINE quoted_argument<Pieces...> command_quoted(const Pieces&... pieces) {
  return {std::tie(pieces...)};
}

// A numeric argument ("ET"): a blank, then the number in decimal.
struct number_argument {
  vesk_decimal digits;
};
VESK_ALWAYS_INLINE number_argument command_number(int value) { return {vesk_decimal(value)}; }

// One command text, joined in one pass: every piece's length is known before
// anything is written, each piece is copied once, straight to its place, and
// the NUL is written once. Nearly every command fits the stack buffer; a
// longer one takes one heap block.
//
// A piece is a string literal such as a verb of vesk_commands.h (its length
// is its size less the NUL, so it is copied as a constant-size block), a
// character, an argument made by command_quoted() or command_number(), or anything that
// makes a vesk_text_view.
class command_text {
 public:
  template <class... Pieces>
  VESK_ALWAYS_INLINE explicit command_text(const Pieces&... pieces) {
    const std::size_t total = (lengthOf(pieces) + ...);
    data_ = total < sizeof inline_ ? inline_ : allocate(total);
    char* at = data_;
    ((at = put(at, pieces)), ...);
    *at = '\0';
  }
  command_text(const command_text&) = delete;
  command_text& operator=(const command_text&) = delete;

  const char* c_str() const noexcept { return data_; }

 private:
  template <std::size_t N>
  static constexpr std::size_t lengthOf(const char (&)[N]) noexcept {
    return N - 1;
  }
  static std::size_t lengthOf(vesk_text_view piece) noexcept { return piece.length(); }
  static constexpr std::size_t lengthOf(char) noexcept { return 1; }
  static std::size_t lengthOf(const number_argument& a) noexcept { return 1 + a.digits.length(); }
  template <class... Pieces>
  VESK_ALWAYS_INLINE static std::size_t lengthOf(const quoted_argument<Pieces...>& a) noexcept {
    return std::apply([](const auto&... p) { return (std::size_t{3} + ... + lengthOf(p)); },
                      a.pieces);
  }

  template <std::size_t N>
  VESK_ALWAYS_INLINE static char* put(char* at, const char (&piece)[N]) noexcept {
    std::memcpy(at, piece, N - 1);
    return at + (N - 1);
  }
  VESK_ALWAYS_INLINE static char* put(char* at, vesk_text_view piece) noexcept {
    copy(at, piece.data(), piece.length());
    return at + piece.length();
  }
  VESK_ALWAYS_INLINE static char* put(char* at, char piece) noexcept {
    *at = piece;
    return at + 1;
  }
  VESK_ALWAYS_INLINE static char* put(char* at, const number_argument& a) noexcept {
    *at = vesk_command_blank;
    return put(at + 1, vesk_text_view(a.digits));
  }
  template <class... Pieces>
  VESK_ALWAYS_INLINE static char* put(char* at, const quoted_argument<Pieces...>& a) noexcept {
    at[0] = vesk_command_blank;
    at[1] = vesk_command_quote;
    at += 2;
    std::apply([&at](const auto&... p) { ((at = put(at, p)), ...); }, a.pieces);
    *at = vesk_command_quote;
    return at + 1;
  }

  // Ids, property names and styles are a few bytes long: two overlapping
  // blocks that stay inside the source beat a call to memcpy.
  VESK_ALWAYS_INLINE static void copy(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }

  char* allocate(std::size_t total) {
    heap_.reset(new char[total + 1]);
    return heap_.get();
  }

  char inline_[256];
  std::unique_ptr<char[]> heap_;
  char* data_;
};
