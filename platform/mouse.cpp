/*
 * Keeps the pointer and button state behind the INT 33h calls. The frontend pushes positions and
 * button masks in through the host methods; the position, press and release queries first pump it
 * through machine_.pollInput and then read what those calls stored. hostButtons turns a new mask
 * into presses and releases per button, counted until a query takes them, and into queued
 * transitions while the queue is on. Moves are clamped to limits that the setters keep ordered, as
 * std::clamp requires.
 */
#include "platform/mouse.h"

#include <algorithm>
#include <utility>

#include "platform/machine.h"

namespace platform {

namespace {
constexpr int PUMP_MS = 2;  // enough to take what the host already has, short enough for polls
constexpr uint16_t DRIVER_PRESENT = 0xFFFF;
constexpr uint16_t BUTTON_COUNT = 3;
constexpr uint16_t SCREEN_WIDTH = 640, SCREEN_HEIGHT = 200;
constexpr int UNITS_PER_CELL = 8;
constexpr size_t QUEUE_LIMIT = 32;
}  // namespace

uint16_t Mouse::reset(uint16_t* buttons) {
    x_ = SCREEN_WIDTH / 2;
    // 200 / 2 is 100, which rounds down to 12 cells, so y starts at 96.
    y_ = (SCREEN_HEIGHT / 2) / UNITS_PER_CELL * UNITS_PER_CELL;  // centre, on a cell boundary
    minX_ = 0;
    maxX_ = SCREEN_WIDTH - 1;
    minY_ = 0;
    maxY_ = SCREEN_HEIGHT - 1;
    // The driver's visibility counter starts at -1 (hidden); show raises it to 0 (shown).
    visibleCount_ = 0;
    // buttons_ is left alone: a button held across a reset stays held, and its release is counted
    // later.
    std::fill(std::begin(pressCount_), std::end(pressCount_), 0);
    std::fill(std::begin(releaseCount_), std::end(releaseCount_), 0);
    std::fill(std::begin(pressX_), std::end(pressX_), 0);
    std::fill(std::begin(pressY_), std::end(pressY_), 0);
    std::fill(std::begin(releaseX_), std::end(releaseX_), 0);
    std::fill(std::begin(releaseY_), std::end(releaseY_), 0);
    setTransitionQueue(false);
    if (buttons) *buttons = present_ ? BUTTON_COUNT : 0;
    return present_ ? DRIVER_PRESENT : 0;
}

void Mouse::show() {
    // Showing never raises the counter above "shown": extra shows need no extra hides.
    if (visibleCount_ < 1) ++visibleCount_;
}

// Hides nest without a lower bound: two after a reset give -2, and the third show then makes the
// pointer visible.
void Mouse::hide() { --visibleCount_; }

uint16_t Mouse::getPos(uint16_t* x, uint16_t* y) {
    machine_.pollInput(PUMP_MS);
    if (x) *x = x_;
    if (y) *y = y_;
    return buttons_;
}

void Mouse::setPos(uint16_t x, uint16_t y) {
    x_ = std::clamp(x, minX_, maxX_);
    y_ = std::clamp(y, minY_, maxY_);
}

MouseButtonInfo Mouse::pressInfo(uint16_t button) {
    machine_.pollInput(PUMP_MS);
    // The per-button arrays have three entries, so a higher number must not reach them.
    if (button >= BUTTON_COUNT) return {buttons_, 0, x_, y_};
    MouseButtonInfo info{buttons_, pressCount_[button], pressX_[button], pressY_[button]};
    // Only the count restarts; the position stays for a later query that finds no new press.
    pressCount_[button] = 0;
    return info;
}

MouseButtonInfo Mouse::releaseInfo(uint16_t button) {
    machine_.pollInput(PUMP_MS);
    if (button >= BUTTON_COUNT) return {buttons_, 0, x_, y_};
    MouseButtonInfo info{buttons_, releaseCount_[button], releaseX_[button], releaseY_[button]};
    releaseCount_[button] = 0;
    return info;
}

void Mouse::setTransitionQueue(bool on) {
    queueOn_ = on;
    transitions_.clear();
}

bool Mouse::takeTransition(MouseTransition* transition) {
    if (transitions_.empty()) return false;
    *transition = transitions_.front();
    transitions_.pop_front();
    return true;
}

void Mouse::setXLimits(uint16_t min, uint16_t max) {
    if (min > max) std::swap(min, max);
    minX_ = min;
    maxX_ = max;
    x_ = std::clamp(x_, minX_, maxX_);
}

void Mouse::setYLimits(uint16_t min, uint16_t max) {
    if (min > max) std::swap(min, max);
    minY_ = min;
    maxY_ = max;
    y_ = std::clamp(y_, minY_, maxY_);
}

void Mouse::hostMoveToCell(int column, int row) {
    // The highest cell is 8191, and 8191 * 8 = 65528 still fits 16 bits.
    column = std::clamp(column, 0, 0xFFFF / UNITS_PER_CELL);
    row = std::clamp(row, 0, 0xFFFF / UNITS_PER_CELL);
    hostMoveTo(static_cast<uint16_t>(column * UNITS_PER_CELL),
               static_cast<uint16_t>(row * UNITS_PER_CELL));
}

void Mouse::hostMoveTo(uint16_t x, uint16_t y) { setPos(x, y); }

// Presses and releases are stamped with the current position, so a frontend reports a move before
// the click that follows it.
void Mouse::hostButtons(uint16_t state) {
    for (uint16_t b = 0; b < BUTTON_COUNT; ++b) {
        const uint16_t bit = static_cast<uint16_t>(1u << b);
        const bool was = buttons_ & bit, now = state & bit;
        if (now && !was) {
            ++pressCount_[b];
            pressX_[b] = x_;
            pressY_[b] = y_;
        } else if (was && !now) {
            ++releaseCount_[b];
            releaseX_[b] = x_;
            releaseY_[b] = y_;
        }
    }
    // Bits above the three buttons are dropped first, so a change in them alone queues nothing.
    state &= MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE;
    if (queueOn_ && state != buttons_) {
        if (transitions_.size() == QUEUE_LIMIT) transitions_.pop_front();
        transitions_.push_back({state, x_, y_});
    }
    // Stored last, since the steps above compare the new mask with the old one.
    buttons_ = state;
}

}  // namespace platform
