// The message record against what its text says: joined back with the
// separators it removed, it gives the text again, and no field holds a
// separator it should have ended at.
#include <cstring>
#include <string>

#include "fuzz_text.h"
#include "vesk_parsed_message.h"

namespace {

void check(bool holds, const char* what, const std::string& text) {
  if (!holds) fuzzFail(std::string(what) + ", for \"" + text + "\"");
}

bool inside(const char* p, const vesk_parsed_message& m, std::size_t length) {
  return p == vesk_parsed_message::emptyText() ||
         (m.buffer && p >= m.buffer && p <= m.buffer + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  // Hosts hand over NUL-terminated texts: the first NUL ends it.
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  const bool asNull = size > 0 && data[0] == 0 && size == 1;
  const vesk_parsed_message m(asNull ? nullptr : text.c_str());

  check(m.partCount >= 0 && m.partCount <= vesk_parsed_message::maxParts, "part count", text);
  check(text.empty() == (m.buffer == nullptr), "a buffer exactly for a non-empty text", text);
  check(inside(m.head, m, text.size()) && inside(m.value, m, text.size()), "head or value pointer",
        text);
  for (int i = 0; i < vesk_parsed_message::maxParts; ++i) {
    check(inside(m.parts[i], m, text.size()), "part pointer", text);
    if (i >= m.partCount) check(m.parts[i] == vesk_parsed_message::emptyText(), "unset part", text);
  }
  if (!m.hasValue) check(m.value == vesk_parsed_message::emptyText(), "value without '='", text);

  std::string joined = m.head;
  check(std::strpbrk(m.head, ".=") == nullptr, "head holds a separator", text);
  for (int i = 0; i < m.partCount; ++i) {
    joined += '.';
    joined += m.parts[i];
    // The last of the full set of parts takes the rest of the text unread.
    if (i + 1 < vesk_parsed_message::maxParts)
      check(std::strpbrk(m.parts[i], ".=") == nullptr, "part holds a separator", text);
  }
  if (m.hasValue) {
    joined += '=';
    joined += m.value;
  }
  check(joined == text, "fields do not join back to the text", text);
  return 0;
}
