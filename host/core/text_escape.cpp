#include "text_escape.h"

namespace vesk_host {

namespace {

using replacement = escape_policy::replacement;

constexpr replacement named(std::string_view name) {
  replacement r{};
  for (std::size_t i = 0; i < name.size(); ++i) r.text[i] = name[i];
  r.size = static_cast<std::uint8_t>(name.size());
  return r;
}

constexpr replacement hexOf(unsigned byte) {
  constexpr char hex[] = "0123456789abcdef";
  const char text[] = {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
  return named(std::string_view(text, sizeof text));
}

// Bytes below 0x20, 0x7f and from 0x80 as \xNN unless kept; the rest as they are.
constexpr escape_policy plainPolicy(bool keepControls, bool keepUtf8) {
  escape_policy p{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool control = byte < 0x20 || byte == 0x7f;
    if (byte >= 0x80 || (control && !keepControls)) p.bytes[byte] = hexOf(byte);
  }
  p.keepUtf8 = keepUtf8;
  return p;
}

constexpr escape_policy tracePolicy() {
  escape_policy p = plainPolicy(false, false);
  p.bytes[static_cast<unsigned char>('\n')] = named("\\n");
  p.bytes[static_cast<unsigned char>('\r')] = named("\\r");
  p.bytes[static_cast<unsigned char>('\t')] = named("\\t");
  p.bytes[static_cast<unsigned char>('\\')] = named("\\\\");
  p.bytes[static_cast<unsigned char>('"')] = named("\\\"");
  return p;
}

constexpr escape_policy xmlPolicy() {
  escape_policy p = plainPolicy(false, false);
  p.bytes[static_cast<unsigned char>('&')] = named("&amp;");
  p.bytes[static_cast<unsigned char>('<')] = named("&lt;");
  p.bytes[static_cast<unsigned char>('>')] = named("&gt;");
  p.bytes[static_cast<unsigned char>('"')] = named("&quot;");
  p.bytes[static_cast<unsigned char>('\n')] = {};
  p.bytes[static_cast<unsigned char>('\t')] = {};
  return p;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not
// well-formed: a JSON writer would put U+FFFD for them, and the bytes would
// be lost.
std::size_t utf8Length(const char* text, const char* end) {
  const auto b = static_cast<unsigned char>(*text);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    if (b == 0xe0) low = 0xa0;
    if (b == 0xed) high = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    if (b == 0xf0) low = 0x90;
    if (b == 0xf4) high = 0x8f;
  }
  if (length == 0 || length > static_cast<std::size_t>(end - text)) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

const escape_policy traceEscapes = tracePolicy();
const escape_policy xmlEscapes = xmlPolicy();
const escape_policy jsonEscapes = plainPolicy(true, true);

void appendEscaped(std::string& out, std::string_view text, const escape_policy& policy) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    // Most texts are plain: copy each run of bytes that stand for themselves at once.
    const char* const run = at;
    while (at < end && policy.bytes[static_cast<unsigned char>(*at)].size == 0) ++at;
    out.append(run, static_cast<std::size_t>(at - run));
    if (at == end) break;
    const auto byte = static_cast<unsigned char>(*at);
    if (byte >= 0x80 && policy.keepUtf8) {
      if (const std::size_t length = utf8Length(at, end); length > 0) {
        out.append(at, length);
        at += length;
        continue;
      }
    }
    const replacement& r = policy.bytes[byte];
    out.append(r.text, r.size);
    ++at;
  }
}

bool validUtf8(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    if (static_cast<unsigned char>(*at) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8Length(at, end);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string escapeText(std::string_view text, const escape_policy& policy) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, policy);
  return out;
}

}  // namespace vesk_host
