#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel_model.h"

namespace vesk_host {

// Why a panel file could not be loaded. line is 0 when the fault is the file's
// as a whole (missing, unreadable, too large, empty).
struct panel_file_error {
  std::string file;
  int line = 0;
  std::string reason;
  // The file is not there at all (as against there but unfit).
  bool missing = false;

  std::string message() const;
};

struct panel_file_result {
  panel loaded;  // id left empty: the "PS" command names the panel
  std::optional<panel_file_error> error;
};

// The panel file format, one control a line:
//
//   KIND ID LABEL STATE [NAME=VALUE]...
//
// KIND is "button" or "value", STATE "enabled" or "disabled"; words holding
// blanks go between double quotes. A '#' that starts a word begins a comment.
// Attributes whose name starts with '@' are layout for front ends, not
// properties: @at=ROW,COLUMN places a control, @for=BUTTON draws a value
// control with its button, @names=VALUE:NAME,... names its values.
panel_file_result parsePanelText(std::string_view text, const std::string& fileName);

// Reads and parses the file at path, used exactly as given. Only regular files
// of at most maxPanelFileBytes are read, so a device or a pipe named by mistake
// cannot stall the host.
panel_file_result readPanelFile(const std::string& path);

constexpr std::size_t maxPanelFileBytes = 1 << 20;

}  // namespace vesk_host
