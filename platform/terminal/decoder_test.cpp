#include "platform/terminal/decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/terminal/terminal_frontend.h"

namespace platform::terminal {
namespace {

std::vector<uint16_t> keysIn(const std::vector<InputEvent>& events) {
    std::vector<uint16_t> keys;
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::KEY) keys.push_back(e.key);
    }
    return keys;
}

// Feeds the reads at once (a sequence split between reads), then lets held bytes time out.
std::vector<InputEvent> decodeReads(const std::vector<std::string>& reads) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    for (const std::string& read : reads) decoder.feed(read, 1000, events);
    decoder.expire(1000 + InputDecoder::ESC_TIMEOUT_MS, events);
    EXPECT_FALSE(decoder.holding());
    return events;
}

struct KeyCase {
    const char* terminal;  // who sends it
    const char* bytes;
    uint16_t key;
};

// Every key of the platform's keyboard table as xterm, the Linux console, tmux (and rxvt) send it.
const KeyCase KEY_CASES[] = {
    {"all", "\r", KEY_ENTER},
    {"piped", "\n", KEY_ENTER},
    {"all", "\t", KEY_TAB},
    {"xterm", "\x1b[Z", KEY_SHIFT_TAB},
    {"xterm", "\x7f", KEY_BACKSPACE},
    {"vt100", "\b", KEY_BACKSPACE},
    {"all", "\x1b", KEY_ESC},
    {"xterm", "\x1b[A", KEY_UP},
    {"xterm", "\x1b[B", KEY_DOWN},
    {"xterm", "\x1b[C", KEY_RIGHT},
    {"xterm", "\x1b[D", KEY_LEFT},
    {"app cursor", "\x1bOA", KEY_UP},
    {"app cursor", "\x1bOB", KEY_DOWN},
    {"app cursor", "\x1bOC", KEY_RIGHT},
    {"app cursor", "\x1bOD", KEY_LEFT},
    {"xterm", "\x1b[H", KEY_HOME},
    {"xterm", "\x1b[F", KEY_END},
    {"app cursor", "\x1bOH", KEY_HOME},
    {"app cursor", "\x1bOF", KEY_END},
    {"linux/tmux", "\x1b[1~", KEY_HOME},
    {"linux/tmux", "\x1b[4~", KEY_END},
    {"rxvt", "\x1b[7~", KEY_HOME},
    {"rxvt", "\x1b[8~", KEY_END},
    {"all", "\x1b[2~", KEY_INS},
    {"all", "\x1b[3~", KEY_DEL},
    {"all", "\x1b[5~", KEY_PGUP},
    {"all", "\x1b[6~", KEY_PGDN},
    {"xterm/tmux", "\x1bOP", 0x3B00},
    {"xterm/tmux", "\x1bOQ", 0x3C00},
    {"xterm/tmux", "\x1bOR", 0x3D00},
    {"xterm/tmux", "\x1bOS", 0x3E00},
    {"rxvt", "\x1b[11~", 0x3B00},
    {"rxvt", "\x1b[12~", 0x3C00},
    {"rxvt", "\x1b[13~", 0x3D00},
    {"rxvt", "\x1b[14~", 0x3E00},
    {"linux", "\x1b[[A", 0x3B00},
    {"linux", "\x1b[[B", 0x3C00},
    {"linux", "\x1b[[C", 0x3D00},
    {"linux", "\x1b[[D", 0x3E00},
    {"linux", "\x1b[[E", 0x3F00},
    {"xterm", "\x1b[15~", 0x3F00},
    {"all", "\x1b[17~", 0x4000},
    {"all", "\x1b[18~", 0x4100},
    {"all", "\x1b[19~", 0x4200},
    {"all", "\x1b[20~", 0x4300},
    {"all", "\x1b[21~", 0x4400},
    {"xterm/tmux", "\x1b[1;3P", KEY_ALT_F1},
    {"Esc prefix", "\x1b\x1bOP", KEY_ALT_F1},
    {"linux", "\x1b\x1b[[A", KEY_ALT_F1},
    {"xterm", "\x1b[21;3~", 0x7100},   // Alt+F10
    {"xterm", "\x1b[1;2P", 0x5400},    // Shift+F1
    {"xterm", "\x1b[15;5~", 0x6200},   // Ctrl+F5
    {"xterm", "\x1b[1;7Q", 0x6900},    // Ctrl+Alt+F2: Alt wins
    {"xterm", "\x1b[1;5D", 0x7300},    // Ctrl+Left
    {"xterm", "\x1b[1;5C", 0x7400},    // Ctrl+Right
    {"xterm", "\x1b[1;5H", 0x7700},    // Ctrl+Home
    {"xterm", "\x1b[1;5F", 0x7500},    // Ctrl+End
    {"xterm", "\x1b[5;5~", 0x8400},    // Ctrl+PgUp
    {"xterm", "\x1b[6;5~", 0x7600},    // Ctrl+PgDn
    {"xterm", "\x1b[1;2A", KEY_UP},    // Shift+Up: no code of its own
    {"xterm", "\x1b[1;3B", KEY_DOWN},  // Alt+Down: none that function 00h gives
    {"Esc prefix", "\x1bx", KEY_ALT_X},
    {"Esc prefix", "\x1bX", KEY_ALT_X},  // Alt+Shift+X
    {"meta", "\xf8", KEY_ALT_X},         // 'x' with the eighth bit
    {"Esc prefix",
     "\x1b"
     "a",
     0x1E00},
    {"Esc prefix", "\x1bz", 0x2C00},
    {"Esc prefix",
     "\x1b"
     "1",
     0x7800},
    {"Esc prefix",
     "\x1b"
     "0",
     0x8100},
    {"Esc prefix", "\x1b-", 0x8200},
    {"Esc prefix", "\x1b=", 0x8300},
    {"all", "\x01", 0x1E01},  // Ctrl+A
    {"all", "\x03", 0x2E03},  // Ctrl+C (reaches the program when signals are off)
    {"all", "\x1a", 0x2C1A},  // Ctrl+Z
    {"all", "\x1d", 0x1B1D},  // Ctrl+]
    {"all", "a", 0x1E61},
    {"all", "A", 0x1E41},
    {"all", "x", 0x2D78},
    {"all", "1", 0x0231},
    {"all", "!", 0x0221},
    {"all", " ", 0x3920},
    {"all", "~", 0x297E},
    {"all", "/", 0x352F},
    {"UTF-8", "\xc3\xa9", 0x0082},      // e acute: CP437 82h, no scan code
    {"UTF-8", "\xe2\x96\x91", 0x00B0},  // light shade
};

TEST(InputDecoder, DecodesEveryKeyWholeAndSplitAcrossReads) {
    for (const KeyCase& c : KEY_CASES) {
        const std::string bytes = c.bytes;
        SCOPED_TRACE(std::string(c.terminal) + " " + testing::PrintToString(bytes));
        EXPECT_EQ(keysIn(decodeReads({bytes})), std::vector<uint16_t>{c.key});
        std::vector<std::string> single;
        for (char b : bytes) single.push_back(std::string(1, b));
        EXPECT_EQ(keysIn(decodeReads(single)), std::vector<uint16_t>{c.key}) << "byte by byte";
        // Followed by a letter in the same read: the sequence ends where it should (a lone Esc
        // would make it Alt+Q instead).
        if (bytes != "\x1b") {
            EXPECT_EQ(keysIn(decodeReads({bytes + "q"})), (std::vector<uint16_t>{c.key, 0x1071}));
        }
    }
}

struct FlagsCase {
    const char* bytes;
    uint16_t key;
    uint8_t shiftFlags;
};

// Shift has no BIOS code of its own for the cursor keys: it travels in the shift flags, while the
// code stays the plain key's (or the Ctrl code where the BIOS has one).
const FlagsCase FLAGS_CASES[] = {
    {"\x1b[1;2D", KEY_LEFT, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1b[1;2C", KEY_RIGHT, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1b[1;2H", KEY_HOME, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1b[1;2F", KEY_END, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1b[1;2~", KEY_HOME, SHIFT_FLAG_LEFT_SHIFT},  // tmux without xterm-keys, the Linux console
    {"\x1b[4;2~", KEY_END, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1bO2D", KEY_LEFT, SHIFT_FLAG_LEFT_SHIFT},  // SS3 with a modifier (older xterm)
    {"\x1b[1;5D", 0x7300, SHIFT_FLAG_CTRL},
    {"\x1b[1;6D", 0x7300, SHIFT_FLAG_LEFT_SHIFT | SHIFT_FLAG_CTRL},
    {"\x1b[1;6F", 0x7500, SHIFT_FLAG_LEFT_SHIFT | SHIFT_FLAG_CTRL},
    {"\x1b[1;3B", KEY_DOWN, SHIFT_FLAG_ALT},
    {"\x1b[1;9C", KEY_RIGHT, SHIFT_FLAG_ALT},  // meta counts as Alt
    {"\x1b[1;4H", KEY_HOME, SHIFT_FLAG_LEFT_SHIFT | SHIFT_FLAG_ALT},
    {"\x1b\x1b[D", KEY_LEFT, SHIFT_FLAG_ALT},  // Esc prefix before a sequence
    {"\x1b[1;2P", 0x5400, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1b[Z", KEY_SHIFT_TAB, SHIFT_FLAG_LEFT_SHIFT},
    {"\x1bx", KEY_ALT_X, SHIFT_FLAG_ALT},
    {"\xf8", KEY_ALT_X, SHIFT_FLAG_ALT},
    {"\x1b[D", KEY_LEFT, 0},
    {"\x1bOH", KEY_HOME, 0},
    {"\x1b[1;1D", KEY_LEFT, 0},  // modifier 1: none
    {"\x1b[4~", KEY_END, 0},
    {"x", 0x2D78, 0},
    {"\r", KEY_ENTER, 0},
};

TEST(InputDecoder, ModifiersOfCursorKeysBecomeShiftFlags) {
    for (const FlagsCase& c : FLAGS_CASES) {
        const std::string bytes = c.bytes;
        SCOPED_TRACE(testing::PrintToString(bytes));
        std::vector<InputEvent> events = decodeReads({bytes});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].key, c.key);
        EXPECT_EQ(int{events[0].shiftFlags}, int{c.shiftFlags});
        // The next key carries its own flags, not the ones before it.
        events = decodeReads({bytes + "q"});
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(int{events[0].shiftFlags}, int{c.shiftFlags});
        EXPECT_EQ(int{events[1].shiftFlags}, 0);
    }
}

// The program reads the shift flags when it takes a key: a key that changes them waits until the
// keys before it are taken, so each is taken with its own.
TEST(InputDecoder, EachKeyIsTakenWithItsOwnShiftFlags) {
    Machine machine(std::make_unique<HeadlessFrontend>());
    Keyboard& keyboard = machine.keyboard();
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed("\x1b[1;2D\x1b[1;2Dx\x1b[1;5Dy", 0, events);
    std::deque<InputEvent> waiting(events.begin(), events.end());
    struct Taken {
        uint16_t key;
        int flags;
    };
    std::vector<Taken> taken;
    ButtonHold hold;
    for (int round = 0; round < 10 && !(waiting.empty() && keyboard.empty()); ++round) {
        deliverInOrder(machine, waiting, hold);
        while (!keyboard.empty()) taken.push_back({keyboard.takeKey(), keyboard.shiftFlags()});
    }
    const std::vector<Taken> expected = {{KEY_LEFT, SHIFT_FLAG_LEFT_SHIFT},
                                         {KEY_LEFT, SHIFT_FLAG_LEFT_SHIFT},
                                         {0x2D78, 0},
                                         {0x7300, SHIFT_FLAG_CTRL},
                                         {0x1579, 0}};
    ASSERT_EQ(taken.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(taken[i].key, expected[i].key) << i;
        EXPECT_EQ(taken[i].flags, expected[i].flags) << i;
    }
    // Keys of the same flags go in together: the first round took both Shift+Lefts at once.
    std::deque<InputEvent> again(events.begin(), events.end());
    deliverInOrder(machine, again, hold);
    EXPECT_EQ(again.size(), 3u);
}

// A press and its release read at once go in one after the other, the release only once the
// program has polled twice and a finger's hold has passed, and a key read behind them waits its
// turn; once the input has ended, all of it goes in at once.
TEST(InputDecoder, AClickReadAtOnceGoesInAsPressThenRelease) {
    Machine machine(std::make_unique<HeadlessFrontend>());
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed("\x1b[<0;5;5M\x1b[<0;5;5mq", 0, events);
    ASSERT_EQ(events.size(), 3u);
    {
        std::deque<InputEvent> waiting(events.begin(), events.end());
        ButtonHold hold;
        deliverInOrder(machine, waiting, hold);
        EXPECT_EQ(machine.mouse().buttons(), MOUSE_LEFT);
        EXPECT_TRUE(machine.keyboard().empty());
        hold.polled();  // the look at the keyboard
        std::this_thread::sleep_for(std::chrono::milliseconds(ButtonHold::MS + 5));
        deliverInOrder(machine, waiting, hold);
        EXPECT_EQ(machine.mouse().buttons(), MOUSE_LEFT) << "released before the buttons' look";
        hold.polled();  // the look at the buttons
        deliverInOrder(machine, waiting, hold);
        EXPECT_EQ(machine.mouse().buttons(), 0);
        EXPECT_FALSE(machine.keyboard().empty());
        EXPECT_TRUE(waiting.empty());
    }
    while (!machine.keyboard().empty()) machine.keyboard().takeKey();
    std::deque<InputEvent> ended(events.begin(), events.end());
    ButtonHold hold;
    deliverInOrder(machine, ended, hold, true);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(machine.mouse().buttons(), 0);
    EXPECT_FALSE(machine.keyboard().empty());
}

TEST(InputDecoder, SeveralKeysInOneRead) {
    EXPECT_EQ(keysIn(decodeReads({"ab\x1b[A\x1bOP\r\x1bx"})),
              (std::vector<uint16_t>{0x1E61, 0x3062, KEY_UP, 0x3B00, KEY_ENTER, KEY_ALT_X}));
}

TEST(InputDecoder, LoneEscWaitsForItsTimeout) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    EXPECT_EQ(decoder.msUntilDue(0), -1);
    decoder.feed("\x1b", 100, events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(decoder.holding());
    EXPECT_EQ(decoder.msUntilDue(100), InputDecoder::ESC_TIMEOUT_MS);
    EXPECT_EQ(decoder.msUntilDue(100 + InputDecoder::ESC_TIMEOUT_MS - 1), 1);
    decoder.expire(100 + InputDecoder::ESC_TIMEOUT_MS - 1, events);
    EXPECT_TRUE(events.empty()) << "too early";
    decoder.expire(100 + InputDecoder::ESC_TIMEOUT_MS, events);
    EXPECT_EQ(keysIn(events), std::vector<uint16_t>{KEY_ESC});
    EXPECT_FALSE(decoder.holding());
    EXPECT_EQ(decoder.msUntilDue(1000), -1);
}

TEST(InputDecoder, TimeoutLiesBetween25And50Ms) {
    EXPECT_GE(InputDecoder::ESC_TIMEOUT_MS, 25);
    EXPECT_LE(InputDecoder::ESC_TIMEOUT_MS, 50);
}

TEST(InputDecoder, RestOfSequenceWithinTheTimeoutCompletesIt) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed("\x1b", 100, events);
    decoder.feed("[", 110, events);
    decoder.feed("1;5", 120, events);
    // The time counts from the last byte: a sequence trickling in is not cut.
    decoder.expire(120 + InputDecoder::ESC_TIMEOUT_MS - 1, events);
    EXPECT_TRUE(events.empty());
    decoder.feed("D", 145, events);
    EXPECT_EQ(keysIn(events), std::vector<uint16_t>{0x7300});
}

TEST(InputDecoder, KeyAfterTheTimeoutIsNoAltCombination) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed("\x1b", 100, events);
    decoder.feed("x", 100 + InputDecoder::ESC_TIMEOUT_MS + 5, events);  // no expire() between
    EXPECT_EQ(keysIn(events), (std::vector<uint16_t>{KEY_ESC, 0x2D78}));
}

TEST(InputDecoder, UnfinishedBytesResolveWhenTheirTimeIsUp) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"\x1b\x1b", {KEY_ESC, KEY_ESC}},
        {"\x1b[", {KEY_ESC, 0x1A5B}},
        {"\x1b[1;", {KEY_ESC, 0x1A5B, 0x0231, 0x273B}},
        {"\x1bO", {0x1800}},  // Alt+O (Alt+Shift+O sends this too)
        {"\x1b\x1b[", {KEY_ESC, KEY_ESC, 0x1A5B}},
        {"\xc3", {0x2E00}},                // half a UTF-8 character: meta + 'C'
        {"\x1b\r", {KEY_ESC, KEY_ENTER}},  // Alt+Enter has no code: both keys
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(keysIn(decodeReads({c.bytes})), c.keys);
    }
}

TEST(InputDecoder, DropsOverlongSequencesToTheirEnd) {
    const std::string parameters(100, ';');
    EXPECT_EQ(keysIn(decodeReads({"\x1b[" + parameters + "Aa"})), std::vector<uint16_t>{0x1E61});
    EXPECT_EQ(keysIn(decodeReads({"\x1b[" + parameters, parameters, "Aa"})),
              std::vector<uint16_t>{0x1E61});
    EXPECT_EQ(keysIn(decodeReads({"\x1b[" + parameters, "\rb"})),
              (std::vector<uint16_t>{KEY_ENTER, 0x3062}));
}

TEST(InputDecoder, SwallowsWhatIsNoKey) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"\x1b[?1;2ca", {0x1E61}},  // device attributes reply
        {"\x1b[Ia", {0x1E61}},      // focus in
        {"\x1b[200~a", {0x1E61}},   // bracketed paste start
        {"\x1b[23~a", {0x1E61}},    // F11: none in function 00h
        {"\x1b[1\x03", {0x2E03}},   // a sequence broken by a control byte
        {"\xe2\x82\xac", {}},       // euro sign: not in code page 437
        {"\377a", {0x1E61}},        // meta + DEL: no Alt code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(keysIn(decodeReads({c.bytes})), c.keys);
    }
}

// Where a read happens to end must not change what the bytes mean (as long as the rest follows
// within the timeout): pieces of sequences in random order, decoded whole and cut anywhere.
TEST(InputDecoder, SplittingReadsNeverChangesTheResult) {
    static const char* const PIECES[] = {"\x1b", "[",  "O", "<", "0", "1",    "5",    ";",
                                         "~",    "A",  "M", "m", "a", "P",    "\xc3", "\xa9",
                                         "\x7f", "\r", "[", "3", "2", "\xe2", "\x96", "\x80"};
    std::mt19937 random(437);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) bytes += PIECES[random() % std::size(PIECES)];
        std::vector<std::string> reads;
        for (size_t at = 0; at < bytes.size();) {
            size_t length = 1 + random() % 6;
            reads.push_back(bytes.substr(at, length));
            at += length;
        }
        const std::vector<InputEvent> whole = decodeReads({bytes});
        ASSERT_TRUE(whole == decodeReads(reads)) << testing::PrintToString(bytes);
        for (const InputEvent& event : whole) {
            ASSERT_GE(event.mouse.column, 0);
            ASSERT_GE(event.mouse.row, 0);
        }
    }
}

struct Report {
    int column, row;
    uint16_t buttons;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.column << "," << r.row << " b" << r.buttons << ")";
}

std::vector<Report> reportsIn(const std::vector<InputEvent>& events) {
    std::vector<Report> reports;
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::MOUSE) {
            reports.push_back({e.mouse.column, e.mouse.row, e.mouse.buttons});
        }
    }
    return reports;
}

TEST(InputDecoder, SgrMouseReportsTrackPositionAndHeldButtons) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<Report> reports;
    } cases[] = {
        {"left click", {"\x1b[<0;11;6M\x1b[<0;11;6m"}, {{10, 5, MOUSE_LEFT}, {10, 5, 0}}},
        {"motion without buttons", {"\x1b[<35;21;11M"}, {{20, 10, 0}}},
        {"drag",
         {"\x1b[<0;1;1M", "\x1b[<32;5;2M", "\x1b[<0;5;2m"},
         {{0, 0, MOUSE_LEFT}, {4, 1, MOUSE_LEFT}, {4, 1, 0}}},
        {"right and middle",
         {"\x1b[<2;3;3M\x1b[<1;3;3M"},
         {{2, 2, MOUSE_RIGHT}, {2, 2, MOUSE_RIGHT | MOUSE_MIDDLE}}},
        {"two buttons, one up",
         {"\x1b[<0;2;2M\x1b[<2;2;2M\x1b[<0;2;2m"},
         {{1, 1, MOUSE_LEFT}, {1, 1, MOUSE_LEFT | MOUSE_RIGHT}, {1, 1, MOUSE_RIGHT}}},
        {"wheel moves only",
         {"\x1b[<0;2;2M\x1b[<64;9;9M"},
         {{1, 1, MOUSE_LEFT}, {8, 8, MOUSE_LEFT}}},
        {"motion mends a lost release",
         {"\x1b[<0;2;2M\x1b[<35;3;2M"},
         {{1, 1, MOUSE_LEFT}, {2, 1, 0}}},
        {"with modifiers", {"\x1b[<16;4;4M"}, {{3, 3, MOUSE_LEFT}}},  // Ctrl+click
        {"split report", {"\x1b[<0;1", "1;6M"}, {{10, 5, MOUSE_LEFT}}},
        {"beyond column 223", {"\x1b[<35;300;100M"}, {{299, 99, 0}}},
        {"X10 press and release", {"\x1b[M +&", "\x1b[M#+&"}, {{10, 5, MOUSE_LEFT}, {10, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reportsIn(decodeReads(c.reads)), c.reports);
        EXPECT_TRUE(keysIn(decodeReads(c.reads)).empty());
    }
}

TEST(InputDecoder, KeysAndReportsKeepTheirOrder) {
    std::vector<InputEvent> events = decodeReads({"a\x1b[<0;1;1Mb"});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::KEY);
    EXPECT_EQ(events[1].kind, InputEvent::Kind::MOUSE);
    EXPECT_EQ(events[2].key, 0x3062);
}

// Decoded reports drive the mouse driver: position in 640 x 200 units, held buttons, counters.
TEST(InputDecoder, ReportsReachTheDriverState) {
    Machine machine(std::make_unique<HeadlessFrontend>());
    Mouse& mouse = machine.mouse();
    mouse.reset();
    InputDecoder decoder;
    auto send = [&](const char* bytes) {
        std::vector<InputEvent> events;
        decoder.feed(bytes, 0, events);
        deliver(machine, events);
    };
    uint16_t x = 0, y = 0;
    send("\x1b[<35;11;6M");
    EXPECT_EQ(mouse.getPos(&x, &y), 0);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);
    send("\x1b[<0;11;6M");
    EXPECT_EQ(mouse.getPos(&x, &y), MOUSE_LEFT);
    send("\x1b[<2;11;6M");
    EXPECT_EQ(mouse.getPos(&x, &y), MOUSE_LEFT | MOUSE_RIGHT);
    send("\x1b[<32;21;11M");  // drag with the left button
    EXPECT_EQ(mouse.getPos(&x, &y), MOUSE_LEFT | MOUSE_RIGHT);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 80);
    send("\x1b[<0;21;11m\x1b[<2;21;11m");
    EXPECT_EQ(mouse.getPos(&x, &y), 0);
    MouseButtonInfo press = mouse.pressInfo(0);
    EXPECT_EQ(press.count, 1);
    EXPECT_EQ(press.x, 80);
    EXPECT_EQ(press.y, 40);
    MouseButtonInfo release = mouse.releaseInfo(0);
    EXPECT_EQ(release.count, 1);
    EXPECT_EQ(release.x, 160);
    // A click within one read (press and release before any poll) still counts.
    send("\x1b[<0;2;2M\x1b[<0;2;2m");
    EXPECT_EQ(mouse.getPos(&x, &y), 0);
    EXPECT_EQ(mouse.pressInfo(0).count, 1);
}

}  // namespace
}  // namespace platform::terminal
