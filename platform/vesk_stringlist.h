#pragma once

#include <cstddef>
#include <vector>

#include "vesk_string.h"

class vesk_stringlist;

// Walks a list's entries in order; valid while the list is unchanged.
class vesk_stringlistIterator {
 public:
  vesk_stringlistIterator() noexcept = default;
  explicit vesk_stringlistIterator(vesk_string* at) noexcept : at_(at) {}

  vesk_string& operator*() const noexcept { return *at_; }
  vesk_string* operator->() const noexcept { return at_; }
  vesk_stringlistIterator& operator++() noexcept {
    ++at_;
    return *this;
  }
  bool operator!=(const vesk_stringlistIterator& other) const noexcept { return at_ != other.at_; }
  bool operator==(const vesk_stringlistIterator& other) const noexcept { return at_ == other.at_; }

 private:
  vesk_string* at_ = nullptr;
};

// An ordered list of texts. Lists travel between host and panel as one text:
// built from a text split at a separator, and joined back by toString.
class vesk_stringlist {
 public:
  vesk_stringlist() = default;
  // One entry per piece between separators, empty pieces included; the empty
  // text makes a list with no entries.
  vesk_stringlist(const vesk_string& text, char separator);
  vesk_stringlist(const vesk_stringlist& other) = default;
  vesk_stringlist(vesk_stringlist&& other) noexcept = default;
  vesk_stringlist& operator=(const vesk_stringlist& other) = default;
  vesk_stringlist& operator=(vesk_stringlist&& other) noexcept = default;
  virtual ~vesk_stringlist();

  vesk_stringlist& operator<<(const vesk_string& entry);
  vesk_string toString(char separator) const;

  std::size_t count() const noexcept { return entries_.size(); }
  bool isEmpty() const noexcept { return entries_.empty(); }
  const vesk_string& operator[](std::size_t index) const { return entries_[index]; }

  vesk_stringlistIterator begin() noexcept { return vesk_stringlistIterator(entries_.data()); }
  vesk_stringlistIterator end() noexcept {
    return vesk_stringlistIterator(entries_.data() + entries_.size());
  }

 private:
  std::vector<vesk_string> entries_;
};
