/*
 * Splits a text into entries and joins entries back into one text.
 */
#include "vesk_stringlist.h"

#include <cstring>

vesk_stringlist::vesk_stringlist(const vesk_string& text, char separator) {
  if (text.isEmpty()) return;
  const char* start = text;
  for (;;) {
    const char* end = std::strchr(start, separator);
    // A NUL separator must stop here: strchr would find the terminator, and the next piece would
    // start past the text. "a,,b" at ',' gives "a", "" and "b".
    if (separator == '\0' || !end) {
      entries_.emplace_back(start);
      return;
    }
    entries_.emplace_back(start, static_cast<std::size_t>(end - start));
    start = end + 1;
  }
}

vesk_stringlist::~vesk_stringlist() = default;

vesk_stringlist& vesk_stringlist::operator<<(const vesk_string& entry) {
  entries_.push_back(entry);
  return *this;
}

vesk_string vesk_stringlist::toString(char separator) const {
  vesk_string joined;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) joined.append(&separator, 1);
    joined += entries_[i];
  }
  return joined;
}
