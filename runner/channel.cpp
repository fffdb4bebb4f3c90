#include "channel.h"

namespace vesk_runner {

bool channel::sendFrame(bool waitedFor) {
  if (link_ && !overflowed_ && link_->outgoing().put(frame_.data(), frame_.size())) {
    if (waitedFor && link_->ring()) return writeAll(wakeFrame().data(), wakeFrame().size());
    return true;
  }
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

void channel::watchOutput(std::uint64_t window, const std::string& path) {
  if (window == 0 || outputView_ || window > (std::uint64_t{1} << 30)) return;
  const std::uint64_t at = outputPosition();
  if (at == unknownOutput) return;
  outputView_ = mapOutput(static_cast<std::size_t>(window), path);
  if (!outputView_) return;
  outputWindow_ = window;
  lastMark_ = at;
}

bool channel::attachRing(const std::string& path, std::string& error) {
  void* mapped = mapShared(path, ring_link::fileSize, error);
  if (!mapped) return false;
  link_.emplace(mapped, ring_link::side::runner);
  return true;
}

bool channel::receive(message& into) {
  for (;;) {
    std::string error;
    if (link_) {
      if (!link_->incoming().take(
              [this](const char* data, std::size_t size) { ringFrames_.feed(data, size); }))
        return false;
      if (std::optional<std::string_view> body = ringFrames_.next(error)) {
        overflowed_ = false;
        return decode(*body, into, error);
      }
      if (!error.empty()) return false;
    }
    if (std::optional<std::string_view> body = frames_.next(error)) {
      if (isWake(*body)) continue;
      // An answer comes once the host has read all that was sent before.
      overflowed_ = false;
      return decode(*body, into, error);
    }
    if (!error.empty()) return false;
    // The rest of a frame on the pipe is not worth a spin on the ring.
    if (link_ && !frames_.holdsPart() && (link_->spinForInput() || !link_->sleep())) continue;
    char chunk[4096];
    const std::size_t got = readSome(chunk, sizeof chunk);
    if (link_) link_->awake();
    if (got == 0) return false;
    frames_.feed(chunk, got);
  }
}

}  // namespace vesk_runner
