// The standard alarm buttons, with alarm handling turned on by the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_lines.h"
#include "recording_host.h"
#include "test_panel.h"

namespace {

using Texts = std::vector<std::string>;

// Two alarm controls; alm_1 reads value 1 and alm_2 value 3 unless a case
// says otherwise.
struct AlarmFixture : ::testing::Test {
  // Alarm handling is off in a new panel, so it is switched on before any press. Replies are
  // looked up by the full command text, so a command with a different argument order or quoting
  // would not get these answers.
  AlarmFixture() : panel(&host, "D") {
    panel.setAlarmHandling(true);
    host.reply("XI '1' 'alm_'", "alm_1,alm_2");
    host.reply("TG '1' 'alm_1' 'value'", "value=1");
    host.reply("TG '1' 'alm_2' 'value'", "value=3");
  }

  // Sends the press through the dispatcher as kind 2, the way a host does, then returns the
  // commands it caused. Taking them also empties the record, so a test can press several times and
  // compare each press on its own.
  Texts press(const char* control, const char* message) {
    vesk_parsed_message parsed(message);
    vesk_button_record record{0, 0, "1", control, &parsed};
    EXPECT_EQ(panel.callback(&record, 2), nullptr);
    host.settled();
    return host.take();
  }

  recording_host host;
  // Declared after the host and so destroyed before it: the host pointer the panel holds stays
  // valid for the panel's whole life.
  test_panel panel;
};

// Each control first gets the alarm text. "ack" and "4" then read its value and write 4 only where
// the acknowledge rule allows: alm_1 at 1 is written, alm_2 at 3 is not. Other one-character texts
// are written as the value without a read, while "10" and an empty text write no value at all.
TEST_F(AlarmFixture, ActionsByActionText) {
  struct Case {
    const char* message;
    Texts commands;
  } cases[] = {
      {"alarm=ack",
       {"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_1'", "TG '1' 'alm_1' 'value'",
        "TP 'value=4' '1' 'alm_1'", "TP 'alarm=ack' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
      {"alarm=4",
       {"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'", "TG '1' 'alm_1' 'value'",
        "TP 'value=4' '1' 'alm_1'", "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
      {"alarm=2",
       {"XI '1' 'alm_'", "TP 'alarm=2' '1' 'alm_1'", "TP 'value=2' '1' 'alm_1'",
        "TP 'alarm=2' '1' 'alm_2'", "TP 'value=2' '1' 'alm_2'"}},
      {"alarm=0",
       {"XI '1' 'alm_'", "TP 'alarm=0' '1' 'alm_1'", "TP 'value=0' '1' 'alm_1'",
        "TP 'alarm=0' '1' 'alm_2'", "TP 'value=0' '1' 'alm_2'"}},
      {"alarm=10", {"XI '1' 'alm_'", "TP 'alarm=10' '1' 'alm_1'", "TP 'alarm=10' '1' 'alm_2'"}},
      {"alarm=", {"XI '1' 'alm_'", "TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
      {"alarm", {"XI '1' 'alm_'", "TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
      // A one-character non-digit takes toInt's 0 and writes it as the value.
      {"alarm=x",
       {"XI '1' 'alm_'", "TP 'alarm=x' '1' 'alm_1'", "TP 'value=0' '1' 'alm_1'",
        "TP 'alarm=x' '1' 'alm_2'", "TP 'value=0' '1' 'alm_2'"}},
      {"alarm.part=ack",
       {"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_1'", "TG '1' 'alm_1' 'value'",
        "TP 'value=4' '1' 'alm_1'", "TP 'alarm=ack' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(press("ActionAll", c.message), c.commands) << c.message;
    EXPECT_TRUE(panel.events.empty()) << c.message << " must not reach onButton";
  }
}

// The button carries its own action: even "alarm=2" sends 'alarm=4' and follows the acknowledge
// rule instead of writing 2.
TEST_F(AlarmFixture, AckAllAcknowledgesWhateverItsMessage) {
  for (const char* message : {"", "alarm=2", "anything"}) {
    EXPECT_EQ(
        press("AckAll", message),
        (Texts{"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'", "TG '1' 'alm_1' 'value'",
               "TP 'value=4' '1' 'alm_1'", "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}))
        << message;
  }
  EXPECT_TRUE(panel.events.empty());
}

// Of the values tried, 1, 6 and -1 are changed to 4, while 0 and 2 to 5 stay as they are. A read
// that fails therefore counts as 0 and leaves the control alone.
TEST_F(AlarmFixture, AcknowledgeRuleByState) {
  struct Case {
    const char* reply;  // null: no reply to the read
    bool setTo4;
  } cases[] = {
      {"value=0", false}, {"value=1", true},  {"value=2", false}, {"value=3", false},
      {"value=4", false}, {"value=5", false}, {"value=6", true},  {"value=-1", true},
      {"value=", false},  {nullptr, false},   {"Value=1", false},  // failed reads give 0
  };
  for (const Case& c : cases) {
    // Replaces the fixture's list with one control, so a press gives three commands, or four when
    // the value is written.
    host.reply("XI '1' 'alm_'", "alm_9");
    if (c.reply)
      host.reply("TG '1' 'alm_9' 'value'", c.reply);
    else
      host.replyNull("TG '1' 'alm_9' 'value'");
    debug_lines quiet;  // the mismatched read writes its diagnostic here
    Texts expected{"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_9'", "TG '1' 'alm_9' 'value'"};
    if (c.setTo4) expected.push_back("TP 'value=4' '1' 'alm_9'");
    EXPECT_EQ(press("ActionAll", "alarm=ack"), expected) << (c.reply ? c.reply : "null");
  }
}

// Both names are compared whole and by case: "alarms" is not "alarm" and "ackall" is not "AckAll".
// A press that fails either test sends no command and goes to onButton instead.
TEST_F(AlarmFixture, OtherPressesReachThePanel) {
  struct Case {
    const char* control;
    const char* message;
  } cases[] = {
      {"ActionAll", "alarms=ack"},  // head only begins with "alarm"
      {"ActionAll", "other=ack"},  {"ActionAll", ""}, {"Confirm", "alarm=ack"}, {"ackall", ""},
  };
  for (const Case& c : cases) {
    // Events pile up over presses, so they are cleared to leave just this case's own.
    panel.events.clear();
    EXPECT_TRUE(press(c.control, c.message).empty()) << c.control << " " << c.message;
    EXPECT_EQ(panel.events, Texts{"button 1 " + std::string(c.control)});
  }
}

// An empty list and a null reply both come out as no controls, so the listing command is the only
// one sent.
TEST_F(AlarmFixture, NoControlsOrNoReplyMeansNothingWritten) {
  host.reply("XI '1' 'alm_'", "");
  EXPECT_EQ(press("AckAll", ""), Texts{"XI '1' 'alm_'"});
  host.replyNull("XI '1' 'alm_'");
  EXPECT_EQ(press("AckAll", ""), Texts{"XI '1' 'alm_'"});

  test_panel hostless(nullptr, "");
  hostless.setAlarmHandling(true);
  hostless.alarmAction("ack");  // nobody to list controls: nothing happens
  EXPECT_TRUE(hostless.events.empty());
}

}  // namespace
