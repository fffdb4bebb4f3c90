// The runner protocol's decoder, on bytes as a broken or hostile peer might
// send them: fed through the frame reader in uneven pieces, every frame is
// either refused with a reason or decoded to a message that encodes back to
// the very same frame; decoded into the message before it, as both ends do,
// it gives the same answer.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_text.h"
#include "runner_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  vesk_runner::frame_reader reader;
  vesk_runner::message reused;
  // The first byte sets the size of the pieces the stream arrives in.
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  for (std::size_t at = size > 0 ? 1 : 0; at < size; at += piece) {
    reader.feed(bytes + at, std::min(piece, size - at));
    for (;;) {
      std::string error;
      const std::optional<std::string_view> body = reader.next(error);
      if (!body) {
        if (!error.empty()) return 0;  // a length no message has: the peer is dropped
        break;
      }
      fuzzCheck(body->size() <= vesk_runner::maxFrame, "a frame over the limit was cut");
      const std::optional<vesk_runner::message> m = vesk_runner::decode(*body, error);
      std::string reusedError;
      const bool inPlace = vesk_runner::decode(*body, reused, reusedError);
      fuzzCheck(inPlace == m.has_value() && reusedError == error,
                "decoding in place answers otherwise than decoding afresh");
      if (!m) {
        fuzzCheck(!error.empty(), "a refusal without a reason");
        continue;
      }
      fuzzCheck(vesk_runner::encode(reused) == vesk_runner::encode(*m),
                "a message decoded in place keeps something of the one before");
      const std::string again = vesk_runner::encode(*m);
      fuzzCheck(again.size() == body->size() + 4 && again.compare(4, std::string::npos, *body) == 0,
                std::string("a decoded ") + vesk_runner::name(vesk_runner::typeOf(*m)) +
                    " does not encode back to its frame");
    }
  }
  return 0;
}
