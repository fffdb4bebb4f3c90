/*
 * Appends compact JSON to a string the caller owns, so several calls can build up one text.
 * Strings are escaped here and integers go through std::to_chars, while other values, and text
 * that fails validUtf8, are dumped by nlohmann::json. dumpAround writes its member names with the
 * same string writer and splits an object's text at one place in name order.
 */
#include "json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "text_escape.h"

namespace vesk_host {

namespace {

template <class Number>
void appendNumber(std::string& out, Number number) {
  // The longest 64-bit integers take 20 characters, such as -9223372036854775808, so the
  // conversion cannot run out of room; to_chars adds no terminator, hence the append up to
  // end.ptr.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, end.ptr);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  if (!validUtf8(text)) {
    out += nlohmann::json(std::string(text))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* const run = at;
    while (at < end && static_cast<unsigned char>(*at) >= 0x20 && *at != '"' && *at != '\\') ++at;
    out.append(run, static_cast<std::size_t>(at - run));
    if (at == end) break;
    const auto byte = static_cast<unsigned char>(*at++);
    out += '\\';
    switch (byte) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
  }
  out += '"';
}

void appendJsonNumber(std::string& out, std::int64_t number) { appendNumber(out, number); }

void appendJsonNumber(std::string& out, std::uint64_t number) { appendNumber(out, number); }

std::pair<std::string, std::string> dumpAround(const nlohmann::json& object,
                                               std::string_view name) {
  std::string before = "{";
  std::string after;
  bool placed = false;
  const auto place = [&] {
    if (before.size() > 1) before += ',';
    appendJsonString(before, name);
    before += ':';
    placed = true;
  };
  // With {"a":1,"c":3} and the name b, a goes to before; c sorts after b, so place() runs first,
  // leaving {"a":1,"b": in before and ,"c":3} in after.
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (!placed && std::string_view(member.key()) > name) place();
    std::string& out = placed ? after : before;
    if (placed || before.size() > 1) out += ',';
    appendJsonString(out, member.key());
    out += ':';
    out += member.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (!placed) place();
  after += '}';
  return {std::move(before), std::move(after)};
}

}  // namespace vesk_host
