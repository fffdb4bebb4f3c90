#pragma once

#include <string>
#include <vector>

#include "panel_model.h"

namespace vesk_host {

// A panel drawn as the grid its file lays out (@at), for a terminal of the
// given width: each button as its label, "[...]" when it can be pressed and
// "(...)" when disabled, the values drawn with it (@for) by their names, and
// its style by name underneath. Controls the file does not place follow on
// lines of their own. Empty when the file places no control, so that the
// caller can show the table instead.
std::vector<std::string> panelGrid(const panel& shown, bool colour, int columns);

}  // namespace vesk_host
