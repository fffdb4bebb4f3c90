// Which presses the tally panel acts on: the session files drive it through
// real panel files, which cannot hold the near-miss ids tested here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Tally.h"
#include "recording_host.h"
#include "vesk_button_record.h"
#include "vesk_parsed_message.h"

namespace {

// Delivers a press as a record passed to callback() with its kind. The message and the record are
// locals, so the panel may use them only until callback() returns.
void press(Tally& panel, const char* panelId, const char* control) {
  vesk_parsed_message message("press");
  vesk_button_record record{0, 0, panelId, control, &message};
  panel.callback(&record, vesk_kind_button);
}

struct ignored_press {
  const char* name;
  const char* panel;
  const char* control;
};

class TallyIgnores : public ::testing::TestWithParam<ignored_press> {};

// Most ids are one detail away from a plain Src_1, such as a leading zero or another panel, so a
// match that is too loose shows as a command sent or a changed onAir.
TEST_P(TallyIgnores, APressThatNamesNoSourceSendsNothing) {
  recording_host host;
  Tally panel(&host, "");
  // Creating the panel sends a command of its own; dropping it here leaves the next take() with
  // only what the press caused.
  host.take();
  press(panel, GetParam().panel, GetParam().control);
  EXPECT_EQ(host.take(), std::vector<std::string>{});
  EXPECT_EQ(panel.onAir, 0);
}

INSTANTIATE_TEST_SUITE_P(Presses, TallyIgnores,
                         ::testing::Values(ignored_press{"PrefixAlone", "1", "Src_"},
                                           ignored_press{"SourceZero", "1", "Src_0"},
                                           ignored_press{"PastTheLastSource", "1", "Src_5"},
                                           ignored_press{"LeadingZero", "1", "Src_01"},
                                           ignored_press{"TrailingText", "1", "Src_1x"},
                                           ignored_press{"OtherCase", "1", "src_1"},
                                           ignored_press{"OtherPanel", "2", "Src_1"},
                                           ignored_press{"ClearOnOtherPanel", "2", "Clear"}),
                         [](const ::testing::TestParamInfo<ignored_press>& info) {
                           // GoogleTest needs these names to be unique and made of letters and
                           // digits, so the case names hold no spaces or dashes.
                           return std::string(info.param.name);
                         });

// The whole exchange of a cue and its take, in the order a host sees it.
TEST(Tally, CueBlinkAndTakeSendTheirCommandsInOrder) {
  // Nothing is taken after creation here, so the expected list starts with the PS command, which
  // also shows the path D in use.
  recording_host host;
  Tally panel(&host, "D");
  press(panel, "1", "Src_1");
  press(panel, "1", "Src_2");
  // The timer's id travels as the pointer value itself, here 1, not as the address of a number.
  panel.callback(reinterpret_cast<void*>(static_cast<std::intptr_t>(1)), vesk_kind_timer);
  press(panel, "1", "Src_2");
  // This tick comes after the take. The list must end in ET 1 with no further statesheet, so a
  // late tick may not start the blinking again.
  panel.callback(reinterpret_cast<void*>(static_cast<std::intptr_t>(1)), vesk_kind_timer);
  EXPECT_EQ(host.take(), (std::vector<std::string>{
                             "PS '1' 'D/Tally.vesk_ui'",
                             "TP 'value=1' '1' 'Lamp_1'",
                             "TP 'statesheet=Tally_OnAir' '1' 'Src_1'",
                             "TP 'value=2' '1' 'Lamp_2'",
                             "TP 'statesheet=Tally_Cued' '1' 'Src_2'",
                             "ET 1 500",
                             "TP 'statesheet=Tally_Dark' '1' 'Src_2'",
                             "ET 1",
                             "TP 'value=0' '1' 'Lamp_1'",
                             "TP 'statesheet=Tally_Dark' '1' 'Src_1'",
                             "TP 'value=1' '1' 'Lamp_2'",
                             "TP 'statesheet=Tally_OnAir' '1' 'Src_2'",
                             "ET 1",
                         }));
  // The second press of source 2 moved it from cued to on air, which leaves nothing cued.
  EXPECT_EQ(panel.onAir, 2);
  EXPECT_EQ(panel.cued, 0);
}

}  // namespace
