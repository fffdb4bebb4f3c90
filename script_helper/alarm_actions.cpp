// The standard alarm buttons: while alarmHandling is on, "ActionAll" with an
// "alarm" message and any "AckAll" press act on every "alm_" control of
// panel "1" instead of reaching the panel.
#include "vesk_script_helper.h"

namespace {

const int acknowledge = 4;
const int noAction = -1;

int actionCode(const vesk_string& action) {
  if (action == "ack") return acknowledge;
  if (action.length() == 1) return action.toInt();
  return noAction;
}

// States an acknowledge leaves alone; every other state becomes 4.
bool keptOnAcknowledge(int state) { return state == 0 || (state >= 2 && state <= 5); }

}  // namespace

void vesk_script_helper::routeAlarmPress(const vesk_button_notice& notice) {
  const vesk_text_view control = notice.controlText();
  if (control == "ActionAll" && notice.messageHeadText() == "alarm") {
    alarmAction(notice.messageValue());
    return;
  }
  if (control == "AckAll") {
    alarmAction(vesk_string(acknowledge, 0, 0, 10));
    return;
  }
  onButton(notice);
}

void vesk_script_helper::alarmAction(const vesk_string& action) {
  const int code = actionCode(action);
  vesk_stringlist controls = controlIdList("1", "alm_");
  for (const vesk_string& id : controls) {
    textPut("alarm", action, "1", id);
    if (code == acknowledge) {
      vesk_string state;
      textGet("value", "1", id, state);
      if (!keptOnAcknowledge(state.toInt())) textPut("value", "4", "1", id);
    } else if (code != noAction) {
      textPut("value", vesk_decimal(code), "1", id);
    }
  }
}
