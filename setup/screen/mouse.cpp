// The mouse layer: each operation is one or two INT 33h calls on the platform's driver.
#include "setup/screen/mouse.h"

#include "platform/machine.h"

namespace setup {

namespace {

platform::Mouse& driver() { return platform::machine().mouse(); }

void store(uint16_t* out, uint16_t value) {
    if (out != nullptr) *out = value;
}

}  // namespace

void mouseInit() {
    driver().reset();  // whether a driver answered is not examined
    driver().show();
}

void mouseShow() { driver().show(); }

void mouseHide() { driver().hide(); }

uint16_t mouseGetPos(uint16_t* x, uint16_t* y) {
    uint16_t cx = 0, dx = 0;
    uint16_t buttons = driver().getPos(&cx, &dx);
    store(x, cx / mouseScale);
    store(y, dx / mouseScale);
    return buttons;
}

void mouseSetPos(uint16_t x, uint16_t y) {
    driver().setPos(static_cast<uint16_t>(x * mouseScale), static_cast<uint16_t>(y * mouseScale));
}

namespace {

uint16_t report(const platform::MouseButtonInfo& info, uint16_t* state, uint16_t* x, uint16_t* y) {
    store(state, info.state);
    store(x, info.x / mouseScale);
    store(y, info.y / mouseScale);
    return info.count;
}

}  // namespace

uint16_t mouseButtonPress(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y) {
    return report(driver().pressInfo(button), state, x, y);
}

uint16_t mouseButtonRelease(uint16_t button, uint16_t* state, uint16_t* x, uint16_t* y) {
    return report(driver().releaseInfo(button), state, x, y);
}

void mouseSetLimits(uint16_t xMin, uint16_t yMin, uint16_t xMax, uint16_t yMax) {
    driver().setXLimits(xMin, xMax);
    driver().setYLimits(yMin, yMax);
}

}  // namespace setup
