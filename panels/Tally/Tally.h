#pragma once

#include "vesk_parent_parameters.h"
#include "vesk_script_helper.h"

// A tally panel: four source buttons, each with a lamp. The first source
// pressed goes on air and its lamp lights steady; a source pressed while
// another is on air is cued, its lamp blinking on timer 1; pressing the cued
// source again puts it on air in place of the other. "Clear" puts every lamp
// out. The standard alarm buttons "ActionAll" and "AckAll" act on the panel's
// "alm_" controls. The host reads the lamps back with "return=onair" and
// "return=cued" ("onair=2", "cued=0"); it sets nothing.
class Tally : public vesk_script_helper {
 public:
  Tally(vesk_client_host* host, const char* path);

  void onButton(const vesk_button_notice& notice) override;
  int onKind1(const vesk_data_notice& notice) override;
  vesk_string onParentRequest(const vesk_parent_notice& notice) override;
  void onTimer(int id) override;

  static constexpr const char* panelId = "1";
  static constexpr const char* panelFile = "Tally.vesk_ui";
  static constexpr int sourceCount = 4;
  static constexpr int blinkTimer = 1;
  static constexpr int blinkInterval = 500;  // milliseconds

  // Lamp states, the "value" of each "Lamp_<n>" control.
  static constexpr int lampOff = 0;
  static constexpr int lampOnAir = 1;
  static constexpr int lampCued = 2;

  int onAir = 0;  // source on air, 0 for none
  int cued = 0;   // source blinking, 0 for none
  bool blinkLit = false;

 private:
  vesk_parent_parameters parameters;

  void press(int source);
  void clear();
  // Sets source's lamp state and its button's style.
  void lamp(int source, int state, const char* styleName);
};
