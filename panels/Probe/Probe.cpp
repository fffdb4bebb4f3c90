#include "Probe.h"

Probe::Probe(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
  parameters.keep("caption");
  panelShow(panelId, panelFile, "");
}

void Probe::onButton(const vesk_button_notice& notice) {
  if (notice.panel() != panelId) return;
  if (notice.control() == "Toggle") {
    lampOn = !lampOn;
    textPut("value", lampOn ? "1" : "0", panelId, "Lamp");
  }
}

// The bridge ignores the result.
int Probe::onKind1(const vesk_data_notice&) { return 0; }

// The host sets and reads the panel's parameters, here the one "caption"
// (parameters.value("caption")), and asks what the panel offers: the
// parameters answer it all (vesk_parent_parameters.h).
vesk_string Probe::onParentRequest(const vesk_parent_notice& notice) {
  return parameters.answer(notice);
}

// This panel starts no timer: stop any that ticks.
void Probe::onTimer(int id) { timerStop(id); }
