#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk_parsed_message_data.h"

// The host's record of a button press (callback kind 2), built and owned by
// the host and valid during that call only; the plug-in only reads it and
// keeps no pointer into it. Binary interface: one pointer-sized word per
// field, in this order. The plug-in reads panel, control and message; it
// reads nothing after message, so a host's record may be longer.
struct vesk_button_record {
  std::uintptr_t hostWord1;                 // the host's own; never read
  std::uintptr_t hostWord2;                 // the host's own; never read
  const char* panel;                        // id the panel file was loaded under with "PS"
  const char* control;                      // id of the pressed control
  const vesk_parsed_message_data* message;  // the press's message text, parsed
};

static_assert(offsetof(vesk_button_record, hostWord1) == 0 * sizeof(void*), "hostWord1");
static_assert(offsetof(vesk_button_record, hostWord2) == 1 * sizeof(void*), "hostWord2");
static_assert(offsetof(vesk_button_record, panel) == 2 * sizeof(void*), "panel");
static_assert(offsetof(vesk_button_record, control) == 3 * sizeof(void*), "control");
static_assert(offsetof(vesk_button_record, message) == 4 * sizeof(void*), "message");
static_assert(sizeof(vesk_button_record) == 5 * sizeof(void*), "size");
static_assert(sizeof(std::uintptr_t) == sizeof(void*), "a host word is pointer-sized");
