/* The commands Quenlor sends on one operator interaction, CCU 4 allocated to
 * C, as "KIND:TEXT", for the hosts here that drive it through raw tables
 * (C and C++ in Microsoft's ABI). Static, so each host has its own copy. */
#ifndef CCU4_ROAD_H
#define CCU4_ROAD_H

/* clang-format off */
static const char* const created[] = {"0:PS '1' 'C:\\panels/CCU_Allocate.vesk_ui'"};

static const char* const takeCcu4[] = {
    "0:CD '1' 'CCU_1'", "0:CD '1' 'CCU_2'", "0:CD '1' 'CCU_3'", "0:CD '1' 'CCU_4'",
    "0:CD '1' 'CCU_5'", "0:CD '1' 'CCU_6'", "0:CD '1' 'CCU_7'", "0:CD '1' 'CCU_8'",
    "0:CD '1' 'CCU_9'", "0:CD '1' 'CCU_10'",
    "0:CE '1' 'CCU_4'",
    "0:TP 'statesheet=TQSourceSelected' '1' 'CCU_4'",
    "0:TG '1' '4' 'value'",
    "5:value=0",
    "0:CE '1' 'Allocate_A'", "0:CE '1' 'Allocate_C'", "0:CE '1' 'Cancel'",
};

static const char* const chooseC[] = {
    "0:TP 'statesheet=TQSourceSelected' '1' 'Allocate_C'",
    "0:CE '1' 'Confirm'",
    "0:TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'",
    "0:ET 1 1000",
};

static const char* const firstTick[] = {"0:TP 'statesheet=TQ_TakeLow' '1' 'Confirm'"};

static const char* const confirm[] = {
    "0:TP 'value=3' '1' '4'",
    "0:TP 'statesheet=TQSourceDeselected' '1' 'Allocate_C'",
    "0:ET 1",
    "0:CD '1' 'Confirm'", "0:CD '1' 'Cancel'", "0:CD '1' 'Deallocate'",
    "0:CD '1' 'Allocate_A'", "0:CD '1' 'Allocate_C'",
    "0:TP 'statesheet=TQSourceDeselected' '1' 'CCU_4'",
    "0:CE '1' 'CCU_1'", "0:CE '1' 'CCU_2'", "0:CE '1' 'CCU_3'", "0:CE '1' 'CCU_4'",
    "0:CE '1' 'CCU_5'", "0:CE '1' 'CCU_6'", "0:CE '1' 'CCU_7'", "0:CE '1' 'CCU_8'",
    "0:CE '1' 'CCU_9'", "0:CE '1' 'CCU_10'",
};

static const char* const destroyed[] = {"0:AS"};
/* clang-format on */

#endif
