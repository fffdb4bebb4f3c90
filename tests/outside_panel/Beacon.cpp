/*
 * Flips a flag on each press of "Beacon" in panel "1" and sends it to "Lamp" as text.
 */
#include "Beacon.h"

Beacon::Beacon(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
  parameters.keep("label");
  panelShow("1", "Beacon.vesk_ui", "");
}

void Beacon::onButton(const vesk_button_notice& notice) {
  if (notice.panel() != "1" || notice.control() != "Beacon") return;
  on = !on;
  textPut("value", on ? "1" : "0", "1", "Lamp");
}
