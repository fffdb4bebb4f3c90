#pragma once

#include <cstdint>

#include "fixed_values.h"
#include "vesk_script_helper.h"
#include "vesk_text_view.h"

// The CCU allocation panel. The operator takes one of ten CCU buttons, the
// panel reads that CCU's allocation control and offers "Allocate_A" and
// "Allocate_C" (free CCU) or "Deallocate" (allocated CCU); "Confirm" writes
// the new value (1, 3 or 0) and "Cancel" drops the selection. After
// "Allocate_C" or "Deallocate", "Confirm" flashes on timer 1 and the choice
// lapses after 15 ticks.
class Quenlor : public vesk_script_helper {
 public:
  Quenlor(vesk_client_host* host, const char* path);
  ~Quenlor() override;

  void onButton(const vesk_button_notice& notice) override;
  int onKind1(const vesk_data_notice& notice) override;
  vesk_string onParentRequest(const vesk_parent_notice& notice) override;
  void onTimer(int id) override;

  // Closes the open selection; does nothing when none is open.
  void resetSelection();
  // Enables "Confirm" and (re)starts its flashing prompt.
  void armConfirm();

  // The panel's whole state, in declared order.
  vesk_string myParam;
  vesk_string instance;
  vesk_string allocation;  // value last read from the selected CCU's allocation control
  std::int32_t ccu = 0;
  std::int32_t mode = 0;        // value "Confirm" writes: 1 (A), 3 (C) or 0 (free)
  std::int32_t flashCount = 0;  // ticks of the prompt still to run
  bool ccuSelected = false;
  bool deallocateChosen = false;
  bool allocateAChosen = false;
  bool allocateCChosen = false;
  bool flashing = false;  // set exactly while timer 1 runs

 private:
  void takeCcu(vesk_text_view control);
  void choose(vesk_text_view control);
  // Deselects the pending choice buttons and clears their flags, in the fixed
  // order "Deallocate", "Allocate_A", "Allocate_C".
  void withdrawChoices();
  // Inline, so that fixed styles and ids reach the command text as constants.
  VESK_ALWAYS_INLINE void style(vesk_text_view styleName, vesk_text_view control) {
    textPut(quenlor::styleProperty, styleName, quenlor::panelId, control);
  }
};
