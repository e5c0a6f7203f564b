// The "Hardware Configuration" dialog: COM port base address and IRQ.
#pragma once

#include "conf/main_dialog.h"

namespace conf {

#pragma pack(push, 1)
// The dialog's data record: its two input lines in insertion order.
struct HardwareData {
    char baseText[4];  // up to 3 hexadecimal digits, NUL-terminated
    char irqText[2];   // 1 digit, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(HardwareData) == 6);

// A new "Hardware Configuration" dialog, the base-address line focused; the caller owns it.
TDialog* makeHardwareDialog();

// Runs the dialog over comBase and irq. After OK each field is checked on its own: an accepted
// one is stored and marks mainDialog modified, a refused one is reported and left as it was.
void editHardware(TMainDialog& mainDialog);

}  // namespace conf
