#pragma once

#include <cstdint>

namespace vesk_runner {

// What a callback's data word holds, in a form that can cross a process
// boundary: the emulator's callback_data and the runner's callback message
// both carry one, and the seam rebuilds the plug-in's own layout from it.
enum class data_form : std::uint8_t {
  null = 0,  // a null pointer
  bytes,     // a block the plug-in gets a copy of, valid during the call: a text
             // (its NUL included) or anything else the validator sends
  button,    // a press: a vesk_button_record and its parsed message, built
             // from panel, control and message
  word,      // not a pointer: the data word itself is word (a timer id)
  reply,     // a reply the plug-in returned from kind 3, by its handle
};

}  // namespace vesk_runner
