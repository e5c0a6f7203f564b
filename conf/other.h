// The "Other parameters" dialog: number of dials, interface level, AOH status and the check
// during dialing.
#pragma once
#include <cstdint>

#include "conf/main_dialog.h"

namespace conf {

#pragma pack(push, 1)
// The dialog's data record: its controls in insertion order.
struct OtherData {
    char dialsText[4];        // up to 3 digits, NUL-terminated
    uint16_t interfaceBoxes;  // bit 0 "R~i~ng on", bit 1 "~O~n during Dialing"
    uint16_t aohButtons;      // index of the marked AOH status; any other value marks none
    uint16_t dialCheckBox;    // bit 0 "~C~heck during dialing"
};
#pragma pack(pop)
static_assert(sizeof(OtherData) == 10);

// A new "Other parameters" dialog, the number-of-dials line focused; the caller owns it.
TDialog* makeOtherDialog();

// Runs the dialog over the four fields. After OK a refused number of dials is reported and kept,
// the other three are always stored, and mainDialog is marked modified.
void editOther(TMainDialog& mainDialog);

}  // namespace conf
