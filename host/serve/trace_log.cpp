/*
 * Keeps a bounded window of numbered trace lines behind one mutex. append shortens a line, adds it
 * at the back and drops from the front, moving first_ on so that the lines left keep their
 * numbers. Readers ask by number and learn where their answer really starts.
 */
#include "trace_log.h"

#include <fmt/format.h>

#include <algorithm>

namespace vesk_host {

std::string trace_log::cut(std::string line) const {
  if (line.size() <= maxLineBytes_) return line;
  // The note counts in the bound, so that a cut line is taken as it is.
  std::string note = fmt::format(" ... ({} bytes more)", line.size() - maxLineBytes_);
  // Making room for the note cuts more text, which can lengthen the count. With 20000 bytes and a
  // bound of 16384, 3616 becomes 3638, then stays.
  for (int round = 0; round < 2; ++round)
    note = fmt::format(" ... ({} bytes more)", line.size() - (maxLineBytes_ - note.size()));
  line.resize(maxLineBytes_ - std::min(note.size(), maxLineBytes_));
  return line + note;
}

void trace_log::append(std::string line) {
  line = cut(std::move(line));
  const std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the move, which leaves line's size unspecified.
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  // The newest line is kept whatever its size, so the last call is never lost.
  while (bytes_ > maxBytes_ && lines_.size() > 1) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
    ++first_;
  }
}

std::size_t trace_log::next() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_ + lines_.size();
}

std::size_t trace_log::first() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_;
}

std::size_t trace_log::bytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::vector<std::string> trace_log::since(std::size_t from, std::size_t* start) const {
  std::vector<std::string> out;
  // No lock here: eachSince takes it, and std::mutex is not recursive.
  const std::size_t first =
      eachSince(from, [&out](const std::string& line) { out.push_back(line); });
  if (start) *start = first;
  return out;
}

std::vector<std::string> trace_log::tail(std::size_t budget, std::size_t* start,
                                         std::size_t end) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t last = std::min(lines_.size(), std::max(end, first_) - first_);
  // Walks back until a line does not fit, so the result has no gaps.
  std::size_t begin = last;
  std::size_t used = 0;
  while (begin > 0 && used + lines_[begin - 1].size() <= budget) used += lines_[--begin].size();
  if (start) *start = first_ + begin;
  return {lines_.begin() + static_cast<std::ptrdiff_t>(begin),
          lines_.begin() + static_cast<std::ptrdiff_t>(last)};
}

}  // namespace vesk_host
