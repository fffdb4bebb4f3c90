#include "trace_log.h"

#include <fmt/format.h>

#include <algorithm>

namespace vesk_host {

void trace_log::append(std::string line) {
  if (line.size() > maxLineBytes_) {
    const std::size_t cut = line.size() - maxLineBytes_;
    line.resize(maxLineBytes_);
    line += fmt::format(" ... ({} bytes more)", cut);
  }
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  // The newest line is kept whatever its size, so the last call is never lost.
  while (bytes_ > maxBytes_ && lines_.size() > 1) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
    ++first_;
  }
}

std::vector<std::string> trace_log::since(std::size_t from) const {
  const std::size_t begin = std::max(from, first_) - first_;
  if (begin >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(begin), lines_.end()};
}

std::vector<std::string> trace_log::tail(std::size_t budget, std::size_t* start) const {
  std::size_t begin = lines_.size();
  std::size_t used = 0;
  while (begin > 0 && used + lines_[begin - 1].size() <= budget) used += lines_[--begin].size();
  if (start) *start = first_ + begin;
  return {lines_.begin() + static_cast<std::ptrdiff_t>(begin), lines_.end()};
}

}  // namespace vesk_host
