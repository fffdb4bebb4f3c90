// The panel-file reader. Whatever it accepts, written out again in the
// format's most quoted form, must read back as the same panel; whatever it
// refuses, it refuses with a line and a reason.
#include "panel_file.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_text.h"

using namespace vesk_host;

namespace {

// Each control becomes one line: kind, quoted id and label, state, properties, then the '@'
// entries that are set. An unset entry is left out, so that reading back finds it unset as well.
std::string written(const panel& p) {
  std::string out;
  for (const control& c : p.controls) {
    out += c.kind == control_kind::button ? "button " : "value ";
    out += quotedWord(c.id) + " " + quotedWord(c.label) + (c.enabled ? " enabled" : " disabled");
    for (const auto& [name, value] : c.properties) out += " " + name + "=" + quotedWord(value);
    const control_layout& layout = c.layout;
    if (layout.placed())
      out += " @at=" + std::to_string(layout.row) + "," + std::to_string(layout.column);
    if (!layout.owner.empty()) out += " @for=" + quotedWord(layout.owner);
    std::string names;
    // Builds one comma-separated list, quoted as a whole afterwards: value 0 named Off and value 1
    // named On give @names="0:Off,1:On".
    for (const auto& [value, name] : layout.valueNames)
      names += (names.empty() ? "" : ",") + value + ":" + name;
    if (!names.empty()) out += " @names=" + quotedWord(names);
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const panel_file_result read = parsePanelText(text, "fuzz.vesk_ui");
  if (read.error) {
    fuzzCheck(!read.error->reason.empty(), "a refusal without a reason");
    fuzzCheck(read.loaded.controls.empty() || read.error->line > 0, "a refusal without a line");
    return 0;
  }
  fuzzCheck(!read.loaded.controls.empty(), "a panel without controls was accepted");
  const std::string again = written(read.loaded);
  const panel_file_result reread = parsePanelText(again, "fuzz.vesk_ui");
  // Tested before the comparison so that a refusal prints its own message along with the text that
  // caused it.
  if (reread.error)
    fuzzFail("the written form is refused: " + reread.error->message() + "\n" + again);
  fuzzCheck(reread.loaded == read.loaded, "the written form reads as another panel:\n" + again);
  return 0;
}
