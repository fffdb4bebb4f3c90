#pragma once

#include <cstring>

#include "vesk_commands.h"

namespace vesk_runner {

// Whether the plug-in takes nothing from the reply to command(text, 0): its
// verb's reply is ignored by the verb table. The host replies null to every
// such text, carried out or refused, so the runner may answer it itself.
inline bool replyUnused(const char* text) {
  if (!text) return false;
  for (const vesk_command_form& form : vesk_command_forms) {
    const std::size_t length = std::strlen(form.verb);
    if (form.reply == vesk_reply_use::ignored && std::strncmp(text, form.verb, length) == 0 &&
        (text[length] == '\0' || text[length] == vesk_command_blank))
      return true;
  }
  return false;
}

}  // namespace vesk_runner
