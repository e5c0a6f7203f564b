// A DOS program that puts the PC services of the DOS runtime through their paces in DOSBox and
// prints what it found, one fact a line, for tests/dos/dos_pc_test.cpp.
#include <cstdint>
#include <string_view>

#include "platform/dos16/pc.h"
#include "platform/dos16/runtime.h"

namespace {

using namespace dos16::pc;

void fact(std::string_view name, int64_t value) {
    dos16::print(name);
    dos16::print(" ");
    dos16::printNumber(value);
    dos16::print("\n");
}

}  // namespace

int dosMain(int, char**) {
    setVideoMode(3);
    fact("mode", videoMode());
    fact("segment", textSegment());
    // Row 2, column 5 of the 80-column screen, written to memory, read back by the BIOS.
    pokeWord(textSegment(), (2 * 80 + 5) * 2, 0x1E00 | 'Z');
    fact("peek", peekWord(textSegment(), (2 * 80 + 5) * 2));
    setCursor(2, 5);
    fact("bios-cell", cellAtCursor());
    setVideoMode(MODE_MONO);
    fact("mono-mode", videoMode());
    fact("mono-segment", textSegment());
    setVideoMode(3);

    fact("key-before", keyWaiting());
    fact("stored", storeKey(0x2D00 | 'x'));
    fact("key-waiting", keyWaiting());
    fact("key", readKey());
    fact("key-after", keyWaiting());

    fact("mouse-buttons", mouseReset());

    toneOn(880);
    fact("tone-on", speakerPort() & 0x03);
    toneOff();
    fact("tone-off", speakerPort() & 0x03);

    const uint32_t start = ticks();
    delay(330);  // six ticks or more
    fact("ticks-waited", static_cast<int64_t>(ticks() - start));
    return 0;
}
