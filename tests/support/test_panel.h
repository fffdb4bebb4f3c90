/*
 * Two panels for testing the bridge class they derive from. test_panel turns the operations it
 * overrides into lines of text in events, so that a test can compare which ones ran, in what order
 * and with what. plain_panel overrides neither kind 6 nor kind 7, and counts button presses.
 */
#pragma once

#include <string>
#include <vector>

#include "vesk_script_helper.h"

// A minimal panel on the bridge: records which event operation ran with what,
// and answers parent requests with a scripted text.
class test_panel : public vesk_script_helper {
 public:
  using vesk_script_helper::vesk_script_helper;

  void onButton(const vesk_button_notice& notice) override {
    events.push_back("button " + std::string(notice.panel()) + " " + std::string(notice.control()));
  }
  int onKind1(const vesk_data_notice& notice) override {
    events.push_back("kind1");
    // Only the pointer is kept: a test can compare it with what it passed in, but may read through
    // it only while that data is alive.
    lastData = notice.data;
    return 7;
  }
  vesk_string onParentRequest(const vesk_parent_notice& notice) override {
    events.push_back("request " + std::string(notice.name()) + "|" + std::string(notice.value()));
    return vesk_string(reply.c_str());
  }
  void onKind7(const vesk_data_notice& notice) override {
    events.push_back("kind7");
    lastData = notice.data;
  }
  void onTimer(int id) override { events.push_back("timer " + std::to_string(id)); }
  void onKind6(const vesk_data_notice& notice) override {
    events.push_back("kind6");
    lastData = notice.data;
  }

  // alarmHandling, host and hostPath are inherited; these functions open them to a test.
  void setAlarmHandling(bool on) { alarmHandling = on; }
  vesk_client_host* hostObject() const { return host; }
  const vesk_string& path() const { return hostPath; }
  bool alarmHandlingOn() const { return alarmHandling; }

  std::vector<std::string> events;
  void* lastData = nullptr;
  std::string reply;
};

// The bridge's defaults for kinds 6 and 7, untouched.
class plain_panel : public vesk_script_helper {
 public:
  using vesk_script_helper::vesk_script_helper;
  void onButton(const vesk_button_notice&) override { ++presses; }
  int onKind1(const vesk_data_notice&) override { return 0; }
  vesk_string onParentRequest(const vesk_parent_notice&) override { return vesk_string(); }
  void onTimer(int) override {}
  int presses = 0;
};
