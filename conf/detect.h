// The "Detect Parameters" dialog: dial-tone, busy and hang-up timeouts in seconds.
#pragma once

#include "conf/main_dialog.h"

namespace conf {

#pragma pack(push, 1)
// The dialog's data record: its three input lines in insertion order.
struct DetectData {
    char dialToneText[5];  // up to 4 characters, NUL-terminated
    char busyText[5];
    char hangUpText[5];
};
#pragma pack(pop)
static_assert(sizeof(DetectData) == 15);

// Stored instead of a dial-tone or busy time too long for its byte (after the error box).
constexpr uint8_t TIMEOUT_FALLBACK = 7;

// A new "Detect Parameters" dialog, the dial-tone line focused; the caller owns it.
TDialog* makeDetectDialog();

// Runs the dialog over the three timeouts. After OK each time is converted into the driver's
// units and stored (a dial-tone or busy time above 255 units is reported and stored as 7, the
// hang-up time is pulled into 10.0-1000.0 s), and mainDialog is marked modified.
void editDetect(TMainDialog& mainDialog);

}  // namespace conf
