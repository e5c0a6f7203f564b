// A DOS program that writes the video BIOS's 8 x 16 font (INT 10h AX=1130h, BH=06h) to FONT.BIN
// in the current directory: the glyphs DOSBox draws its text screen with, so that a test can
// draw the host's screens in them and compare pictures cell for cell.
#include <cstdint>

#include "platform/dos16/file.h"
#include "platform/dos16/pc.h"
#include "platform/dos16/runtime.h"

namespace {

constexpr uint16_t FONT_BYTES = 256 * 16;
uint8_t font[FONT_BYTES];

}  // namespace

// The BIOS answers in ES:BP; kept in memory by their plain names, as neither register is the
// compiler's to name.
extern "C" {
uint16_t fontSegment, fontOffset;
}

int dosMain(int, char**) {
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%bp\n\t"
        "movw $0x1130, %%ax\n\t"
        "movw $0x0600, %%bx\n\t"
        "int $0x10\n\t"
        "movw %%es, fontSegment\n\t"
        "movw %%bp, fontOffset\n\t"
        "popw %%bp\n\t"
        "popw %%es"
        :
        :
        : "ax", "bx", "cx", "dx", "memory");
    for (uint16_t i = 0; i < FONT_BYTES; i += 2) {
        const uint16_t word =
            dos16::pc::peekWord(fontSegment, static_cast<uint16_t>(fontOffset + i));
        font[i] = static_cast<uint8_t>(word);
        font[i + 1] = static_cast<uint8_t>(word >> 8);
    }
    dos16::File out;
    if (out.create("FONT.BIN") != 0 || out.writeAt(0, font, FONT_BYTES) != FONT_BYTES ||
        out.close() != 0) {
        dos16::fatal("FONT.BIN not written");
    }
    return 0;
}
