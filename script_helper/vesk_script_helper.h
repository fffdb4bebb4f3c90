#pragma once

#include "command_text.h"
#include "vesk_client_callback.h"
#include "vesk_client_host.h"
#include "vesk_notices.h"
#include "vesk_string.h"
#include "vesk_stringlist.h"
#include "vesk_text_view.h"

// The base of every panel: routes the host's callbacks to the panel's event
// operations and turns the panel's requests into host command texts. A panel
// derives from it, overrides the pure event operations, sends commands from
// them, and defines the factory (vesk_factory.h) that makes it.
// Failures are not raised: without a host nothing is sent, and a missing or
// mismatched reply reads as the empty text. Every operation runs on the
// host's thread, inside the host's call.
class vesk_script_helper : public vesk_client_callback {
 public:
  // Keeps host (not owned; may be null, and then nothing is ever sent) and a
  // copy of path, the panel directory panelShow puts in front of file names.
  // Sends nothing: a panel's constructor usually ends with panelShow.
  vesk_script_helper(vesk_client_host* host, const char* path);
  // Runs after the panel's own destructor: sends "AS" to the host (when there
  // is one), then releases hostPath.
  ~vesk_script_helper() override;
  vesk_script_helper(const vesk_script_helper&) = delete;
  vesk_script_helper& operator=(const vesk_script_helper&) = delete;

  // The dispatcher; a panel does not override it. Kind 2 goes to onButton
  // (through the alarm routing when alarmHandling is on), 3 to
  // onParentRequest, 4 to onTimer, 1, 6 and 7 to onKind1, onKind6, onKind7;
  // 5 frees a reply buffer that kind 3 returned.
  char* callback(void* data, int kind) override;

  // Event operations, in the fixed vtable order after callback. Each notice
  // is valid during the call only; its accessors return copies.
  //
  // A button press on any panel: compare notice.panel() with the id the
  // panel file was shown under, then notice.control().
  virtual void onButton(const vesk_button_notice& notice) = 0;
  // Kind 1. The dispatcher ignores the result; return 0.
  virtual int onKind1(const vesk_data_notice& notice) = 0;
  // A parent request, "name=value" parsed into notice.name() and
  // notice.value(). The reply is copied into a buffer for the host; an empty
  // reply gives the host null. The host sets and reads the panel's
  // parameters this way, to configure an instance and to show its settings,
  // and asks what the panel offers; so a panel answers:
  //   "return=all"   every parameter it keeps, "NAME=VALUE" each, joined by
  //                  line feeds: what the host lists and reads back;
  //   "return=NAME"  "NAME=VALUE" with the value as last set; empty for a
  //                  name it does not keep;
  //   "NAME=VALUE"   keeps VALUE, whatever text it is, and replies empty: the
  //                  next "return=NAME" must answer exactly "NAME=VALUE";
  //   "_commands"    the parameters the host may set, "NAME=[value]" each;
  //   "_events"      the notices it takes, "notify=*" for any;
  //   anything else  empty: nothing changes.
  // vesk-host validate checks each of these from the names the panel gives.
  // vesk_parent_parameters answers them all from parameters declared once.
  virtual vesk_string onParentRequest(const vesk_parent_notice& notice) = 0;
  // Kinds 7 and 6; the data is the host's and is passed on unread. Does
  // nothing unless overridden.
  virtual void onKind7(const vesk_data_notice& notice);
  // A tick of the timer id started with timerStart.
  virtual void onTimer(int id) = 0;
  virtual void onKind6(const vesk_data_notice& notice);

  // Command operations. Arguments are in call order, which is not always the
  // order they take in the command text. Texts are taken as views, so a
  // literal, a raw text or a vesk_string goes in without a copy. They go into
  // the command as they are: nothing is quoted or escaped, so an id must not
  // hold a single quote.

  // Asks the host to load the panel file hostPath + "/" + file (file alone
  // when hostPath is empty) under the id panel, then "extra" when it is not
  // empty: "PS '1' 'D/Tally.vesk_ui'". Returns false when the host replied
  // null (it could not load the file), true otherwise, and true without a
  // host, since nothing was asked.
  bool panelShow(vesk_text_view panel, vesk_text_view file, vesk_text_view extra);
  // The commands of every press and tick are defined here, in the header, so
  // that a panel's fixed ids and styles reach the text as constants.
  //
  // Sets property of control on panel: "TP 'value=1' '1' 'Lamp_1'". The style
  // of a control is its property "statesheet".
  VESK_ALWAYS_INLINE void textPut(vesk_text_view property, vesk_text_view value,
                                  vesk_text_view panel, vesk_text_view control) {
    if (host)
      send(command_text(vesk_verb_text_put, command_quoted(property, vesk_command_assign, value),
                        command_quoted(panel), command_quoted(control)));
  }
  // Reads property of control on panel into result ("TG '1' 'Lamp_1'
  // 'value'"): the text after "=" in the host's reply, or, for property
  // "all", the whole reply. Empty without a host, without a reply, or when
  // the reply names another property (then a debugger message says so).
  void textGet(vesk_text_view property, vesk_text_view panel, vesk_text_view control,
               vesk_string& result);
  // "CE '1' 'Confirm'", "CD '1' 'Confirm'": the host refuses presses of a
  // disabled control.
  VESK_ALWAYS_INLINE void controlEnable(vesk_text_view panel, vesk_text_view control) {
    if (host)
      send(command_text(vesk_verb_control_enable, command_quoted(panel), command_quoted(control)));
  }
  VESK_ALWAYS_INLINE void controlDisable(vesk_text_view panel, vesk_text_view control) {
    if (host)
      send(command_text(vesk_verb_control_disable, command_quoted(panel), command_quoted(control)));
  }
  // Starts (or restarts) timer id, ticking every interval milliseconds
  // through onTimer until timerStop: "ET 1 500". An interval of 0 sends
  // "ET 1", which stops the timer instead.
  void timerStart(int id, int interval);
  // "ET 1": no more ticks of timer id.
  void timerStop(int id);
  // The ids of panel's controls that start with prefix, in the order the host
  // lists them ("XI '1' 'alm_'"); empty without a host or a reply.
  vesk_stringlist controlIdList(vesk_text_view panel, vesk_text_view prefix);
  // Fills %1..%9 of format with the nine texts and writes the result to the
  // debugger output as it stands (no line end added).
  void debugMessage(const vesk_string& format, const vesk_string& a1, const vesk_string& a2,
                    const vesk_string& a3, const vesk_string& a4, const vesk_string& a5,
                    const vesk_string& a6, const vesk_string& a7, const vesk_string& a8,
                    const vesk_string& a9);
  // "AS", sent by the destructor; a panel need not call it.
  void sendShutdownNotice();

  // The standard alarm action on every "alm_" control of panel "1"; the alarm
  // routing calls it for "ActionAll" (message "alarm=ACTION") and "AckAll".
  void alarmAction(const vesk_string& action);

  static const char signature[];

 protected:
  vesk_client_host* host;
  vesk_string hostPath;
  // When on, "ActionAll" presses with an "alarm" message and every "AckAll"
  // press become alarm actions on panel "1" and never reach onButton. Off at
  // construction; a panel that has alarm controls turns it on in its
  // constructor.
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
