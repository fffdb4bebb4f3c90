#include "text_escape.h"

namespace vesk_host {

namespace {

std::string_view traceName(char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    default:
      return {};
  }
}

std::string_view xmlName(char byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\n':
      return "\n";
    case '\t':
      return "\t";
    default:
      return {};
  }
}

std::string_view noName(char) { return {}; }

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

const escape_policy traceEscapes{traceName, false, false};
const escape_policy xmlEscapes{xmlName, false, false};
const escape_policy jsonEscapes{noName, true, true};

std::string escapeText(std::string_view text, const escape_policy& policy) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (const std::string_view name = policy.named(c); !name.empty()) {
      out += name;
      ++i;
      continue;
    }
    if (byte >= 0x80 && policy.keepUtf8) {
      if (const std::size_t length = utf8Length(text, i); length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
    }
    const bool control = byte < 0x20 || byte == 0x7f;
    if (byte >= 0x80 || (control && !policy.keepControls)) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace vesk_host
