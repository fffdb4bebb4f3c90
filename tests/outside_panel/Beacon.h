#pragma once

#include "vesk_parent_parameters.h"
#include "vesk_script_helper.h"

// One button that turns a lamp on and off; a label the host sets and reads.
class Beacon : public vesk_script_helper {
 public:
  Beacon(vesk_client_host* host, const char* path);

  void onButton(const vesk_button_notice& notice) override;
  int onKind1(const vesk_data_notice&) override { return 0; }
  vesk_string onParentRequest(const vesk_parent_notice& notice) override {
    return parameters.answer(notice);
  }
  void onTimer(int id) override { timerStop(id); }

 private:
  bool on = false;
  vesk_parent_parameters parameters;
};
