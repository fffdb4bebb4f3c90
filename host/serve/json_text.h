#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_host {

// JSON text written straight from our own values, byte for byte as the JSON
// library's dump(-1, ' ', false, replace) writes the same value: a change
// event is written without a tree of nodes being built for it first.

// A string: well-formed UTF-8 kept, the escapes the library uses; text that
// is not well-formed is left to the library, whose replacement it then gets.
void appendJsonString(std::string& out, std::string_view text);
void appendJsonNumber(std::string& out, std::int64_t number);
void appendJsonNumber(std::string& out, std::uint64_t number);

// The dump of object with a member name it lacks put in, where the library's
// order by name puts it, as the text before that member's value and after it:
// a big value made once is written between them for every reader.
std::pair<std::string, std::string> dumpAround(const nlohmann::json& object, std::string_view name);

}  // namespace vesk_host
