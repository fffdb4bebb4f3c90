#pragma once

#include <cstddef>

// The text type every panel builds and reads. Texts are 8-bit, NUL-terminated
// and owned by value. Most texts a panel handles are a few bytes long (control
// ids, property names, small numbers), so short texts live inside the object
// and never touch the heap.
//
// Choices made where a user would otherwise guess:
// - a null raw text makes the empty text;
// - firstInt() and toInt() of a text without a number give 0, and saturate at
//   the int range instead of overflowing;
// - split() of a text without the separator puts the whole text left and the
//   empty text right;
// - arg() replaces every occurrence of the lowest marker %1..%9 present, in
//   one pass, so what it inserts is never read as a marker.
// Comparisons are exact and case-sensitive.
class vesk_string {
 public:
  vesk_string() noexcept;
  vesk_string(const char* text);  // NOLINT: implicit by design
  vesk_string(const char* text, std::size_t length);
  // Number as text in the given base (2 to 36; anything else means 10).
  // A width wider than the digits pads on the left with fill; a fill of 0
  // pads with blanks. Panels always call it as (n, 0, 0, 10).
  vesk_string(int value, char fill, unsigned int width, int base);
  vesk_string(const vesk_string& other);
  vesk_string(vesk_string&& other) noexcept;
  virtual ~vesk_string();

  vesk_string& operator=(const vesk_string& other);
  vesk_string& operator=(vesk_string&& other) noexcept;
  vesk_string& operator=(const char* text);

  operator const char*() const noexcept { return data_; }  // NOLINT
  const char* c_str() const noexcept { return data_; }
  unsigned int length() const noexcept { return static_cast<unsigned int>(length_); }
  bool isEmpty() const noexcept { return length_ == 0; }

  vesk_string& operator+=(const vesk_string& other);
  vesk_string& operator+=(const char* text);
  vesk_string& append(const char* text, std::size_t length);

  bool operator==(const char* text) const noexcept;
  bool operator==(const vesk_string& other) const noexcept;
  bool operator!=(const char* text) const noexcept { return !(*this == text); }
  bool operator!=(const vesk_string& other) const noexcept { return !(*this == other); }
  // True when the text is exactly the number in plain decimal ("1" == 1,
  // but not "01" or " 1").
  bool operator==(int number) const noexcept;
  bool operator!=(int number) const noexcept { return !(*this == number); }

  bool startsWith(const char* prefix) const noexcept;
  int firstInt() const noexcept;
  int toInt() const noexcept;
  // Returns the separator's position, or -1 when it is absent.
  int split(const char* separator, vesk_string& left, vesk_string& right) const;
  vesk_string arg(const char* text) const;

  // Inline capacity, NUL excluded.
  static constexpr std::size_t inlineCapacity = 23;

 private:
  void assign(const char* text, std::size_t length);
  void reserve(std::size_t capacity);
  bool onHeap() const noexcept { return data_ != inline_; }

  char* data_;
  std::size_t length_;
  std::size_t capacity_;
  char inline_[inlineCapacity + 1];
};

vesk_string operator+(const vesk_string& left, const vesk_string& right);
vesk_string operator+(const vesk_string& left, const char* right);
vesk_string operator+(const char* left, const vesk_string& right);
