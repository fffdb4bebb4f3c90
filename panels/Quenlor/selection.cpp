// The operator's workflow on panel "1": take a CCU, choose, confirm or cancel.
#include "Quenlor.h"

namespace {

vesk_string decimal(int n) { return vesk_string(n, 0, 0, 10); }

vesk_string ccuButton(int n) { return "CCU_" + decimal(n); }

}  // namespace

void Quenlor::onButton(const vesk_button_notice& notice) {
  if (notice.panel() != 1) return;
  const vesk_string control = notice.control();
  if (control == "Cancel") {
    resetSelection();
  } else if (control == "Allocate_A" || control == "Allocate_C" || control == "Deallocate") {
    choose(control);
  } else if (control == "Confirm") {
    // "Confirm" is enabled only by a choice, and the host delivers no press
    // of a disabled control, so nothing is checked before the write.
    textPut("value", decimal(mode), "1", decimal(ccu));
    resetSelection();
  } else if (control.startsWith("CCU_") && !ccuSelected) {
    takeCcu(control);
  }
}

void Quenlor::choose(const vesk_string& control) {
  if (control == "Allocate_A") {
    mode = 1;
    style("TQSourceSelected", "Allocate_A");
    controlEnable("1", "Confirm");
    if (allocateCChosen) {
      style("TQSourceDeselected", "Allocate_C");
      allocateCChosen = false;
    }
    allocateAChosen = true;
  } else if (control == "Allocate_C") {
    mode = 3;
    style("TQSourceSelected", "Allocate_C");
    if (allocateAChosen) {
      style("TQSourceDeselected", "Allocate_A");
      allocateAChosen = false;
    }
    allocateCChosen = true;
    armConfirm();
  } else {
    mode = 0;
    style("TQSourceSelected", "Deallocate");
    armConfirm();
    deallocateChosen = true;
  }
}

void Quenlor::takeCcu(const vesk_string& control) {
  ccu = control.firstInt();
  for (int n = 1; n <= 10; ++n) controlDisable("1", ccuButton(n));
  controlEnable("1", control);
  style("TQSourceSelected", control);
  ccuSelected = true;
  textGet("value", "1", decimal(ccu), allocation);
  if (allocation.firstInt() != 0) {
    controlEnable("1", "Deallocate");
    controlEnable("1", "Cancel");
  } else {
    controlEnable("1", "Allocate_A");
    controlEnable("1", "Allocate_C");
    controlEnable("1", "Cancel");
  }
}

void Quenlor::withdrawChoices() {
  if (deallocateChosen) {
    style("TQSourceDeselected", "Deallocate");
    deallocateChosen = false;
  }
  if (allocateAChosen) {
    style("TQSourceDeselected", "Allocate_A");
    allocateAChosen = false;
  }
  if (allocateCChosen) {
    style("TQSourceDeselected", "Allocate_C");
    allocateCChosen = false;
  }
}

void Quenlor::resetSelection() {
  if (!ccuSelected) return;
  withdrawChoices();
  if (flashing) {
    timerStop(1);
    flashing = false;
  }
  for (const char* action : {"Confirm", "Cancel", "Deallocate", "Allocate_A", "Allocate_C"})
    controlDisable("1", action);
  style("TQSourceDeselected", ccuButton(ccu));
  for (int n = 1; n <= 10; ++n) controlEnable("1", ccuButton(n));
  ccuSelected = false;
}
