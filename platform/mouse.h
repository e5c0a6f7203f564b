// Mouse driver (INT 33h functions 0-8) on a virtual 640 x 200 screen, 8 units per text cell.
#pragma once
#include <cstdint>
#include <deque>

namespace platform {

class Machine;

constexpr uint16_t MOUSE_LEFT = 1;    // button-state bit 0
constexpr uint16_t MOUSE_RIGHT = 2;   // bit 1
constexpr uint16_t MOUSE_MIDDLE = 4;  // bit 2

struct MouseButtonInfo {
    uint16_t state;  // AX: current state of all buttons
    uint16_t count;  // BX: presses (or releases) of that button since the last query, then reset
    uint16_t x, y;   // CX, DX: position of the last press (or release) of that button
};

// One change of the buttons: the state after it and where the pointer was.
struct MouseTransition {
    uint16_t buttons;
    uint16_t x, y;
};

class Mouse {
  public:
    explicit Mouse(Machine& machine) : machine_(machine) {}
    // Functions 3, 5 and 6 first let the frontend deliver pending pointer input (waiting a few
    // milliseconds at most), so a loop that waits for the buttons to come up sees them move and
    // does not spin; an idle loop waits until input comes (Machine::pollInput).
    // Function 0: resets position (centre), limits (whole screen), counters, hides the pointer;
    // returns 0xFFFF when a mouse is present (the frontend has one), else 0; buttons in *buttons.
    uint16_t reset(uint16_t* buttons = nullptr);
    void show();  // function 1
    void hide();  // function 2
    bool pointerVisible() const { return visibleCount_ > 0; }
    // Function 3: current buttons; position in *x, *y.
    uint16_t getPos(uint16_t* x, uint16_t* y);
    // Function 4: moves the pointer, clamped to the limits.
    void setPos(uint16_t x, uint16_t y);
    // Functions 5 and 6, button 0 left, 1 right, 2 middle.
    MouseButtonInfo pressInfo(uint16_t button);
    MouseButtonInfo releaseInfo(uint16_t button);
    // Functions 7 and 8: limits (swapped when min > max, as drivers do); the pointer is clamped.
    void setXLimits(uint16_t min, uint16_t max);
    void setYLimits(uint16_t min, uint16_t max);

    // Stands for the event handler that a program installs with function 0Ch: while on, every
    // change of the buttons queues up (past 32 the oldest is dropped) until taken, so a press and
    // a release that both fall between two polls are still seen. Off after reset; switching it
    // empties the queue.
    void setTransitionQueue(bool on);
    bool takeTransition(MouseTransition* transition);

    // Frontend side: the host pointer is at text cell (column, row) / units, buttons held.
    void hostMoveToCell(int column, int row);
    void hostMoveTo(uint16_t x, uint16_t y);
    void hostButtons(uint16_t state);
    void setPresent(bool present) { present_ = present; }
    bool present() const { return present_; }
    // Driver state without pumping the frontend (for frontends drawing the pointer, and tests).
    uint16_t x() const { return x_; }
    uint16_t y() const { return y_; }
    uint16_t buttons() const { return buttons_; }

  private:
    Machine& machine_;
    bool present_ = true;
    int visibleCount_ = 0;
    uint16_t x_ = 320, y_ = 96, buttons_ = 0;
    uint16_t minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 199;
    uint16_t pressCount_[3] = {}, releaseCount_[3] = {};
    bool queueOn_ = false;
    std::deque<MouseTransition> transitions_;
    uint16_t pressX_[3] = {}, pressY_[3] = {}, releaseX_[3] = {}, releaseY_[3] = {};
};

}  // namespace platform
