// The flashing "Confirm" prompt: 15 ticks of timer 1, then the choice lapses
// and the CCU stays selected.
#include "Quenlor.h"

namespace {
const int promptTimer = 1;
const int promptInterval = 1000;
const int promptTicks = 15;
}  // namespace

void Quenlor::armConfirm() {
  controlEnable("1", "Confirm");
  style("TQ_TakeHigh", "Confirm");
  timerStart(promptTimer, promptInterval);
  flashCount = promptTicks;
  flashing = true;
}

void Quenlor::onTimer(int id) {
  if (id != promptTimer) {
    timerStop(id);
    return;
  }
  // Not checked against flashing: the host sends no tick of a stopped timer.
  --flashCount;
  style(flashCount % 2 != 0 ? "TQ_TakeHigh" : "TQ_TakeLow", "Confirm");
  if (flashCount != 0) return;

  timerStop(promptTimer);
  flashing = false;
  withdrawChoices();
  style("TQSourceDeselected", "Confirm");
  controlDisable("1", "Confirm");
}
