/*
 * Draws a panel as lines of text for a terminal: a title, then a grid with three lines per row
 * (label, values, style), then the controls that have no place. A first pass finds the size of the
 * grid, a second gathers the whole text of each cell and the width it needs, and only then are the
 * texts cut to the common width and joined. Values owned by another control are shown in their
 * owner's cell. Widths are counted in bytes.
 */
#include "panel_grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "panel_table.h"
#include "trace.h"

namespace vesk_host {

namespace {

// The mark takes the place of the last character kept: "abcdef" in 4 gives "abc~". Width 0 is
// handled apart, as width - 1 would wrap.
std::string fit(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  if (width == 0) return "";
  return text.substr(0, width - 1) + "~";
}

// Never cuts: a text wider than the width is returned as it is.
std::string pad(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// "panel ID (PATH)" within width: a deep path loses its left end, from a
// '/' where one is near, as the file's name and folder tell it best.
std::string titleLine(const std::string& id, const std::string& source, std::size_t width) {
  const std::string head = "panel " + id + " (";
  const std::string whole = head + source + ")";
  if (whole.size() <= width) return whole;
  const std::string cut = "...";
  // With no room for even one character of the path, the line is cut at its right end instead.
  if (head.size() + cut.size() + 1 >= width) return fit(whole, width);
  // What remains after the head, the dots and the closing bracket: width 30 with a head of 9
  // leaves 17. The path is longer than that, or the whole would have fitted.
  std::string tail = source.substr(source.size() - (width - head.size() - cut.size() - 1));
  // Starts the tail at its first '/': "els/main/a.txt" becomes "/main/a.txt". A '/' at the very
  // end is ignored, as it would leave nothing else.
  const std::size_t slash = tail.find('/');
  if (slash != std::string::npos && slash + 1 < tail.size()) tail.erase(0, slash);
  return head + cut + tail + ")";
}

struct cell {
  std::string lines[3];
  const char* paint = "";
};

}  // namespace

std::vector<std::string> panelGrid(const panel& shown, bool colour, int columns) {
  int rows = 0;
  int cols = 0;
  for (const control& c : shown.controls)
    if (c.layout.placed()) {
      rows = std::max(rows, c.layout.row);
      cols = std::max(cols, c.layout.column);
    }
  // With nothing placed there is no grid, and not even the title is returned.
  if (rows == 0) return {};

  // Maps an owner's id to the controls it owns; the pointers lead into shown, which must stay
  // unchanged meanwhile.
  std::map<std::string, std::vector<const control*>> owned;
  for (const control& c : shown.controls)
    if (!c.layout.owner.empty()) owned[c.layout.owner].push_back(&c);

  // Each cell whole first: the cells are as wide as the widest needs, as far
  // as the terminal allows, so a long style name shows whole on a wide one.
  struct content {
    std::string label;
    bool button = false;
    bool enabled = false;
    std::string values;
    std::string style;
    const char* paint = "";
  };
  std::map<std::pair<int, int>, content> contents;
  std::vector<const control*> loose;
  std::size_t needed = 6;
  for (const control& c : shown.controls) {
    // Drawn with its owner. If the panel has no such owner, the control is treated like one
    // without.
    if (!c.layout.owner.empty() && shown.find(c.layout.owner)) continue;
    if (!c.layout.placed()) {
      loose.push_back(&c);
      continue;
    }
    content& at = contents[{c.layout.row, c.layout.column}];
    at.label = escaped(c.label.empty() ? c.id : c.label);
    at.button = c.kind == control_kind::button;
    at.enabled = c.enabled;
    if (c.kind == control_kind::value) at.values = "= " + escaped(c.shownValue());
    // The first value brings the "= ", the next ones a blank: 1 and 2 give "= 1 2".
    for (const control* v : owned[c.id])
      at.values += (at.values.empty() ? "= " : " ") + escaped(v->shownValue());
    at.style = c.style() ? escaped(*c.style()) : "";
    at.paint = colour ? stylePaint(c.style()) : "";
    // One column is the gap to the next cell, and a button needs two more for its brackets:
    // "Start" takes 8 as a button, 6 otherwise.
    needed = std::max(
        {needed, at.label.size() + (at.button ? 3 : 1), at.values.size() + 1, at.style.size() + 1});
  }
  // One column of the terminal is left free: 80 columns and 4 cells give 79 / 4 = 19 each. No cell
  // gets less than 6, so a grid of many columns can be wider than the terminal.
  const std::size_t room =
      static_cast<std::size_t>(std::max((std::max(columns, 20) - 1) / cols, 6));
  // Both are at least 6, so width - 3 and width - 1 below cannot wrap.
  const std::size_t width = std::min(needed, room);

  std::map<std::pair<int, int>, cell> cells;
  for (const auto& [place, at] : contents) {
    cell& shownCell = cells[place];
    if (at.button)
      shownCell.lines[0] =
          at.enabled ? "[" + fit(at.label, width - 3) + "]" : "(" + fit(at.label, width - 3) + ")";
    else
      shownCell.lines[0] = fit(at.label, width - 1);
    shownCell.lines[1] = fit(at.values, width - 1);
    shownCell.lines[2] = fit(at.style, width - 1);
    shownCell.paint = at.paint;
  }

  std::vector<std::string> out{titleLine(shownId(shown.id), shown.source,
                                         static_cast<std::size_t>(std::max(columns, 20) - 1))};
  for (int r = 1; r <= rows; ++r) {
    for (int line = 0; line < 3; ++line) {
      std::string text;
      for (int k = 1; k <= cols; ++k) {
        // A place without a control still takes its width, which keeps the columns in line.
        const auto found = cells.find({r, k});
        const std::string plain = found == cells.end() ? "" : found->second.lines[line];
        const char* on = found == cells.end() || line != 0 ? "" : found->second.paint;
        // The colour codes take no room on the screen, so the blanks are worked out from the plain
        // text, and they follow the reset so that the gap stays unpainted.
        if (*on)
          text += std::string(on) + plain + "\x1b[0m" + std::string(width - plain.size(), ' ');
        else
          text += pad(plain, width);
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // A line left empty is kept, so each row has three lines.
      out.push_back(text);
    }
  }
  // What the file does not place, in as few lines as fit.
  std::string line;
  for (const control* c : loose) {
    std::string item = shownId(c->id);
    if (!c->enabled) item += "(disabled)";
    if (c->property("value")) item += "=" + escaped(c->shownValue());
    if (c->style()) item += "[" + escaped(*c->style()) + "]";
    // An item is never cut; one that does not fit after the others starts a new line, which opens
    // with "also: " again.
    if (!line.empty() && line.size() + item.size() + 1 > static_cast<std::size_t>(columns - 1)) {
      out.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "also: " : " ") + item;
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace vesk_host
