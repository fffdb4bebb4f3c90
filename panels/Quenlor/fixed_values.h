#pragma once

#include "vesk_text_view.h"

// Everything the CCU panel and its panel file must agree on, in one place.
namespace quenlor {

constexpr vesk_text_view panelId = "1";  // every command names this panel
constexpr vesk_text_view panelFile = "CCU_Allocate.vesk_ui";

// The flashing "Confirm" prompt.
constexpr int promptTimer = 1;
constexpr int promptInterval = 1000;  // in the host's timer unit
constexpr int promptTicks = 15;

// Controls. The CCU buttons are ccuPrefix followed by 1 to ccuCount; each
// CCU's allocation control is named by its number alone.
constexpr vesk_text_view ccuPrefix = "CCU_";
constexpr int ccuCount = 10;
constexpr vesk_text_view ccuButtons[ccuCount] = {"CCU_1", "CCU_2", "CCU_3", "CCU_4", "CCU_5",
                                                 "CCU_6", "CCU_7", "CCU_8", "CCU_9", "CCU_10"};
constexpr vesk_text_view allocateA = "Allocate_A";
constexpr vesk_text_view allocateC = "Allocate_C";
constexpr vesk_text_view deallocate = "Deallocate";
constexpr vesk_text_view confirm = "Confirm";
constexpr vesk_text_view cancel = "Cancel";

// Properties: a control's look is its style property.
constexpr vesk_text_view styleProperty = "statesheet";
constexpr vesk_text_view valueProperty = "value";

// Styles.
constexpr vesk_text_view selected = "TQSourceSelected";
constexpr vesk_text_view deselected = "TQSourceDeselected";
constexpr vesk_text_view takeHigh = "TQ_TakeHigh";
constexpr vesk_text_view takeLow = "TQ_TakeLow";

// Allocation values "Confirm" writes.
constexpr int allocatedA = 1;
constexpr int allocatedC = 3;
constexpr int freed = 0;

}  // namespace quenlor
