// The operator's workflow on the panel: take a CCU, choose, confirm or cancel.
#include <cstring>

#include "Quenlor.h"
#include "fixed_values.h"

using namespace quenlor;

namespace {

// The id of the CCU button for any number, built by value.
class ccu_button {
 public:
  // For n = 10 the four prefix characters are followed by "10", which makes "CCU_10" with length_
  // 6. The extra byte copied is the NUL, which length_ leaves out.
  explicit ccu_button(int n) noexcept {
    const vesk_decimal digits(n);
    std::memcpy(text_, ccuPrefix.data(), ccuPrefix.length());
    std::memcpy(text_ + ccuPrefix.length(), digits.c_str(), digits.length() + 1);
    length_ = ccuPrefix.length() + digits.length();
  }
  operator vesk_text_view() const noexcept { return vesk_text_view(text_, length_); }  // NOLINT

 private:
  char text_[16];  // "CCU_-2147483648" and its NUL
  std::size_t length_;
};

}  // namespace

void Quenlor::onButton(const vesk_button_notice& notice) {
  // Exact text: "1" only, not "01" or " 1".
  if (notice.panelText() != panelId) return;
  const vesk_text_view control = notice.controlText();
  if (control == cancel) {
    resetSelection();
  } else if (control == allocateA || control == allocateC || control == deallocate) {
    choose(control);
  } else if (control == confirm) {
    // "Confirm" is enabled only by a choice, and the host delivers no press
    // of a disabled control, so nothing is checked before the write.
    textPut(valueProperty, vesk_decimal(mode), panelId, vesk_decimal(ccu));
    resetSelection();
  } else if (control.startsWith(ccuPrefix) && !ccuSelected) {
    // Reached only while no CCU is selected, so a second CCU press cannot change ccu under a
    // pending choice.
    takeCcu(control);
  }
}

// Records in mode what "Confirm" will write and marks the chosen button. "Allocate_A" and
// "Allocate_C" exclude each other: taking one deselects the other and clears its flag.
void Quenlor::choose(vesk_text_view control) {
  if (control == allocateA) {
    mode = allocatedA;
    style(selected, allocateA);
    controlEnable(panelId, confirm);
    if (allocateCChosen) {
      style(deselected, allocateC);
      allocateCChosen = false;
    }
    allocateAChosen = true;
  } else if (control == allocateC) {
    mode = allocatedC;
    style(selected, allocateC);
    if (allocateAChosen) {
      style(deselected, allocateA);
      allocateAChosen = false;
    }
    allocateCChosen = true;
    // Pressing "Allocate_C" again sets the count back to the full 15 ticks.
    armConfirm();
  } else {
    mode = freed;
    style(selected, deallocate);
    armConfirm();
    deallocateChosen = true;
  }
}

void Quenlor::takeCcu(vesk_text_view control) {
  // The number does two jobs: 7 from "CCU_7" is kept for rebuilding the button id later, and "7"
  // names the allocation control.
  ccu = control.firstInt();
  // All ten go off before the pressed one comes back on, which leaves it the only CCU button
  // enabled.
  for (const vesk_text_view& button : ccuButtons) controlDisable(panelId, button);
  controlEnable(panelId, control);
  style(selected, control);
  ccuSelected = true;
  textGet(valueProperty, panelId, vesk_decimal(ccu), allocation);
  // Any value but 0 counts as allocated, so 1 and 3 both offer "Deallocate". Text without a digit
  // reads as 0, thus as free.
  if (allocation.firstInt() != 0) {
    controlEnable(panelId, deallocate);
    controlEnable(panelId, cancel);
  } else {
    controlEnable(panelId, allocateA);
    controlEnable(panelId, allocateC);
    controlEnable(panelId, cancel);
  }
}

// Each flag guards its own command, so a button not chosen gets no style command and a second call
// sends nothing.
void Quenlor::withdrawChoices() {
  if (deallocateChosen) {
    style(deselected, deallocate);
    deallocateChosen = false;
  }
  if (allocateAChosen) {
    style(deselected, allocateA);
    allocateAChosen = false;
  }
  if (allocateCChosen) {
    style(deselected, allocateC);
    allocateCChosen = false;
  }
}

void Quenlor::resetSelection() {
  if (!ccuSelected) return;
  withdrawChoices();
  // Without this stop, later ticks would go on styling "Confirm" after the selection has closed.
  if (flashing) {
    timerStop(promptTimer);
    flashing = false;
  }
  for (const vesk_text_view& action : {confirm, cancel, deallocate, allocateA, allocateC})
    controlDisable(panelId, action);
  style(deselected, ccu_button(ccu));
  for (const vesk_text_view& button : ccuButtons) controlEnable(panelId, button);
  ccuSelected = false;
}
