// The cycle the benchmark times, call by call: the texts a host receives must
// stay byte for byte what they are, however the commands are built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quenlor.h"
#include "ccu_cycle.h"
#include "recording_host.h"

namespace {

// Both passes use one panel, so anything the first leaves behind would show as a difference in the
// second.
TEST(CcuCycle, SendsExactlyTheseCallsAndLeavesThePanelAsItWas) {
  // In order: CCU_4 is taken and read, Allocate_C arms the prompt, fifteen ticks let it lapse,
  // then Allocate_A is confirmed and written as value=1. The closing part has no second "ET 1",
  // because the lapse has already stopped the timer.
  const std::vector<std::string> expected = {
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
      "TP 'statesheet=TQSourceSelected' '1' 'Allocate_C'",
      "CE '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "ET 1 1000",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
      "TP 'statesheet=TQ_TakeLow' '1' 'Confirm'",
      "ET 1",
      "TP 'statesheet=TQSourceDeselected' '1' 'Allocate_C'",
      "TP 'statesheet=TQSourceDeselected' '1' 'Confirm'",
      "CD '1' 'Confirm'",
      "TP 'statesheet=TQSourceSelected' '1' 'Allocate_A'",
      "CE '1' 'Confirm'",
      "TP 'value=1' '1' '4'",
      "TP 'statesheet=TQSourceDeselected' '1' 'Allocate_A'",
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
  recording_host host;
  // The reply decides the path: value=0 opens Allocate_A and Allocate_C, whereas an allocated CCU
  // would open Deallocate and break the list.
  host.reply("TG '1' '4' 'value'", "value=0");
  Quenlor panel(&host, "/srv/panels");
  // Drops the "PS" call made by the constructor, which is not part of the cycle.
  host.clear();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass == 1 ? "first pass" : "second pass");
    runCcuCycle(panel);
    host.settled();
    EXPECT_EQ(host.callTexts(), expected);
    // The list has 60 entries, but the hand-back of the read's reply is not a command, which
    // leaves 59.
    EXPECT_EQ(host.commands().size(), 59u);
    // A fresh panel has this empty, so the cycle itself set it, and without sending any command.
    EXPECT_EQ(std::string(panel.myParam), "abc");
    host.clear();
  }
}

}  // namespace
