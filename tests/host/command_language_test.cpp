// The bridge writes and the emulator reads the same command language: every
// text a command operation sends parses back to the arguments it was given,
// under the verb's form, and each side treats the verb's reply as that form
// says (handed back or not, a text or a success).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "command_interpreter.h"
#include "panel_file.h"
#include "recording_host.h"
#include "test_panel.h"
#include "unused_reply.h"
#include "vesk_commands.h"

namespace {

struct language_case {
  const char* name;
  std::function<void(test_panel&)> send;
  const char* verb;
  std::vector<std::string> args;
};

void PrintTo(const language_case& c, std::ostream* out) { *out << c.name; }

const vesk_command_form& formOf(const std::string& verb) {
  for (const vesk_command_form& f : vesk_command_forms)
    if (verb == f.verb) return f;
  ADD_FAILURE() << "no form for " << verb;
  return vesk_command_forms[0];
}

const std::string panelDir = ::testing::TempDir();
const char* const panelFile = "command_language_test.vesk_ui";

const language_case cases[] = {
    {"panelShow",
     [](test_panel& p) { p.panelShow("1", panelFile, ""); },
     vesk_verb_panel_show,
     {"1", panelDir + "/" + panelFile}},
    {"panelShowExtra",
     [](test_panel& p) { p.panelShow("1", panelFile, "a 'b'"); },
     vesk_verb_panel_show,
     {"1", panelDir + "/" + panelFile, "a 'b'"}},
    {"textPutValueWithQuoteAndEquals",
     [](test_panel& p) { p.textPut("label", "it's=on", "1", "A"); },
     vesk_verb_text_put,
     {"label=it's=on", "1", "A"}},
    {"textPutEmptyValue",
     [](test_panel& p) { p.textPut("value", "", "1", "A"); },
     vesk_verb_text_put,
     {"value=", "1", "A"}},
    {"textGet",
     [](test_panel& p) {
       vesk_string r;
       p.textGet("value", "1", "A", r);
     },
     vesk_verb_text_get,
     {"1", "A", "value"}},
    {"controlEnable",
     [](test_panel& p) { p.controlEnable("1", "A"); },
     vesk_verb_control_enable,
     {"1", "A"}},
    {"controlDisableEmptyId",
     [](test_panel& p) { p.controlDisable("1", ""); },
     vesk_verb_control_disable,
     {"1", ""}},
    {"timerStart", [](test_panel& p) { p.timerStart(2, 500); }, vesk_verb_timer, {"2", "500"}},
    {"timerStartNegativeId",
     [](test_panel& p) { p.timerStart(-2147483647 - 1, 1); },
     vesk_verb_timer,
     {"-2147483648", "1"}},
    {"timerStop", [](test_panel& p) { p.timerStop(2); }, vesk_verb_timer, {"2"}},
    {"controlIdList",
     [](test_panel& p) { p.controlIdList("1", "alm_"); },
     vesk_verb_control_ids,
     {"1", "alm_"}},
    {"shutdownNotice", [](test_panel& p) { p.sendShutdownNotice(); }, vesk_verb_shutdown, {}},
};

class CommandLanguage : public ::testing::TestWithParam<language_case> {
 protected:
  // Every command gets a non-null reply, so the bridge shows which replies it
  // hands back; the recording host fails the test for one that comes back
  // without being due.
  void SetUp() override {
    host.respond = [](const std::string&) { return std::string("reply=1"); };
  }

  recording_host host;
  test_panel panel{&host, panelDir.c_str()};
};

TEST_P(CommandLanguage, TheEmulatorReadsWhatTheBridgeWrote) {
  const language_case& c = GetParam();
  c.send(panel);
  host.settled();
  ASSERT_EQ(host.commands().size(), 1u);
  const std::string text = host.commands()[0];

  std::string reason;
  vesk_host::parsed_command parsed;
  ASSERT_TRUE(vesk_host::parseCommand(text, parsed, reason)) << text << ": " << reason;
  EXPECT_EQ(parsed.verb, c.verb) << text;
  EXPECT_EQ(std::vector<std::string>(parsed.args.begin(), parsed.args.end()), c.args) << text;
  ASSERT_NE(parsed.form, nullptr);
  EXPECT_STREQ(parsed.form->verb, c.verb);

  const bool handedBack = formOf(c.verb).reply == vesk_reply_use::text;
  EXPECT_EQ(host.releasedCount(), handedBack ? 1 : 0) << text;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CommandLanguage, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the emulator replies to each verb is what its form promises: a text
// to hand back, a success that stays the host's, or nothing to take.
TEST(CommandLanguageReplies, TheEmulatorRepliesAsEachFormSays) {
  const std::string path = panelDir + "/" + panelFile;
  std::ofstream(path) << "button A a enabled\nvalue alm_1 x enabled value=1\n";
  vesk_host::panel_set panels;
  vesk_host::timer_table timers;
  vesk_host::command_interpreter interpreter(panels, timers);

  const std::string texts[] = {
      "PS '1' '" + path + "'",
      "TP 'value=2' '1' 'A'",
      "TG '1' 'A' 'value'",
      "CE '1' 'A'",
      "CD '1' 'A'",
      "ET 1 10",
      "XI '1' 'alm_'",
      "AS",
  };
  ASSERT_EQ(std::size(texts), std::size(vesk_command_forms)) << "one text per verb";
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const vesk_host::command_result r = interpreter.execute(text, 0);
    EXPECT_EQ(r.problem, "");
    using reply_kind = vesk_host::command_result::reply_kind;
    const reply_kind expected = [&] {
      switch (formOf(text.substr(0, 2)).reply) {
        case vesk_reply_use::text:
          return reply_kind::text;
        case vesk_reply_use::success:
          return reply_kind::success;
        case vesk_reply_use::ignored:
          break;
      }
      return reply_kind::none;
    }();
    EXPECT_EQ(r.reply, expected);
    // The runner answers these itself, with what the emulator gives them.
    EXPECT_EQ(vesk_runner::replyUnused(text.c_str()), expected == reply_kind::none);
  }
  // A verb it does not know for certain goes to the host, which may reply.
  for (const char* other : {"TPX 'a=b' '1' 'A'", "ZZ", "", "T", "XI '1' ''"})
    EXPECT_FALSE(vesk_runner::replyUnused(other)) << other;
  EXPECT_FALSE(vesk_runner::replyUnused(nullptr));
  EXPECT_TRUE(vesk_runner::replyUnused("ET 1")) << "a timer's stop";
}

}  // namespace
