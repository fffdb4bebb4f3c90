#pragma once

#include "vesk_commands.h"

namespace vesk_runner {

// Whether the plug-in takes nothing from the reply to command(text, 0): its
// verb's reply is ignored by the verb table. The host replies null to every
// such text, carried out or refused, so the runner may answer it itself.
inline bool replyUnused(const char* text) {
  if (!text) return false;
  // Every command passes here: the verb is matched in place, with no
  // measuring of either text.
  for (const vesk_command_form& form : vesk_command_forms) {
    if (form.reply != vesk_reply_use::ignored) continue;
    const char* verb = form.verb;
    const char* at = text;
    while (*verb != '\0' && *verb == *at) {
      ++verb;
      ++at;
    }
    if (*verb == '\0' && (*at == '\0' || *at == vesk_command_blank)) return true;
  }
  return false;
}

}  // namespace vesk_runner
