#include "Tally.h"

namespace {

constexpr const char* styleOnAir = "Tally_OnAir";
constexpr const char* styleCued = "Tally_Cued";
constexpr const char* styleDark = "Tally_Dark";

vesk_string numbered(const char* prefix, int n) {
  return vesk_string(prefix) + vesk_string(n, 0, 0, 10);
}

}  // namespace

Tally::Tally(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
  alarmHandling = true;
  parameters.reading("onair", [this] { return vesk_string(onAir, 0, 0, 10); })
      .reading("cued", [this] { return vesk_string(cued, 0, 0, 10); });
  panelShow(panelId, panelFile, "");
}

void Tally::onButton(const vesk_button_notice& notice) {
  if (notice.panel() != panelId) return;
  const vesk_string control = notice.control();
  if (control == "Clear") {
    clear();
    return;
  }
  if (!control.startsWith("Src_")) return;
  // "Src_" alone, or a number outside the panel, names no source.
  const int source = control.firstInt();
  if (source >= 1 && source <= sourceCount && control == numbered("Src_", source)) press(source);
}

void Tally::press(int source) {
  if (source == onAir) return;
  if (onAir == 0) {
    onAir = source;
    lamp(source, lampOnAir, styleOnAir);
    return;
  }
  if (source == cued) {
    // Take: the cued source replaces the one on air.
    timerStop(blinkTimer);
    cued = 0;
    lamp(onAir, lampOff, styleDark);
    onAir = source;
    lamp(source, lampOnAir, styleOnAir);
    return;
  }
  if (cued != 0) lamp(cued, lampOff, styleDark);
  cued = source;
  blinkLit = true;
  lamp(source, lampCued, styleCued);
  timerStart(blinkTimer, blinkInterval);
}

void Tally::clear() {
  if (cued != 0) {
    timerStop(blinkTimer);
    lamp(cued, lampOff, styleDark);
    cued = 0;
  }
  if (onAir != 0) {
    lamp(onAir, lampOff, styleDark);
    onAir = 0;
  }
}

void Tally::onTimer(int id) {
  // A timer this panel does not run, or a tick after the cue ended.
  if (id != blinkTimer || cued == 0) {
    timerStop(id);
    return;
  }
  blinkLit = !blinkLit;
  textPut("statesheet", blinkLit ? styleCued : styleDark, panelId, numbered("Src_", cued));
}

void Tally::lamp(int source, int state, const char* styleName) {
  textPut("value", vesk_string(state, 0, 0, 10), panelId, numbered("Lamp_", source));
  textPut("statesheet", styleName, panelId, numbered("Src_", source));
}

// Kind 1 carries nothing this panel uses; the bridge ignores the result.
int Tally::onKind1(const vesk_data_notice&) { return 0; }

vesk_string Tally::onParentRequest(const vesk_parent_notice& notice) {
  return parameters.answer(notice);
}
