/*
 * Turns the text of a panel file into a list of controls, or into one error naming the file and
 * line. Each line is split into words, checked field by field and appended only once all of it has
 * passed; the first bad line ends the parse. Ids and grid cells are remembered with their line
 * numbers so that a clash can point at the earlier one. References from values to buttons are
 * resolved after the last line.
 */
#include "panel_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "bounded_file.h"
#include "trace.h"
#include "words.h"

namespace vesk_host {

namespace {

// Characters an id or a property name cannot hold: the quote marks delimit
// command arguments and the comma separates the ids of an "XI" reply.
std::string badCharacter(std::string_view text, bool isName) {
  // The answers are predicates that the caller puts after the quoted name, as in "the id ... holds
  // a comma"; an empty answer means the text is fit.
  if (text.empty()) return "is empty";
  for (const char c : text) {
    // Where char is signed, bytes of UTF-8 text from 0x80 up would be negative and count as below
    // 0x20; the cast lets them through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return fmt::format("holds the control byte \\x{:02x}", byte);
    if (c == '\'') return "holds a single quote";
    if (c == '"') return "holds a double quote";
    if (c == ',') return "holds a comma";
    if (isName && c == '=') return "holds '='";
  }
  return "";
}

struct line_reader {
  const std::string& file;
  int number;
  std::optional<panel_file_error>& error;

  bool fail(std::string reason) {
    error = panel_file_error{file, number, std::move(reason)};
    return false;
  }
};

// "@at=ROW,COLUMN", "@for=BUTTON", "@names=VALUE:NAME,...": how a front end
// draws the control. Empty when taken; otherwise why not.
std::string layoutAttribute(control& entry, std::string_view name, std::string_view value) {
  control_layout& layout = entry.layout;
  if (name == "@at") {
    const std::size_t comma = value.find(',');
    int row = 0;
    int column = 0;
    const auto number = [](std::string_view text, int& out) {
      // At most three digits keeps std::stoi from overflowing and sets the upper limit of 999; the
      // lower limit of 1 is tested after conversion. So "2,13" gives row 2, column 13, while "0,5"
      // and "1,2,3" are refused, the latter because its column text "2,3" holds a comma.
      if (text.empty() || text.size() > 3) return false;
      for (const char c : text)
        if (c < '0' || c > '9') return false;
      out = std::stoi(std::string(text));
      return out >= 1;
    };
    if (comma == std::string_view::npos || !number(value.substr(0, comma), row) ||
        !number(value.substr(comma + 1), column))
      return fmt::format("@at={} is not a place: write @at=ROW,COLUMN, each from 1 to 999", value);
    layout.row = row;
    layout.column = column;
    return "";
  }
  if (name == "@for") {
    if (entry.kind != control_kind::value) return "@for is for value controls";
    if (value.empty()) return "@for names no button";
    // Only recorded here: whether such a button exists is checked once the whole file has been
    // read.
    layout.owner = value;
    return "";
  }
  if (name == "@names") {
    if (entry.kind != control_kind::value) return "@names is for value controls";
    // A repeated @names replaces the earlier list instead of adding to it.
    layout.valueNames.clear();
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string_view pair = value.substr(0, comma);
      // Steps past the pair and its comma. With "1:On,2:Off" the first round takes "1:On" and
      // leaves "2:Off"; the second finds no comma and empties the value. A trailing comma is
      // therefore accepted, but an empty pair before a comma is not.
      value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
      // The first colon divides the pair, so a name may hold further colons: "1:a:b" names the
      // value 1 "a:b".
      const std::size_t colon = pair.find(':');
      if (colon == std::string_view::npos || colon == 0 || colon + 1 == pair.size())
        return fmt::format("{} is not a value name: write @names=VALUE:NAME,...", quoted(pair));
      layout.valueNames.emplace_back(pair.substr(0, colon), pair.substr(colon + 1));
    }
    if (layout.valueNames.empty()) return "@names names no value";
    return "";
  }
  return fmt::format("unknown layout attribute {}: the attributes are @at, @for and @names", name);
}

}  // namespace

std::string panel_file_error::message() const {
  if (line == 0) return fmt::format("panel file {}: {}", file, reason);
  return fmt::format("panel file {}, line {}: {}", file, line, reason);
}

// On error, loaded may still hold the controls accepted before the bad line, so a caller must look
// at error first.
panel_file_result parsePanelText(std::string_view text, const std::string& fileName) {
  panel_file_result result;
  result.loaded.source = fileName;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' byte-order mark

  std::map<std::string, int, std::less<>> firstLine;
  // A cell shows one control; the second would hide the first.
  std::map<std::pair<int, int>, std::pair<std::string, int>> placedAt;
  int number = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so that reported numbers match what an editor
    // shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line_reader at{fileName, number, result.error};
    if (line.find('\0') != std::string_view::npos) {
      at.fail("holds a NUL byte");
      return result;
    }
    const word_split split = splitWords(line);
    if (!split.error.empty()) {
      at.fail(split.error);
      return result;
    }
    const auto& words = split.words;
    if (words.empty()) continue;

    control entry;
    // Keywords count only unquoted; the same holds for the state below.
    if (words[0].text == "button" && !words[0].quoted) {
      entry.kind = control_kind::button;
    } else if (words[0].text == "value" && !words[0].quoted) {
      entry.kind = control_kind::value;
    } else {
      at.fail(fmt::format("unknown kind {}: a control is a button or a value", words[0].text));
      return result;
    }
    if (words.size() < 4) {
      // Indexed by the number of words present, 1 to 3 here: "button A" has two words, so
      // missing[2] reports "a label".
      static const char* const missing[] = {"", "an id", "a label", "a state"};
      at.fail(fmt::format("{} needs an id, a label and a state; {} is missing", words[0].text,
                          missing[words.size()]));
      return result;
    }
    entry.id = words[1].text;
    if (const std::string bad = badCharacter(entry.id, false); !bad.empty()) {
      at.fail(fmt::format("the id {} {}", quoted(entry.id), bad));
      return result;
    }
    if (const auto seen = firstLine.find(entry.id); seen != firstLine.end()) {
      at.fail(fmt::format("the id {} is already used on line {}", entry.id, seen->second));
      return result;
    }
    entry.label = words[2].text;
    if (words[3].text == "enabled" && !words[3].quoted) {
      entry.enabled = true;
    } else if (words[3].text == "disabled" && !words[3].quoted) {
      entry.enabled = false;
    } else {
      at.fail(fmt::format("the state {} is neither enabled nor disabled", quoted(words[3].text)));
      return result;
    }
    for (std::size_t i = 4; i < words.size(); ++i) {
      const word& w = words[i];
      const std::size_t equals = w.text.find('=');
      // The '=' must come before offset w.plain in the word; one at or after it does not make the
      // word a property.
      if (equals == std::string::npos || equals >= w.plain) {
        at.fail(fmt::format("{} is not a property: write NAME=VALUE", quoted(w.text)));
        return result;
      }
      const std::string name = w.text.substr(0, equals);
      // A word starting with '=' gives an empty name; name[0] is then the terminating NUL, and
      // badCharacter reports the name as empty.
      if (name[0] == '@') {
        const std::string bad =
            layoutAttribute(entry, name, std::string_view(w.text).substr(equals + 1));
        if (!bad.empty()) {
          at.fail(bad);
          return result;
        }
        continue;
      }
      if (const std::string bad = badCharacter(name, true); !bad.empty()) {
        at.fail(fmt::format("the property name {} {}", quoted(name), bad));
        return result;
      }
      // setProperty would silently overwrite the first value, so a repeat is refused beforehand.
      if (entry.property(name)) {
        at.fail(fmt::format("the property {} is given twice", name));
        return result;
      }
      // Everything after the first '=' is the value, further '=' included: "text=a=b" sets text to
      // "a=b".
      entry.setProperty(name, std::string_view(w.text).substr(equals + 1));
    }
    if (entry.layout.placed()) {
      const auto cell = std::make_pair(entry.layout.row, entry.layout.column);
      if (const auto taken = placedAt.find(cell); taken != placedAt.end()) {
        at.fail(fmt::format(
            "{} is placed at @at={},{}, where {} on line {} already is: give one "
            "of them another place",
            entry.id, cell.first, cell.second, taken->second.first, taken->second.second));
        return result;
      }
      placedAt.emplace(cell, std::make_pair(entry.id, number));
    }
    // Must precede the push_back, which moves the id out of entry.
    firstLine.emplace(entry.id, number);
    result.loaded.controls.push_back(std::move(entry));
  }
  if (result.loaded.controls.empty())
    result.error = panel_file_error{fileName, 0, "defines no control"};
  // A value may name a button further down, so owners are checked at the end.
  for (const control& entry : result.loaded.controls) {
    if (entry.layout.owner.empty()) continue;
    const control* owner = result.loaded.find(entry.layout.owner);
    if (!owner || owner->kind != control_kind::button) {
      result.error = panel_file_error{
          fileName, firstLine.find(entry.id)->second,
          fmt::format("@for={}: the file has no button of that id", entry.layout.owner)};
      return result;
    }
  }
  return result;
}

panel_file_result readPanelFile(const std::string& path) {
  panel_file_result result;
  const auto fail = [&](std::string reason) {
    result.error = panel_file_error{path, 0, std::move(reason)};
    return result;
  };
  bounded_read file = readBoundedFile(path, maxPanelFileBytes);
  if (!file.text) {
    fail(file.error);
    // Set after fail(), which creates the error this writes to.
    result.error->missing = file.missing;
    return result;
  }
  const std::string& text = *file.text;
  return parsePanelText(text, path);
}

}  // namespace vesk_host
