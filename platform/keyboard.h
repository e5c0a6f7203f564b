// BIOS keyboard service (INT 16h functions 00h and 01h) over a type-ahead buffer.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>

namespace platform {

class Machine;

class Keyboard {
  public:
    explicit Keyboard(Machine& machine) : machine_(machine) {}
    // INT 16h AH=01h: the waiting key without taking it, or nothing. When the buffer is empty it
    // lets the frontend wait briefly for host input first, so a tight polling loop does not spin;
    // a loop that keeps finding nothing is idle and waits until input comes (Machine::pollInput).
    std::optional<uint16_t> peekKey();
    // INT 16h AH=00h: takes the next key, waiting (without spinning) until one arrives.
    uint16_t takeKey();
    // Frontend side: a keystroke arrives (dropped when the 15-key BIOS buffer is full).
    void pushKey(uint16_t code);
    bool empty() const { return buffer_.empty(); }
    // The buffer holds 15 keys, as the BIOS's does; a frontend may hold further keys back.
    bool full() const;
    // INT 16h AH=02h: the shift flags of the BIOS data area (0040:0017), as the frontend last
    // reported them (0 where it cannot tell).
    uint8_t shiftFlags() const { return shiftFlags_; }
    void setShiftFlags(uint8_t flags) { shiftFlags_ = flags; }

  private:
    Machine& machine_;
    std::deque<uint16_t> buffer_;
    uint8_t shiftFlags_ = 0;
};

}  // namespace platform
