// A small program for the terminal suite: draws known cells, shows every key code and the mouse
// driver's state on its screen, and sits in a tight keyboard-polling loop as the kit's readers do.
// Keys: q ends (0), 1 prints an error line and ends with 1, 5 prints one and calls exit(5),
// 7 and 8 crash (SIGSEGV, abort), 9 sounds a tone; everything else is only shown.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine.h"

namespace {

using platform::Machine;

// Writes into text memory directly, two bytes a cell: character, then attribute. On 80 columns,
// row 1, column 5 starts at (1 * 80 + 5) * 2 = 170. Text past the right edge or below the last row
// is cut off, not wrapped; column and row must be 0 or more.
void putText(Machine& m, int column, int row, const std::string& text, uint8_t attr) {
    platform::Video& video = m.video();
    uint8_t* cells = video.memory(video.getVideoMode() == 7 ? platform::SEG_MONO_TEXT
                                                            : platform::SEG_COLOUR_TEXT);
    for (size_t i = 0; i < text.size(); ++i) {
        int c = column + static_cast<int>(i);
        if (c >= video.columns() || row >= video.rows()) break;
        uint8_t* cell = cells + (row * video.columns() + c) * 2;
        cell[0] = static_cast<uint8_t>(text[i]);
        cell[1] = attr;
    }
}

void clearScreen(Machine& m) {
    for (int row = 0; row < m.video().rows(); ++row) {
        putText(m, 0, row, std::string(static_cast<size_t>(m.video().columns()), ' '), 0x07);
    }
}

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

void drawFixed(Machine& m) {
    platform::Video& video = m.video();
    clearScreen(m);
    putText(m, 0, 0, "TERMPROBE", 0x1E);
    putText(m, 10, 0, "MODE " + std::to_string(video.getVideoMode()), 0x07);
    putText(m, 20, 0,
            "SIZE " + std::to_string(m.hostScreen().columns) + "x" +
                std::to_string(m.hostScreen().rows),
            0x07);
    struct Sample {
        const char* text;
        uint8_t attr;
    };
    static constexpr Sample SAMPLES[] = {{"NORM", 0x07}, {"BOLD", 0x0F}, {"REV", 0x70},
                                         {"UNDL", 0x01}, {"RED", 0x4F},  {"BGHI", 0xE0},
                                         {"BLUE", 0x1E}};
    // Each word starts one blank after the last: 0, 5, 10, 14, 19, 23, 28. The terminal tests read
    // cells at these columns, so a longer or reordered word breaks them.
    int column = 0;
    for (const Sample& sample : SAMPLES) {
        putText(m, column, 1, sample.text, sample.attr);
        column += static_cast<int>(std::strlen(sample.text)) + 1;
    }
    putText(m, 0, 2, "\x01\x03\x0E\xC9\xCD\xBB\xB0\xDB\xE1\x7F", 0x07);
    putText(m, 0, 7, "PID " + std::to_string(::getpid()), 0x07);
    // Marks the bottom-right cell, by which the resize test sees that the whole new size is in
    // use.
    putText(m, video.columns() - 1, video.rows() - 1, "#", 0x07);
}

int probe(Machine& m) {
    platform::Video& video = m.video();
    platform::Mouse& mouse = m.mouse();
    mouse.reset();
    drawFixed(m);
    std::string history;
    unsigned keys = 0, presses = 0, releases = 0;
    // The loop has no pause of its own: a terminal test expects the process to block in a system
    // call without a timeout while no key comes, so a timed wait added here would work against
    // that check.
    for (;;) {
        const platform::HostScreen& host = m.hostScreen();
        // The size must be set before drawFixed, which clears and places its corner mark by the
        // video size. The redraw also wipes rows 3 and 4, which come back with the next key; the
        // counts and history are kept.
        if (host.columns != video.columns() || host.rows != video.rows()) {
            video.setSize(host.columns, host.rows);  // follow the terminal, as the dialogs do
            drawFixed(m);
        }
        if (m.keyboard().peekKey()) {
            uint16_t key = m.keyboard().takeKey();
            ++keys;
            putText(m, 0, 3, "KEY " + std::to_string(keys) + " " + hex4(key) + "   ", 0x07);
            // Keeps the last eight codes, five characters each with the blank: at 40 characters
            // the ninth makes 45 and the oldest five are cut.
            history = (history + " " + hex4(key)).substr(history.size() >= 40 ? 5 : 0);
            putText(m, 0, 4, "KEYS" + history + "     ", 0x07);
            // The low byte is the character: a is 1E61 and gives 61h, while Up is 4800 and gives
            // 0, which goes to default.
            switch (key & 0xFF) {
                case 'q':
                    return 0;
                case '1':
                    m.print("ERROR: probe asked to fail\n");
                    m.exit(1);
                case '5':  // past every destructor: only the exit handlers run
                    m.print("ERROR: leaving through exit\n");
                    std::exit(5);
                case '7':
                    std::fputs("probe: crashing\n", stderr);
                    std::raise(SIGSEGV);
                    break;
                case '8':
                    std::abort();
                case '9':
                    m.speaker().toneOn(880);
                    m.speaker().delay(50);
                    m.speaker().toneOff();
                    break;
                default:
                    break;
            }
        }
        uint16_t x = 0, y = 0;
        uint16_t buttons = mouse.getPos(&x, &y);
        // Added up on each pass, so the totals hold only if pressInfo and releaseInfo count what
        // is new since the last call; the mouse test expects 1 and 1 after one left click.
        presses += mouse.pressInfo(0).count;
        releases += mouse.releaseInfo(0).count;
        putText(m, 0, 5,
                "MOUSE " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(buttons) + "      ",
                0x07);
        putText(m, 0, 6,
                "PRESSES " + std::to_string(presses) + " RELEASES " + std::to_string(releases),
                0x07);
        video.setCursorPos(0, 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return platform::runProgram({"termprobe", "termprobe: a test program\n", probe}, argc, argv);
}
