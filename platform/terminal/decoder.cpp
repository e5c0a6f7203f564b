#include "platform/terminal/decoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/mouse.h"

namespace platform::terminal {

namespace {

constexpr char ESC = 0x1B;
constexpr size_t MAX_PARAMETER_BYTES = 32;

// Modifier bits of xterm's "CSI 1;m X" (m - 1); meta counts as Alt.
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_CTRL = 4;
constexpr int MOD_META = 8;

int modifiersFrom(int param) {
    int mods = param > 1 ? param - 1 : 0;
    if (mods & MOD_META) mods |= MOD_ALT;
    return mods;
}

uint8_t shiftFlagsFrom(int mods) {
    uint8_t flags = 0;
    if (mods & MOD_SHIFT) flags |= SHIFT_FLAG_LEFT_SHIFT;
    if (mods & MOD_CTRL) flags |= SHIFT_FLAG_CTRL;
    if (mods & MOD_ALT) flags |= SHIFT_FLAG_ALT;
    return flags;
}

// F1..F10; Alt wins over Ctrl over Shift, as in the BIOS. F11 and F12 have no code that INT 16h
// function 00h delivers, so they give none.
uint16_t functionKey(int n, int mods) {
    if (mods & MOD_ALT) return keyForAltFunction(n);
    if (mods & MOD_CTRL) return keyForCtrlFunction(n);
    if (mods & MOD_SHIFT) return keyForShiftFunction(n);
    return keyForFunction(n);
}

// Cursor and editing keys: Ctrl gives the BIOS's Ctrl codes where function 00h has them; other
// combinations arrive as the plain key.
uint16_t editingKey(uint16_t plain, int mods) {
    if (!(mods & MOD_CTRL)) return plain;
    switch (plain) {
        case KEY_LEFT:
            return 0x7300;
        case KEY_RIGHT:
            return 0x7400;
        case KEY_HOME:
            return 0x7700;
        case KEY_END:
            return 0x7500;
        case KEY_PGUP:
            return 0x8400;
        case KEY_PGDN:
            return 0x7600;
        default:
            return plain;
    }
}

// "CSI n ~" keys of xterm, the Linux console, rxvt and tmux.
uint16_t tildeKey(int n, int mods) {
    switch (n) {
        case 1:
        case 7:
            return editingKey(KEY_HOME, mods);
        case 2:
            return editingKey(KEY_INS, mods);
        case 3:
            return editingKey(KEY_DEL, mods);
        case 4:
        case 8:
            return editingKey(KEY_END, mods);
        case 5:
            return editingKey(KEY_PGUP, mods);
        case 6:
            return editingKey(KEY_PGDN, mods);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return functionKey(n - 10, mods);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return functionKey(n - 11, mods);
        default:
            return 0;
    }
}

// Final letter of a CSI or SS3 sequence.
uint16_t letterKey(char final, int mods) {
    switch (final) {
        case 'A':
            return editingKey(KEY_UP, mods);
        case 'B':
            return editingKey(KEY_DOWN, mods);
        case 'C':
            return editingKey(KEY_RIGHT, mods);
        case 'D':
            return editingKey(KEY_LEFT, mods);
        case 'H':
            return editingKey(KEY_HOME, mods);
        case 'F':
            return editingKey(KEY_END, mods);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return functionKey(final - 'P' + 1, mods);
        case 'Z':
            return KEY_SHIFT_TAB;
        default:
            return 0;
    }
}

// Keypad keys in application mode (SS3): Enter and the characters the keys carry.
uint16_t keypadKey(char final) {
    if (final == 'M') return KEY_ENTER;
    static constexpr std::string_view KEYPAD = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
    for (size_t i = 0; i + 1 < KEYPAD.size(); i += 2) {
        if (KEYPAD[i] == final) return keyForChar(KEYPAD[i + 1]);
    }
    return 0;
}

void addKey(uint16_t key, std::vector<InputEvent>& out, uint8_t shiftFlags = 0) {
    if (key != 0) out.push_back(InputEvent{InputEvent::Kind::KEY, key, shiftFlags, {}});
}

// Parameters of a control sequence: numbers separated by ';' (missing ones are 0).
std::vector<int> numbers(std::string_view text) {
    std::vector<int> values{0};
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            values.back() = std::min(values.back() * 10 + (c - '0'), 1000000);
        } else if (c == ';' || c == ':') {
            values.push_back(0);
        }
    }
    return values;
}

char32_t decodeUtf8At(std::string_view s, size_t length) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    char32_t cp = byte(0) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
    return cp;
}

size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

uint16_t keyForByte(uint8_t byte) {
    switch (byte) {
        case 0x00:
            return 0x0300;  // Ctrl+@ (Ctrl+2)
        case 0x08:
        case 0x7F:
            return KEY_BACKSPACE;  // terminals send either for Backspace
        case 0x09:
            return KEY_TAB;
        case 0x0A:
        case 0x0D:
            return KEY_ENTER;  // LF: Enter in piped input
        case 0x1B:
            return KEY_ESC;
        case 0x1C:
            return 0x2B1C;  // Ctrl+Backslash
        case 0x1D:
            return 0x1B1D;  // Ctrl+]
        case 0x1E:
            return 0x071E;  // Ctrl+^
        case 0x1F:
            return 0x0C1F;  // Ctrl+_
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A) return keyForCtrl(static_cast<char>('a' + byte - 1));
    if (byte >= 0x20 && byte <= 0x7E) return keyForChar(static_cast<char>(byte));
    return 0;
}

void InputDecoder::feed(std::string_view bytes, uint64_t nowMs, std::vector<InputEvent>& out) {
    if (bytes.empty()) return;
    // Bytes held past their time belong to an earlier keystroke, not to these.
    expire(nowMs, out);
    held_.append(bytes);
    lastByteMs_ = nowMs;
    while (!held_.empty()) {
        size_t used = decodeAt(false, out);
        if (used == 0) break;
        held_.erase(0, used);
    }
}

int InputDecoder::msUntilDue(uint64_t nowMs) const {
    if (held_.empty()) return -1;
    uint64_t elapsed = nowMs >= lastByteMs_ ? nowMs - lastByteMs_ : 0;
    return elapsed >= ESC_TIMEOUT_MS ? 0 : static_cast<int>(ESC_TIMEOUT_MS - elapsed);
}

void InputDecoder::expire(uint64_t nowMs, std::vector<InputEvent>& out) {
    if (held_.empty() || msUntilDue(nowMs) != 0) return;
    while (!held_.empty()) held_.erase(0, decodeAt(true, out));
}

size_t InputDecoder::decodeAt(bool forced, std::vector<InputEvent>& out) {
    auto lead = static_cast<unsigned char>(held_[0]);
    if (skipping_) {
        if (lead >= 0x20 && lead <= 0x3F) return 1;
        skipping_ = false;
        if (lead >= 0x40 && lead <= 0x7E) return 1;
    }
    if (lead == ESC) return decodeEscape(forced, out);
    if (lead >= 0x80) return decodeUtf8(forced, out);
    addKey(keyForByte(lead), out);
    return 1;
}

size_t InputDecoder::decodeEscape(bool forced, std::vector<InputEvent>& out) {
    if (held_.size() == 1) {
        if (!forced) return 0;
        addKey(KEY_ESC, out);
        return 1;
    }
    char next = held_[1];
    if (next == '[' || next == 'O') {
        size_t used = decodeSequence(1, false, out);
        if (used != 0 || !forced) return used;
        // An unfinished sequence whose time is up: Esc, then the bytes as typed (Esc O is Alt+O).
        if (next == 'O' && held_.size() == 2) {
            addKey(keyForAlt('O'), out, SHIFT_FLAG_ALT);
            return 2;
        }
        addKey(KEY_ESC, out);
        return 1;
    }
    if (next == ESC) {
        // Esc before a whole sequence is Alt with that key (Alt+F1 as Esc Esc O P).
        if (held_.size() >= 3 && (held_[2] == '[' || held_[2] == 'O')) {
            size_t used = decodeSequence(2, true, out);
            if (used != 0) return used;
            if (!forced) return 0;
        } else if (held_.size() == 2 && !forced) {
            return 0;
        }
        addKey(KEY_ESC, out);
        return 1;
    }
    uint16_t alt = keyForAlt(next);
    if (alt != 0) {
        addKey(alt, out, SHIFT_FLAG_ALT);
        return 2;
    }
    // No Alt code for it: the Esc key, then the key itself.
    addKey(KEY_ESC, out);
    return 1;
}

// Decodes a CSI or SS3 sequence whose introducer ('[' or 'O') is at held_[start]. Returns the bytes
// used from the front of held_, 0 while unfinished.
size_t InputDecoder::decodeSequence(size_t start, bool alt, std::vector<InputEvent>& out) {
    const std::string_view s = held_;
    const bool ss3 = s[start] == 'O';
    size_t i = start + 1;
    if (i >= s.size()) return 0;
    const int altMods = alt ? MOD_ALT : 0;

    if (!ss3 && s[i] == '[') {  // Linux console F1..F5: CSI [ A .. CSI [ E
        if (i + 1 >= s.size()) return 0;
        char final = s[i + 1];
        if (final >= 'A' && final <= 'E') {
            addKey(functionKey(final - 'A' + 1, altMods), out, shiftFlagsFrom(altMods));
        }
        return i + 2;
    }
    if (!ss3 && s[i] == 'M') {  // X10 mouse report: CSI M then three bytes
        if (i + 3 >= s.size()) return 0;
        legacyMouse(static_cast<unsigned char>(s[i + 1]) - 32,
                    static_cast<unsigned char>(s[i + 2]) - 32,
                    static_cast<unsigned char>(s[i + 3]) - 32, out);
        return i + 4;
    }

    size_t paramsStart = i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3F) ++i;
    if (i - paramsStart > MAX_PARAMETER_BYTES) {
        // No key or report is this long: the junk is dropped, up to its end, instead of held.
        if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
        if (i >= s.size()) skipping_ = true;
        return i;
    }
    if (i >= s.size()) return 0;
    const char final = s[i];
    if (final < 0x40 || final > 0x7E) {
        // Broken sequence: drop what was read, the interrupting byte is decoded on its own.
        return i;
    }
    const std::string_view params = s.substr(paramsStart, i - paramsStart);
    const size_t used = i + 1;

    if (ss3) {
        std::vector<int> values = numbers(params);
        int mods = modifiersFrom(values.back()) | altMods;
        uint16_t key = letterKey(final, mods);
        addKey(key != 0 ? key : keypadKey(final), out, shiftFlagsFrom(mods));
        return used;
    }
    if (!params.empty() && params[0] == '<') {
        if (final == 'M' || final == 'm') {
            std::vector<int> values = numbers(params.substr(1));
            if (values.size() >= 3) mouse(values[0], values[1], values[2], final == 'm', out);
        }
        return used;
    }
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) {
        return used;  // private replies (CSI ? ... , CSI > ...) are not keys
    }
    std::vector<int> values = numbers(params);
    int mods = (values.size() >= 2 ? modifiersFrom(values[1]) : 0) | altMods;
    // Shift+Tab arrives as its own sequence, without a modifier parameter.
    if (final == 'Z') mods |= MOD_SHIFT;
    addKey(final == '~' ? tildeKey(values[0], mods) : letterKey(final, mods), out,
           shiftFlagsFrom(mods));
    return used;
}

size_t InputDecoder::decodeUtf8(bool forced, std::vector<InputEvent>& out) {
    const auto lead = static_cast<unsigned char>(held_[0]);
    size_t length = utf8Length(lead);
    bool valid = length != 0;
    if (valid && held_.size() < length) {
        for (size_t k = 1; k < held_.size(); ++k) {
            if ((static_cast<unsigned char>(held_[k]) & 0xC0) != 0x80) valid = false;
        }
        if (valid && !forced) return 0;
        valid = false;
    }
    for (size_t k = 1; valid && k < length; ++k) {
        if ((static_cast<unsigned char>(held_[k]) & 0xC0) != 0x80) valid = false;
    }
    if (!valid) {
        // Not UTF-8: a terminal that sets the eighth bit for Alt (meta).
        addKey(keyForAlt(static_cast<char>(lead & 0x7F)), out, SHIFT_FLAG_ALT);
        return 1;
    }
    int code = cp437FromCodePoint(decodeUtf8At(held_, length));
    if (code > 0) addKey(static_cast<uint16_t>(code), out);  // scan 0, as typed with Alt+numpad
    return length;
}

// SGR report: code bits 0-1 button (3 none), 32 motion, 64 wheel, 128 extra buttons; x, y from 1.
void InputDecoder::mouse(int code, int x, int y, bool release, std::vector<InputEvent>& out) {
    static constexpr uint16_t BUTTON_BITS[4] = {MOUSE_LEFT, MOUSE_MIDDLE, MOUSE_RIGHT, 0};
    const int low = code & 3;
    if (code & (64 | 128)) {
        // Wheel and extra buttons: the driver has no such buttons; the position still counts.
    } else if (code & 32) {
        // Motion says which button is held: it mends a release that never arrived.
        if (low == 3) {
            buttons_ = 0;
        } else {
            buttons_ |= BUTTON_BITS[low];
        }
    } else if (release) {
        buttons_ = low == 3 ? 0 : static_cast<uint16_t>(buttons_ & ~BUTTON_BITS[low]);
    } else {
        buttons_ |= BUTTON_BITS[low];
    }
    InputEvent event;
    event.kind = InputEvent::Kind::MOUSE;
    event.mouse = MouseReport{std::max(x, 1) - 1, std::max(y, 1) - 1, buttons_};
    out.push_back(event);
}

// X10 report: a release does not say which button, so it releases all.
void InputDecoder::legacyMouse(int code, int x, int y, std::vector<InputEvent>& out) {
    bool release = (code & 3) == 3 && !(code & (32 | 64));
    mouse(code, x, y, release, out);
}

}  // namespace platform::terminal
