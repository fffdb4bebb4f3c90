#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel_model.h"
#include "timers.h"

namespace vesk_host {

// A panel as a table, one control a row: control, enabled, style, value. With
// colour on, the styles are painted, so that a flashing "Confirm" can be seen
// flashing on a terminal.
std::vector<std::string> panelTable(const panel& shown, bool colour);

// The terminal colour a style is painted in, in the table and the grid alike;
// "" for no style or one without a colour.
const char* stylePaint(const std::string* style);

// The running timers, one line.
std::string timerLine(const timer_table& timers, std::int64_t now);

}  // namespace vesk_host
