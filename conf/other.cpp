/*
 * Edits the number of dials, interface level, AOH status and dial check in driverParams through
 * one dialog. editOther fills a packed record, runs the dialog over it and stores the results
 * unless it was cancelled. Stored bytes are widened to the 16-bit words the check boxes and radio
 * buttons use, then narrowed again.
 */
#include "conf/other.h"

#include "conf/convert.h"
#include "conf/params.h"
#include "tv/controls.h"

namespace conf {

namespace {

// A stored byte as the controls see it: sign-extended to 16 bits.
uint16_t widened(int8_t byte) { return static_cast<uint16_t>(int16_t{byte}); }

// Undoes widened: a stored -1 becomes 0xFFFF in the record and comes back here as 0xFF, which is
// -1 again.
int8_t lowByte(uint16_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

}  // namespace

TDialog* makeOtherDialog() {
    auto* d = new TDialog(TRect(0, 0, 60, 12), "Other parameters");
    d->options |= ofCentered;
    auto* dials = new TInputLine(TRect(3, 2, 9, 3), sizeof OtherData::dialsText);
    d->insert(dials);
    d->insert(new TLabel(TRect(9, 2, 36, 3), "~N~umber of dials", dials));
    auto* level = new TCheckBoxes(TRect(3, 5, 28, 7), {"R~i~ng on", "~O~n during Dialing"});
    d->insert(level);
    d->insert(new TLabel(TRect(3, 4, 36, 5), "Interface ~L~evel", level));
    // The order of the captions gives the stored value: "Disable" is 0 and "On Request" is 3.
    auto* aoh = new TRadioButtons(TRect(32, 2, 57, 6),
                                  {"~D~isable", "After ~R~ing", "After ~P~ick Up", "On Re~q~uest"});
    d->insert(aoh);
    d->insert(new TLabel(TRect(32, 1, 57, 2), "~A~OH status", aoh));
    // Must stay the last of the data controls, because its word is the last in OtherData, at bytes
    // 8-9.
    d->insert(new TCheckBoxes(TRect(32, 7, 57, 8), {"~C~heck during dialing"}));
    d->insert(new TButton(TRect(19, 9, 29, 11), "O~K~", cmOK, bfDefault));
    d->insert(new TButton(TRect(31, 9, 41, 11), "Cancel", cmCancel, bfNormal));
    d->selectNext(false);
    return d;
}

void editOther(TMainDialog& mainDialog) {
    OtherData data{};
    dialCountToText(driverParams.dialCount, data.dialsText);
    data.interfaceBoxes = widened(driverParams.interfaceLevel);
    data.aohButtons = widened(driverParams.aohStatus);
    data.dialCheckBox = widened(driverParams.dialCheck);
    if (executeDialog(makeOtherDialog(), &data) == cmCancel) return;

    // A refused number does not stop the three stores below.
    if (std::optional<uint8_t> dials = textToDialCount(fieldText(data.dialsText)))
        driverParams.dialCount = *dials;
    else
        showError("Invalid  Number of dials");
    driverParams.interfaceLevel = boxesToInterfaceLevel(data.interfaceBoxes);
    // With no button chosen the byte found in the driver file comes back unchanged.
    driverParams.aohStatus = lowByte(data.aohButtons);
    // Bits 1-7 of the stored byte pass through; bit 0 is the box.
    driverParams.dialCheck = lowByte(data.dialCheckBox);
    // Set after each OK, even when nothing was changed or the number was refused, so quitting will
    // then ask.
    mainDialog.modified = 1;
}

}  // namespace conf
