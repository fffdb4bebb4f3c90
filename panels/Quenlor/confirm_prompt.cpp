// The flashing "Confirm" prompt: promptTicks ticks of the prompt timer, then
// the choice lapses and the CCU stays selected.
#include "Quenlor.h"
#include "fixed_values.h"

using namespace quenlor;

void Quenlor::armConfirm() {
  controlEnable(panelId, confirm);
  style(takeHigh, confirm);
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
  style(flashCount % 2 != 0 ? takeHigh : takeLow, confirm);
  if (flashCount != 0) return;

  timerStop(promptTimer);
  flashing = false;
  withdrawChoices();
  style(deselected, confirm);
  controlDisable(panelId, confirm);
}
