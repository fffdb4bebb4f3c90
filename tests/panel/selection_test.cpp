// The operator's workflow: take a CCU, choose, confirm or cancel.
#include <string>
#include <vector>

#include "debug_output.h"
#include "panel_fixture.h"

namespace {

using namespace cmd;

// Written out in full on purpose: this is the one place where every text and
// its position is pinned without the helpers.
TEST_F(PanelTest, AllocatingCcu4ToCIsOneExactCommandSequence) {
  // The reply has to be in place before the press: taking the CCU asks for its allocation with TG
  // at once and acts on the answer, here by offering Allocate_A and Allocate_C.
  host.reply("TG '1' '4' 'value'", "value=0");
  press("CCU_4");
  press("Allocate_C");
  press("Confirm");

  const std::vector<std::string> expected = {
      // CCU 4 taken
      "CD '1' 'CCU_1'",
      "CD '1' 'CCU_2'",
      "CD '1' 'CCU_3'",
      "CD '1' 'CCU_4'",
      "CD '1' 'CCU_5'",
      "CD '1' 'CCU_6'",
      "CD '1' 'CCU_7'",
      "CD '1' 'CCU_8'",
      "CD '1' 'CCU_9'",
      "CD '1' 'CCU_10'",
      "CE '1' 'CCU_4'",
      "TP 'statesheet=TQSourceSelected' '1' 'CCU_4'",
      "TG '1' '4' 'value'",
      "(handed back) value=0",
      "CE '1' 'Allocate_A'",
      "CE '1' 'Allocate_C'",
      "CE '1' 'Cancel'",
      // "Allocate_C"
      "TP 'statesheet=TQSourceSelected' '1' 'Allocate_C'",
      "CE '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "ET 1 1000",
      // "Confirm"
      "TP 'value=3' '1' '4'",
      "TP 'statesheet=TQSourceDeselected' '1' 'Allocate_C'",
      "ET 1",
      "CD '1' 'Confirm'",
      "CD '1' 'Cancel'",
      "CD '1' 'Deallocate'",
      "CD '1' 'Allocate_A'",
      "CD '1' 'Allocate_C'",
      "TP 'statesheet=TQSourceDeselected' '1' 'CCU_4'",
      "CE '1' 'CCU_1'",
      "CE '1' 'CCU_2'",
      "CE '1' 'CCU_3'",
      "CE '1' 'CCU_4'",
      "CE '1' 'CCU_5'",
      "CE '1' 'CCU_6'",
      "CE '1' 'CCU_7'",
      "CE '1' 'CCU_8'",
      "CE '1' 'CCU_9'",
      "CE '1' 'CCU_10'",
  };
  // The list spans the three presses in one run, and its order counts: the write of 3 to control 4
  // comes before the timer is stopped and the buttons are reset.
  EXPECT_EQ(host.callTexts(), expected);
  EXPECT_EQ(flagsOf(*panel), "");
  // Closing the selection clears the flags but leaves these fields standing. allocation still
  // holds the "0" that was read, not the 3 that Confirm wrote.
  EXPECT_EQ(panel->ccu, 4);
  EXPECT_EQ(panel->mode, 3);
  EXPECT_EQ(std::string(panel->allocation), "0");
}

// A reply whose name is exactly "value" supplies the allocation; an allocation that is empty or
// "0" then counts as free. So "value=12" reads as allocated, while "Value=1" fails on case and is
// treated as free.
TEST_F(PanelTest, TheAllocationReadDecidesWhichChoicesAreOffered) {
  struct row {
    int ccu;
    std::optional<std::string> reply;  // nullopt: the host gives no reply
    const char* allocation;
    bool allocated;
  };
  const row rows[] = {
      {1, "value=0", "0", false},
      {10, "value=1", "1", true},
      {3, "value=3", "3", true},
      {7, "value=12", "12", true},
      // Reads that fail leave the allocation empty, which counts as free.
      {5, std::nullopt, "", false},
      {6, "state=1", "", false},
      {8, "Value=1", "", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("CCU " + std::to_string(r.ccu) + ", reply " + r.reply.value_or("(none)"));
    // A reply for another property writes a debug line; this capture swallows it for the length of
    // the row.
    vesk_debug_capture quiet([](const char*) {});
    if (r.reply) host.reply(readAllocation(r.ccu), *r.reply);

    EXPECT_EQ(press(button(r.ccu).c_str()), takeCcu(r.ccu, r.allocated));
    EXPECT_EQ(panel->ccu, r.ccu);
    EXPECT_EQ(std::string(panel->allocation), r.allocation);
    EXPECT_EQ(flagsOf(*panel), "ccuSelected");

    // Closing is part of the row: a CCU press is ignored while a selection is open, so the next
    // row could not start without it.
    EXPECT_EQ(press("Cancel"), closeSelection(r.ccu));
  }
}

TEST_F(PanelTest, AReplyForAnotherPropertyIsReportedAndReadsAsFree) {
  // Declared before the capture, whose callback holds a reference to it, so it is destroyed after
  // the capture.
  std::vector<std::string> written;
  vesk_debug_capture capture([&written](const char* text) { written.push_back(text); });
  EXPECT_EQ(pressCcu(6, "state=1"), takeCcu(6, false));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("\"state=1\" from control \"6\", on panel \"1\""), std::string::npos)
      << written[0];
}

// Each press after a CCU is taken: the commands it sends and the state it
// leaves, step by step.
TEST_F(PanelTest, ChoicesConfirmAndCancelFollowTheEffectsTable) {
  struct step {
    const char* press;
    commands sent;
    // Lists the panel's set flags in one text, so a flag that should have been cleared shows up as
    // well as one that is missing.
    const char* flags;
    int mode;  // -1: not looked at
  };
  struct scenario {
    const char* name;
    int ccu;
    const char* reply;
    std::vector<step> steps;
  };
  // The choices set mode to the number Confirm later writes: 0 for Deallocate, 1 for Allocate_A, 3
  // for Allocate_C. In the third scenario mode goes from 3 to 1, so control 5 gets 1, yet Confirm
  // still stops the prompt that Allocate_C had armed.
  const std::vector<scenario> scenarios = {
      {"Allocate_A then Confirm writes 1, and the panel can be used again",
       2,
       "value=0",
       {
           {"Allocate_A",
            {selected("Allocate_A"), enable("Confirm")},
            "ccuSelected allocateAChosen",
            1},
           {"Confirm", concat({writeAllocation(2, 1), deselected("Allocate_A")}, closeSelection(2)),
            "", 1},
           {"CCU_2", takeCcu(2, /*allocated=*/false), "ccuSelected", -1},
       }},
      {"Deallocate then Confirm writes 0",
       9,
       "value=1",
       {
           {"Deallocate", concat({selected("Deallocate")}, armPrompt()),
            "ccuSelected deallocateChosen flashing", 0},
           {"Confirm",
            concat({writeAllocation(9, 0), deselected("Deallocate"), promptStop},
                   closeSelection(9)),
            "", 0},
       }},
      {"Allocate_C then Allocate_A: the prompt keeps running until Confirm",
       5,
       "value=0",
       {
           {"Allocate_C", concat({selected("Allocate_C")}, armPrompt()),
            "ccuSelected allocateCChosen flashing", 3},
           {"Allocate_A",
            {selected("Allocate_A"), enable("Confirm"), deselected("Allocate_C")},
            "ccuSelected allocateAChosen flashing",
            1},
           {"Confirm",
            concat({writeAllocation(5, 1), deselected("Allocate_A"), promptStop},
                   closeSelection(5)),
            "", 1},
       }},
      {"Allocate_A then Allocate_C arms the prompt; Cancel stops it",
       6,
       "value=0",
       {
           {"Allocate_A",
            {selected("Allocate_A"), enable("Confirm")},
            "ccuSelected allocateAChosen",
            1},
           {"Allocate_C", concat({selected("Allocate_C"), deselected("Allocate_A")}, armPrompt()),
            "ccuSelected allocateCChosen flashing", 3},
           {"Cancel", concat({deselected("Allocate_C"), promptStop}, closeSelection(6)), "", 3},
       }},
      {"Cancel before any choice restyles no choice and stops no timer",
       3,
       "value=0",
       {
           {"Cancel", closeSelection(3), "", -1},
       }},
      {"Deallocate pressed again arms the prompt afresh",
       8,
       "value=3",
       {
           {"Deallocate", concat({selected("Deallocate")}, armPrompt()),
            "ccuSelected deallocateChosen flashing", 0},
           {"Deallocate", concat({selected("Deallocate")}, armPrompt()),
            "ccuSelected deallocateChosen flashing", 0},
           {"Cancel", concat({deselected("Deallocate"), promptStop}, closeSelection(8)), "", 0},
       }},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // The expected state of the CCU comes from the reply: "value=0" is free, "value=1" and
    // "value=3" are allocated. The std::string makes this compare characters and not pointers.
    ASSERT_EQ(pressCcu(s.ccu, s.reply), takeCcu(s.ccu, s.reply != std::string("value=0")));
    for (const step& st : s.steps) {
      SCOPED_TRACE(std::string("press ") + st.press);
      EXPECT_EQ(press(st.press), st.sent);
      EXPECT_EQ(flagsOf(*panel), st.flags);
      EXPECT_EQ(panel->ccu, s.ccu);
      // The scenarios share one panel and mode outlives a selection, so a step with -1 makes no
      // claim about a value an earlier choice may have left.
      if (st.mode >= 0) {
        EXPECT_EQ(panel->mode, st.mode);
      }
    }
    // It matters after the first scenario, which ends with CCU 2 taken; the others have closed
    // their selection already, and Cancel then does nothing.
    press("Cancel");  // leave no selection for the next scenario
  }
}

TEST_F(PanelTest, CcuPressesAreIgnoredWhileASelectionIsOpen) {
  pressCcu(4, "value=0");
  // The empty entry is the pass with a CCU taken and no choice made. The second pass continues
  // from it, with Allocate_C chosen and the prompt flashing.
  for (const char* choice : {"", "Allocate_C"}) {
    SCOPED_TRACE(std::string("after '") + choice + "'");
    if (*choice) press(choice);
    const panel_state before = stateOf(*panel);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(press(button(n).c_str()), commands{}) << n;
    // "CCU_42" lies outside the ten buttons and "CCU_04" would otherwise be taken as 4, so the
    // open selection has to block such names as well.
    for (const char* other : {"CCU_42", "CCU_", "CCU_04"})
      EXPECT_EQ(press(other), commands{}) << other;
    EXPECT_EQ(stateOf(*panel), before);
  }
}

TEST_F(PanelTest, PressesOnOtherPanelsOrOnUnknownControlsDoNothing) {
  struct row {
    const char* panelId;
    const char* control;
  };
  // Panel ids "10" and "11" begin with the right "1", so a prefix match would let them through. On
  // panel "1" some names miss a known control by case, a missing underscore or a trailing blank.
  const row rows[] = {
      {"2", "CCU_1"},     {"0", "Allocate_C"}, {"10", "Confirm"},    {"", "Allocate_A"},
      {nullptr, "CCU_3"}, {"2", "Cancel"},     {"11", "Deallocate"}, {"1", "Ok"},
      {"1", "cancel"},    {"1", "ccu_4"},      {"1", "CCU4"},        {"1", "ActionAll"},
      {"1", "AckAll"},    {"1", ""},           {"1", nullptr},       {"1", "Confirm "},
  };
  // Once with no selection open (where a CCU or "Confirm" press would act)
  // and once with a prompt flashing (where "Cancel" would).
  for (const bool open : {false, true}) {
    if (open) {
      pressCcu(4, "value=0");
      press("Allocate_C");
    }
    const panel_state before = stateOf(*panel);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(open ? "selection open" : "no selection") + ", panel " +
                   (r.panelId ? r.panelId : "(null)") + ", control " +
                   (r.control ? r.control : "(null)"));
      EXPECT_EQ(press(r.control, r.panelId), commands{});
      EXPECT_EQ(stateOf(*panel), before);
    }
  }
}

TEST_F(PanelTest, CancelWithNoSelectionSendsNothingEvenWhileThePromptRuns) {
  EXPECT_EQ(press("Cancel"), commands{});
  EXPECT_EQ(flagsOf(*panel), "");

  // A choice pressed with no CCU taken still arms the prompt; "Cancel" then
  // leaves it alone, since only an open selection is reset.
  press("Allocate_C");
  const panel_state before = stateOf(*panel);
  EXPECT_EQ(press("Cancel"), commands{});
  EXPECT_EQ(stateOf(*panel), before);
  // Equal snapshots would also pass had the choice never armed the prompt, so this shows that it
  // was running.
  EXPECT_TRUE(panel->flashing);
}

TEST_F(PanelTest, ACcuIdOutsideTheTenButtonsIsStillTakenByItsNumber) {
  struct row {
    const char* control;
    int ccu;
  };
  // "CCU_04" is taken as 4, so the reset deselects "CCU_4", not the pressed id.
  const row rows[] = {{"CCU_11", 11}, {"CCU_0", 0}, {"CCU_123", 123}, {"CCU_04", 4}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.control);
    host.reply(readAllocation(r.ccu), "value=1");
    // The name and the number are passed separately because they can differ: for "CCU_04" the read
    // goes to control 4, while the pressed id is not "CCU_4".
    EXPECT_EQ(press(r.control), takeCcu(r.control, r.ccu, true));
    EXPECT_EQ(panel->ccu, r.ccu);
    EXPECT_EQ(flagsOf(*panel), "ccuSelected");
    EXPECT_EQ(press("Cancel"), closeSelection(r.ccu));
  }
}

}  // namespace
