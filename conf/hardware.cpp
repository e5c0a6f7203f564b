/*
 * Lets the user edit the COM port base address and IRQ held in driverParams. editHardware turns
 * both values into text, runs the dialog over that record and, unless cancelled, parses each text
 * back. Only the values in memory change here; the main dialog's Save writes them to the driver
 * file.
 */
#include "conf/hardware.h"

#include "conf/convert.h"
#include "conf/params.h"
#include "tv/controls.h"

namespace conf {

TDialog* makeHardwareDialog() {
    auto* d = new TDialog(TRect(0, 0, 38, 10), "Hardware Configuration");
    d->options |= ofCentered;
    // Insertion order fixes the record layout: this line fills bytes 0-3 and the IRQ line bytes
    // 4-5, while labels and buttons take none.
    auto* base = new TInputLine(TRect(3, 2, 9, 3), sizeof HardwareData::baseText);
    d->insert(base);
    d->insert(new TLabel(TRect(9, 2, 36, 3), "~C~OM port base address", base));
    auto* irq = new TInputLine(TRect(3, 4, 9, 5), sizeof HardwareData::irqText);
    d->insert(irq);
    d->insert(new TLabel(TRect(9, 4, 36, 5), "Used ~I~RQ", irq));
    d->insert(new TButton(TRect(14, 7, 24, 9), "O~K~", cmOK, bfDefault));
    d->insert(new TButton(TRect(26, 7, 36, 9), "Cancel", cmCancel, bfNormal));
    d->selectNext(false);
    return d;
}

void editHardware(TMainDialog& mainDialog) {
    HardwareData data{};
    comBaseToText(driverParams.comBase, data.baseText);
    irqToText(driverParams.irq, data.irqText);
    if (executeDialog(makeHardwareDialog(), &data) == cmCancel) return;

    // With a good base and a refused IRQ, comBase keeps its new value and irq its old one.
    if (std::optional<uint16_t> base = textToComBase(fieldText(data.baseText))) {
        driverParams.comBase = *base;
        mainDialog.modified = 1;
    } else {
        showError("Invalid COM port base address");
    }
    // The IRQ is read whatever became of the base address.
    if (std::optional<int8_t> irq = textToIrq(fieldText(data.irqText))) {
        driverParams.irq = *irq;
        mainDialog.modified = 1;
    } else {
        showError("Invalid IRQ");
    }
}

}  // namespace conf
