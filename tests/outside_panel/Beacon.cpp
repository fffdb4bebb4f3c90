// One button that turns a lamp on and off: a panel in one file.
#include <new>

#include "vesk_factory.h"
#include "vesk_script_helper.h"

namespace {

class Beacon : public vesk_script_helper {
 public:
  Beacon(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
    panelShow("1", "Beacon.vesk_ui", "");
  }

  void onButton(const vesk_button_notice& notice) override {
    if (notice.panel() != "1" || notice.control() != "Beacon") return;
    on = !on;
    textPut("value", on ? "1" : "0", "1", "Lamp");
  }
  int onKind1(const vesk_data_notice&) override { return 0; }
  vesk_string onParentRequest(const vesk_parent_notice&) override { return vesk_string(); }
  void onTimer(int id) override { timerStop(id); }

 private:
  bool on = false;
};

}  // namespace

vesk_client_callback* load_vesk_client_script(vesk_client_host* host, const char* path) {
  return new (std::nothrow) Beacon(host, path);
}
