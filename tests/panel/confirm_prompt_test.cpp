// The flashing "Confirm" prompt: 15 ticks of timer 1, then the choice lapses.
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace cmd;

TEST_F(PanelTest, OnePromptFlashesFifteenTicksAndThenLapses) {
  pressCcu(4, "value=0");
  // Arming puts exactly one style on "Confirm".
  EXPECT_EQ(press("Allocate_C"), concat({selected("Allocate_C")}, armPrompt()));
  EXPECT_EQ(panel->flashCount, 15);

  struct row {
    int tick;
    int countAfter;
    const char* style;
  };
  const row course[] = {
      {1, 14, "TQ_TakeLow"}, {2, 13, "TQ_TakeHigh"}, {3, 12, "TQ_TakeLow"}, {4, 11, "TQ_TakeHigh"},
      {5, 10, "TQ_TakeLow"}, {6, 9, "TQ_TakeHigh"},  {7, 8, "TQ_TakeLow"},  {8, 7, "TQ_TakeHigh"},
      {9, 6, "TQ_TakeLow"},  {10, 5, "TQ_TakeHigh"}, {11, 4, "TQ_TakeLow"}, {12, 3, "TQ_TakeHigh"},
      {13, 2, "TQ_TakeLow"}, {14, 1, "TQ_TakeHigh"},
  };
  for (const row& r : course) {
    SCOPED_TRACE("tick " + std::to_string(r.tick));
    EXPECT_EQ(tick(), commands{style(r.style, "Confirm")});
    EXPECT_EQ(panel->flashCount, r.countAfter);
    EXPECT_TRUE(panel->flashing);
  }

  EXPECT_EQ(tick(), lapse("Allocate_C"));
  EXPECT_EQ(panel->flashCount, 0);
  EXPECT_EQ(flagsOf(*panel), "ccuSelected");
}

TEST_F(PanelTest, TheLapseWithdrawsWhicheverChoiceIsPending) {
  struct row {
    const char* name;
    const char* reply;
    std::vector<const char*> presses;
    const char* withdrawn;
    int mode;
  };
  const row rows[] = {
      {"Deallocate", "value=1", {"Deallocate"}, "Deallocate", 0},
      {"Allocate_C", "value=0", {"Allocate_C"}, "Allocate_C", 3},
      // "Allocate_A" arms nothing, but goes with the prompt "Allocate_C" armed.
      {"Allocate_A under a running prompt",
       "value=0",
       {"Allocate_C", "Allocate_A"},
       "Allocate_A",
       1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pressCcu(7, r.reply);
    for (const char* p : r.presses) press(p);
    ticks(14);
    EXPECT_EQ(tick(), lapse(r.withdrawn));

    // The CCU stays taken with its reading; only the choice and the prompt go.
    EXPECT_EQ(flagsOf(*panel), "ccuSelected");
    EXPECT_EQ(panel->ccu, 7);
    EXPECT_EQ(panel->mode, r.mode);
    EXPECT_EQ(std::string(panel->allocation), std::string(r.reply).substr(6));
    press("Cancel");
  }
}

TEST_F(PanelTest, ArmingAgainRestartsTheCount) {
  struct row {
    const char* choice;
    const char* reply;
  };
  for (const row& r : {row{"Allocate_C", "value=0"}, row{"Deallocate", "value=3"}}) {
    SCOPED_TRACE(r.choice);
    pressCcu(2, r.reply);
    press(r.choice);
    ticks(10);
    EXPECT_EQ(press(r.choice), concat({selected(r.choice)}, armPrompt()));
    EXPECT_EQ(panel->flashCount, 15);

    // The flashing starts over as well: the first tick after arming is low.
    EXPECT_EQ(tick(), commands{style("TQ_TakeLow", "Confirm")});
    const commands next = ticks(13);
    EXPECT_EQ(next.size(), 13u);
    EXPECT_TRUE(panel->flashing);
    EXPECT_EQ(tick(), lapse(r.choice));
    press("Cancel");
  }
}

TEST_F(PanelTest, AfterALapseTheOperatorCanCancelOrChooseAgain) {
  pressCcu(4, "value=0");
  press("Allocate_C");
  ticks(15);

  // No choice is left to restyle and no timer runs.
  EXPECT_EQ(press("Cancel"), closeSelection(4));
  EXPECT_EQ(flagsOf(*panel), "");

  pressCcu(4, "value=0");
  press("Allocate_C");
  ticks(15);
  EXPECT_EQ(press("Allocate_A"), (commands{selected("Allocate_A"), enable("Confirm")}));
  EXPECT_EQ(press("Confirm"),
            concat({writeAllocation(4, 1), deselected("Allocate_A")}, closeSelection(4)));
}

TEST_F(PanelTest, CancellingMidPromptStopsTheTimerAndKeepsTheCount) {
  pressCcu(4, "value=0");
  press("Allocate_C");
  ticks(3);
  // "Confirm" gets no style here: it keeps the last one it flashed.
  EXPECT_EQ(press("Cancel"), concat({deselected("Allocate_C"), promptStop}, closeSelection(4)));
  EXPECT_EQ(panel->flashCount, 12);
  EXPECT_FALSE(panel->flashing);
}

TEST_F(PanelTest, ATickOfAnotherTimerStopsThatTimerOnly) {
  for (const bool flashing : {false, true}) {
    SCOPED_TRACE(flashing ? "prompt flashing" : "idle");
    if (flashing) {
      pressCcu(4, "value=1");
      press("Deallocate");
      ticks(2);
    }
    const panel_state before = stateOf(*panel);
    for (int id : {2, 0, -1, 1000}) {
      EXPECT_EQ(tick(id), commands{"ET " + std::to_string(id)}) << id;
      EXPECT_EQ(stateOf(*panel), before) << id;
    }
  }
}

}  // namespace
