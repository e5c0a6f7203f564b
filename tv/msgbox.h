// The standard message box: a titled dialog with centred text and a row of buttons.
#pragma once
#include <cstdint>
#include <string_view>

#include "tv/objects.h"

// Kind (low bits): the title.
constexpr uint16_t mfWarning = 0x0000;       // "Warning"
constexpr uint16_t mfError = 0x0001;         // "Error"
constexpr uint16_t mfInformation = 0x0002;   // "Information"
constexpr uint16_t mfConfirmation = 0x0003;  // "Confirm"
// Buttons, in this order from the left.
constexpr uint16_t mfYesButton = 0x0100;     // "~Y~es", cmYes
constexpr uint16_t mfNoButton = 0x0200;      // "~N~o", cmNo
constexpr uint16_t mfOKButton = 0x0400;      // "O~K~", cmOK
constexpr uint16_t mfCancelButton = 0x0800;  // "Cancel", cmCancel
constexpr uint16_t mfYesNoCancel = mfYesButton | mfNoButton | mfCancelButton;
constexpr uint16_t mfOKCancel = mfOKButton | mfCancelButton;

// Shows text (a line beginning with character 3 is centred) in a 40 x 9 box, runs it modally in
// the application and returns the command of the button pressed (cmCancel for Esc or the close
// icon; cmCancel as well when the box cannot be shown). The box is centred by the desktop's size
// but placed in screen coordinates, so below a one-row menu bar it stands a row above the
// desktop's middle, as programs built on the framework expect.
uint16_t messageBox(std::string_view text, uint16_t options);
// The same in the given bounds (screen coordinates).
uint16_t messageBoxRect(const TRect& r, std::string_view text, uint16_t options);
