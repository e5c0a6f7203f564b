/*
 * Builds the three-line timeout dialog and moves its values between driverParams and the text held
 * in a DetectData record. Stored units become tenths of a second and then text before the dialog
 * runs, and the way back is taken after OK. The input lines have to be inserted in the order of
 * the record's fields, because the data is transferred by position.
 */
#include "conf/detect.h"

#include "conf/convert.h"
#include "conf/params.h"
#include "tv/controls.h"

namespace conf {

TDialog* makeDetectDialog() {
    auto* d = new TDialog(TRect(0, 0, 41, 11), "Detect Parameters");
    d->options |= ofCentered;
    auto* dialTone = new TInputLine(TRect(3, 2, 10, 3), sizeof DetectData::dialToneText);
    d->insert(dialTone);
    d->insert(new TLabel(TRect(10, 2, 40, 3), "Detect ~D~ialtone timeout, sec", dialTone));
    auto* busy = new TInputLine(TRect(3, 4, 10, 5), sizeof DetectData::busyText);
    d->insert(busy);
    d->insert(new TLabel(TRect(10, 4, 36, 5), "Detect ~B~usy timeout, sec", busy));
    auto* hangUp = new TInputLine(TRect(3, 6, 10, 7), sizeof DetectData::hangUpText);
    d->insert(hangUp);
    d->insert(new TLabel(TRect(10, 6, 36, 7), "Hang ~U~p timeout, sec", hangUp));
    d->insert(new TButton(TRect(14, 8, 24, 10), "O~K~", cmOK, bfDefault));
    d->insert(new TButton(TRect(26, 8, 36, 10), "Cancel", cmCancel, bfNormal));
    d->selectNext(false);
    return d;
}

void editDetect(TMainDialog& mainDialog) {
    DetectData data{};
    tenthsToText(dialToneToTenths(driverParams.dialToneTimeout), data.dialToneText);
    tenthsToText(busyToTenths(driverParams.busyTimeout), data.busyText);
    tenthsToText(hangUpToTenths(driverParams.hangUpTimeout), data.hangUpText);
    // Cancelling leaves before driverParams or the modified mark is touched; a dialog that refuses
    // to run also yields cmCancel.
    if (executeDialog(makeDetectDialog(), &data) == cmCancel) return;

    // Each field is settled on its own: 300 typed here exceeds 255 units and stores 7, yet the
    // other two are still taken.
    if (std::optional<uint8_t> q = tenthsToDialTone(textToTenths(fieldText(data.dialToneText)))) {
        driverParams.dialToneTimeout = *q;
    } else {
        showError("Invalid  Detect Dialtone Timeout");
        driverParams.dialToneTimeout = TIMEOUT_FALLBACK;
    }
    if (std::optional<uint8_t> q = tenthsToBusy(textToTenths(fieldText(data.busyText)))) {
        driverParams.busyTimeout = *q;
    } else {
        showError("Invalid  Detect Busy Timeout");
        driverParams.busyTimeout = TIMEOUT_FALLBACK;
    }
    driverParams.hangUpTimeout = tenthsToHangUp(textToTenths(fieldText(data.hangUpText)));
    mainDialog.modified = 1;
}

}  // namespace conf
