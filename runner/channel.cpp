#include "channel.h"

namespace vesk_runner {

bool channel::send(const message& m) {
  const std::string frame = encode(m);
  return writeAll(frame.data(), frame.size());
}

std::optional<message> channel::receive() {
  for (;;) {
    std::string error;
    if (std::optional<std::string> body = frames_.next(error)) return decode(*body, error);
    if (!error.empty()) return std::nullopt;
    char chunk[4096];
    const std::size_t got = readSome(chunk, sizeof chunk);
    if (got == 0) return std::nullopt;
    frames_.feed(chunk, got);
  }
}

}  // namespace vesk_runner
