/*
 * Turns a panel's controls and the running timers into lines of text for a terminal. The table is
 * built in two passes: the first collects plain cells and measures each column, the second pads,
 * paints and joins them. Control text is escaped on its way into a cell, and the colour of a style
 * comes from one lookup that other views can call too.
 */
#include "panel_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "trace.h"

namespace vesk_host {

namespace {

// Unset shows as "-", set but empty as "".
std::string cellText(const std::string* text) {
  if (!text) return "-";
  return text->empty() ? "\"\"" : escaped(*text);
}

}  // namespace

std::vector<std::string> panelTable(const panel& shown, bool colour) {
  using row = std::array<std::string, 4>;
  std::vector<row> rows{{"control", "enabled", "style", "value"}};
  for (const control& c : shown.controls) {
    const std::string* style = c.style();
    const std::string* value = c.property("value");
    rows.push_back({escaped(c.id), c.enabled ? "yes" : "no", cellText(style), cellText(value)});
  }
  std::array<std::size_t, 4> width{};
  for (const row& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());

  std::vector<std::string> lines;
  lines.push_back(fmt::format("panel {} ({})", quoted(shown.id), shown.source));
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const row& r = rows[n];
    // Row 0 is the heading, so row n shows controls[n - 1]; the null pointer keeps the heading
    // unpainted.
    const control* c = n == 0 ? nullptr : &shown.controls[n - 1];
    std::string line = "  ";
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Width 0 pads nothing, so the last column leaves no trailing blanks.
      std::string cell = fmt::format("{:<{}}", r[i], i + 1 < r.size() ? width[i] : 0);
      const char* start = "";
      if (colour && c && i == 1 && !c->enabled) start = "\x1b[2m";
      if (colour && c && i == 2) start = stylePaint(c->style());
      // Painted after padding, because escape codes take no room on screen but would count towards
      // the width.
      if (*start) cell = start + cell + "\x1b[0m";
      line += cell;
      if (i + 1 < r.size()) line += "  ";
    }
    lines.push_back(line);
  }
  return lines;
}

const char* stylePaint(const std::string* style) {
  if (!style) return "";
  if (*style == "TQ_TakeHigh") return "\x1b[1;30;43m";
  if (*style == "TQ_TakeLow") return "\x1b[2;33m";
  if (*style == "TQSourceSelected") return "\x1b[1;32m";
  return "";
}

std::string timerLine(const timer_table& timers, std::int64_t now) {
  if (timers.running().empty()) return fmt::format("timers at t={}: none running", seconds(now));
  std::string line = fmt::format("timers at t={}:", seconds(now));
  for (const auto& [id, t] : timers.running())
    line += fmt::format(" {} every {} ms (next at t={})", id, t.interval, seconds(t.due));
  return line;
}

}  // namespace vesk_host
