/*
 * Drives the PC's video, keyboard, mouse, speaker and timer through interrupts, port access and
 * direct reads and writes of far memory. The interrupt wrappers put a function number in AX and
 * take the answer from the returned registers. The tick counter is read through peekWord, and
 * delay polls it.
 */
#include "platform/dos16/pc.h"

#include "platform/dos16/int21.h"

namespace dos16::pc {
namespace {

constexpr uint16_t BIOS_DATA = 0x0040;
constexpr uint16_t TICK_COUNT = 0x006C;
constexpr uint32_t TIMER_HZ = 1193182;  // the programmable interval timer's input clock

void out(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
uint8_t in(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

}  // namespace

uint8_t videoMode() {
    Registers r;
    r.ax = 0x0F00;
    return static_cast<uint8_t>(interrupt<0x10>(r).ax);
}

void setVideoMode(uint8_t mode) {
    Registers r;
    r.ax = mode;
    interrupt<0x10>(r);
}

uint16_t textSegment() { return videoMode() == MODE_MONO ? 0xB000 : 0xB800; }

void setCursor(uint8_t row, uint8_t column) {
    Registers r;
    r.ax = 0x0200;
    r.bx = 0;  // page 0
    r.dx = static_cast<uint16_t>(row << 8 | column);
    interrupt<0x10>(r);
}

uint16_t cellAtCursor() {
    Registers r;
    r.ax = 0x0800;
    r.bx = 0;
    return interrupt<0x10>(r).ax;
}

// Through ES, which the compiler never uses otherwise: it assumes ES = DS.
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    // The operands sit in registers, so pushing ES cannot shift where they are found; the offset
    // goes in BX because 16-bit addressing accepts few registers as a base.
    asm volatile(
        "pushw %%es\n\t"
        "movw %w0, %%es\n\t"
        "movw %w2, %%es:(%w1)\n\t"
        "popw %%es"
        :
        : "r"(segment), "b"(offset), "r"(value)
        : "memory");
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "movw %%es:(%w2), %w0\n\t"
        "popw %%es"
        : "=r"(value)
        : "r"(segment), "b"(offset)
        : "memory");
    return value;
}

bool keyWaiting() {
    Registers r;
    r.ax = 0x0100;
    bool none = true;
    interrupt<0x16>(r, &none);
    return !none;
}

uint16_t readKey() {
    Registers r;
    r.ax = 0x0000;
    return interrupt<0x16>(r).ax;
}

bool storeKey(uint16_t code) {
    Registers r;
    r.ax = 0x0500;
    r.cx = code;
    return static_cast<uint8_t>(interrupt<0x16>(r).ax) == 0;
}

int mouseReset() {
    Registers r;
    r.ax = 0x0000;
    r = interrupt<0x33>(r);
    return r.ax == 0xFFFF ? r.bx : 0;
}

void toneOn(uint16_t hertz) {
    // The timer channel divides its input clock by this: 440 Hz gives 1193182 / 440 = 2711
    // (0A97h), sent below as 97h, then 0Ah.
    const uint32_t divisor = TIMER_HZ / (hertz == 0 ? 1 : hertz);
    out(0x43, 0xB6);  // channel 2, both bytes, square wave
    out(0x42, static_cast<uint8_t>(divisor));
    out(0x42, static_cast<uint8_t>(divisor >> 8));
    // Bit 0 gates channel 2 and bit 1 connects it to the speaker; the port's other bits are
    // written back as read.
    out(0x61, in(0x61) | 0x03);
}

void toneOff() { out(0x61, in(0x61) & ~0x03); }

uint8_t speakerPort() { return in(0x61); }

uint32_t ticks() {
    return peekWord(BIOS_DATA, TICK_COUNT) |
           static_cast<uint32_t>(peekWord(BIOS_DATA, TICK_COUNT + 2)) << 16;
}

// For 100 ms the wait is (18200 + 9999) / 10000 + 1 = 3 ticks, so two whole ticks pass even when
// the first is nearly over.
void delay(uint32_t ms) {
    // 1000 / 18.2065 ms a tick, rounded up, and one more for the tick already under way.
    const uint32_t wait = (ms * 182 + 9999) / 10000 + 1;
    const uint32_t start = ticks();
    while (ticks() - start < wait) {
    }
}

}  // namespace dos16::pc
