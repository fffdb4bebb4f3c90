#pragma once

#include <cstdint>

#include "vesk_button_record.h"
#include "vesk_client_callback.h"

// One CCU cycle as a host drives it: take CCU 4, "Allocate_C", the prompt's
// 15 ticks (it lapses), "Allocate_A", "Confirm", then the host sets and reads
// back the panel's parameter. It leaves the panel as it found it, so it can
// run again and again.
inline void runCcuCycle(vesk_client_callback& panel) {
  const auto press = [&panel](const char* control) {
    vesk_button_record record{0, 0, "1", control, nullptr};
    panel.callback(&record, vesk_kind_button);
  };
  press("CCU_4");
  press("Allocate_C");
  for (int tick = 0; tick < 15; ++tick)
    panel.callback(reinterpret_cast<void*>(std::intptr_t{1}), vesk_kind_timer);
  press("Allocate_A");
  press("Confirm");
  char set[] = "myParam=abc";
  panel.callback(set, vesk_kind_parent_request);
  char read[] = "return=myParam";
  char* reply = panel.callback(read, vesk_kind_parent_request);
  if (reply) panel.callback(reply, vesk_kind_release_reply);
}
