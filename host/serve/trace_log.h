#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vesk_host {

// The trace as the pages and the API read it: every line numbered from 0, the
// oldest dropped once the lines kept exceed maxBytes, so a flood of large
// requests costs a bounded amount of memory and a new page a bounded event.
class trace_log {
 public:
  explicit trace_log(std::size_t maxBytes = 4u << 20, std::size_t maxLineBytes = 16u << 10)
      : maxBytes_(maxBytes), maxLineBytes_(maxLineBytes) {}

  // A line longer than maxLineBytes is kept cut, saying how much was cut.
  void append(std::string line);
  // The line as append keeps it. A line it gives is as long as the bound and
  // the note of the cut; append takes such a line as it is.
  std::string cut(std::string line) const;

  // The number the next line will get.
  std::size_t next() const;
  // The number of the oldest line still kept.
  std::size_t first() const;
  std::size_t bytes() const;

  // The lines from number from on (from the oldest kept when from is older);
  // *start, when given, gets the number of the first.
  std::vector<std::string> since(std::size_t from, std::size_t* start = nullptr) const;
  // Calls each(line) for the same lines, in order, without copying them; the
  // log is locked meanwhile, so each must not append. Returns the number of
  // the first.
  template <class Each>
  std::size_t eachSince(std::size_t from, Each&& each) const;
  // The newest lines before number end that fit in budget bytes, oldest
  // first; *start gets the number of the first.
  std::vector<std::string> tail(std::size_t budget, std::size_t* start,
                                std::size_t end = SIZE_MAX) const;

 private:
  // One thread appends, others read: the API answers from here while the
  // appending thread is in a call.
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;  // lines_[i] is line first_ + i
  std::size_t first_ = 0;
  std::size_t bytes_ = 0;
  std::size_t maxBytes_;
  std::size_t maxLineBytes_;
};

template <class Each>
std::size_t trace_log::eachSince(std::size_t from, Each&& each) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t begin = std::max(from, first_) - first_;
  for (std::size_t i = begin; i < lines_.size(); ++i) each(lines_[i]);
  return first_ + std::min(begin, lines_.size());
}

}  // namespace vesk_host
