// The mouse layer: each operation is one or two INT 33h calls on the platform's driver.
#include "setup/screen/mouse.h"

#include "setup/screen/kit_pc.h"

namespace setup {

namespace {

// Passes the kit's mouse calls on to the driver functions in kitpc and converts positions on the
// way. What is read is divided by mouseScale and what is set is multiplied by it, so callers use
// one unit in both directions. Results reach the caller through a helper that skips null pointers,
// which lets a caller ask for one coordinate alone.
void store(uint16_t* out, uint16_t value) {
    if (out != nullptr) *out = value;
}

}  // namespace

void mouseInit() {
    kitpc::mouseReset();  // whether a driver answered is not examined
    kitpc::mouseShow();
}

void mouseShow() { kitpc::mouseShow(); }

void mouseHide() { kitpc::mouseHide(); }

uint16_t mouseGetPos(uint16_t* x, uint16_t* y) {
    uint16_t cx = 0, dx = 0;
    uint16_t buttons = kitpc::mouseGetPos(&cx, &dx);
    store(x, cx / mouseScale);
    store(y, dx / mouseScale);
    return buttons;
}

void mouseSetPos(uint16_t x, uint16_t y) {
    kitpc::mouseSetPos(static_cast<uint16_t>(x * mouseScale),
                       static_cast<uint16_t>(y * mouseScale));
}

namespace {

// Shared by presses and releases, whose reports have the same form; the count is the return value.
uint16_t report(const kitpc::ButtonReport& info, uint16_t* state, uint16_t* x, uint16_t* y) {
    store(state, info.state);
    store(x, info.x / mouseScale);
    store(y, info.y / mouseScale);
    return info.count;
}

}  // namespace

uint16_t mouseButtonPress(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y) {
    return report(kitpc::mousePress(button), state, x, y);
}

uint16_t mouseButtonRelease(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y) {
    return report(kitpc::mouseRelease(button), state, x, y);
}

void mouseSetLimits(uint16_t xMin, uint16_t yMin, uint16_t xMax, uint16_t yMax) {
    // Limits go through unscaled, unlike positions, so both are in the same unit only while
    // mouseScale is 1.
    kitpc::mouseSetXLimits(xMin, xMax);
    kitpc::mouseSetYLimits(yMin, yMax);
}

}  // namespace setup
