#include "channel.h"

namespace vesk_runner {

bool channel::send(const message& m) {
  encode(m, frame_);
  return writeAll(frame_.data(), frame_.size());
}

bool channel::sendAhead(const command& m) {
  encode(m, frame_);
  return sendFrameAhead();
}

bool channel::sendAhead(const release& m) {
  encode(m, frame_);
  return sendFrameAhead();
}

bool channel::sendFrameAhead() {
  if (ring_ && !overflowed_ && ring_->put(frame_.data(), frame_.size())) return true;
  // The host takes the ring before it reads this, and nothing more goes in
  // until it has answered something: the order holds.
  overflowed_ = true;
  return writeAll(frame_.data(), frame_.size());
}

std::uint64_t channel::outputMark() {
  // Output is only ever added at the mark: a zero there means none since.
  if (outputView_ && lastMark_ < outputWindow_ && outputView_[lastMark_] == '\0') return lastMark_;
  const std::uint64_t at = outputPosition();
  if (at != unknownOutput) lastMark_ = at;
  return at;
}

void channel::watchOutput(std::uint64_t window) {
  if (window == 0 || outputView_ || window > (std::uint64_t{1} << 30)) return;
  const std::uint64_t at = outputPosition();
  if (at == unknownOutput) return;
  outputView_ = mapOutput(static_cast<std::size_t>(window));
  if (!outputView_) return;
  outputWindow_ = window;
  lastMark_ = at;
}

bool channel::attachRing(const std::string& path, std::string& error) {
  void* mapped = mapShared(path, message_ring::fileSize, error);
  if (!mapped) return false;
  ring_.emplace(mapped);
  return true;
}

std::optional<message> channel::receive() {
  for (;;) {
    std::string error;
    if (std::optional<std::string_view> body = frames_.next(error)) {
      // An answer comes once the host has read all that was sent before.
      overflowed_ = false;
      return decode(*body, error);
    }
    if (!error.empty()) return std::nullopt;
    char chunk[4096];
    const std::size_t got = readSome(chunk, sizeof chunk);
    if (got == 0) return std::nullopt;
    frames_.feed(chunk, got);
  }
}

}  // namespace vesk_runner
