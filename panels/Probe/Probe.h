#pragma once

#include "vesk_parent_parameters.h"
#include "vesk_script_helper.h"

// The Probe panel: "Toggle" turns the lamp "Lamp" on and off; the host may
// give it a caption, a parameter it keeps and reports (onParentRequest).
class Probe : public vesk_script_helper {
 public:
  Probe(vesk_client_host* host, const char* path);

  void onButton(const vesk_button_notice& notice) override;
  int onKind1(const vesk_data_notice& notice) override;
  vesk_string onParentRequest(const vesk_parent_notice& notice) override;
  void onTimer(int id) override;

  static constexpr const char* panelId = "1";
  static constexpr const char* panelFile = "Probe.vesk_ui";

  bool lampOn = false;
  // What the host sets and reads back, each declared in the constructor.
  vesk_parent_parameters parameters;
};
