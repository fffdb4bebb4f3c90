#pragma once

#include "command_text.h"
#include "vesk_client_callback.h"
#include "vesk_client_host.h"
#include "vesk_notices.h"
#include "vesk_string.h"
#include "vesk_stringlist.h"
#include "vesk_text_view.h"

// The base of every panel: routes the host's callbacks to the panel's event
// operations and turns the panel's requests into host command texts.
// Failures are not raised: without a host nothing is sent, and a missing or
// mismatched reply reads as the empty text.
class vesk_script_helper : public vesk_client_callback {
 public:
  vesk_script_helper(vesk_client_host* host, const char* path);
  // Sends "AS" to the host (when there is one), then releases hostPath.
  ~vesk_script_helper() override;
  vesk_script_helper(const vesk_script_helper&) = delete;
  vesk_script_helper& operator=(const vesk_script_helper&) = delete;

  // The dispatcher. Returns a reply buffer for kind 3 (freed by kind 5), null
  // for every other kind.
  char* callback(void* data, int kind) override;

  // Event operations, in the fixed vtable order after callback.
  virtual void onButton(const vesk_button_notice& notice) = 0;
  virtual int onKind1(const vesk_data_notice& notice) = 0;
  virtual vesk_string onParentRequest(const vesk_parent_notice& notice) = 0;
  virtual void onKind7(const vesk_data_notice& notice);
  virtual void onTimer(int id) = 0;
  virtual void onKind6(const vesk_data_notice& notice);

  // Command operations. Arguments are in call order, which is not always the
  // order they take in the command text. Texts are taken as views, so a
  // literal, a raw text or a vesk_string goes in without a copy.
  bool panelShow(vesk_text_view panel, vesk_text_view file, vesk_text_view extra);
  // The commands of every press and tick are defined here, in the header, so
  // that a panel's fixed ids and styles reach the text as constants.
  VESK_ALWAYS_INLINE void textPut(vesk_text_view property, vesk_text_view value,
                                  vesk_text_view panel, vesk_text_view control) {
    if (host) send(command_text("TP '", property, "=", value, "' '", panel, "' '", control, "'"));
  }
  void textGet(vesk_text_view property, vesk_text_view panel, vesk_text_view control,
               vesk_string& result);
  VESK_ALWAYS_INLINE void controlEnable(vesk_text_view panel, vesk_text_view control) {
    if (host) send(command_text("CE '", panel, "' '", control, "'"));
  }
  VESK_ALWAYS_INLINE void controlDisable(vesk_text_view panel, vesk_text_view control) {
    if (host) send(command_text("CD '", panel, "' '", control, "'"));
  }
  void timerStart(int id, int interval);
  void timerStop(int id);
  vesk_stringlist controlIdList(vesk_text_view panel, vesk_text_view prefix);
  // Fills %1..%9 of format with the nine texts and writes the result to the
  // debugger output as it stands.
  void debugMessage(const vesk_string& format, const vesk_string& a1, const vesk_string& a2,
                    const vesk_string& a3, const vesk_string& a4, const vesk_string& a5,
                    const vesk_string& a6, const vesk_string& a7, const vesk_string& a8,
                    const vesk_string& a9);
  void sendShutdownNotice();

  // The standard alarm action on every "alm_" control of panel "1".
  void alarmAction(const vesk_string& action);

  static const char signature[];

 protected:
  vesk_client_host* host;
  vesk_string hostPath;
  // When on, "ActionAll" and "AckAll" presses become alarm actions before a
  // press may reach onButton. Off at construction; panels may turn it on.
  bool alarmHandling;

 private:
  char* parentReply(const char* request);
  static char* replyBuffer(const vesk_string& reply);
  void routeAlarmPress(const vesk_button_notice& notice);
  // Sends one command with kind 0 and returns the host's reply (or null; null
  // also when there is no host).
  char* send(const char* text);
  void send(const command_text& text) { host->command(text.c_str(), vesk_command_run); }
  void releaseReply(char* reply);
};
