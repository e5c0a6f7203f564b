// Terminal input to BIOS keys and mouse reports: xterm, Linux console and tmux byte sequences.
// Pure: the caller passes the bytes of each read and the time they arrived; bytes that may start a
// longer sequence (Esc, a CSI not yet finished, half a UTF-8 character) are held until the rest
// comes or their time is up.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::terminal {

// The pointer after one report: cell (0-based) and the buttons held (MOUSE_LEFT | ...).
struct MouseReport {
    int column = 0;
    int row = 0;
    uint16_t buttons = 0;
    bool operator==(const MouseReport&) const = default;
};

// Bits of the BIOS shift flags. A terminal does not say which Shift was held: it counts as the
// left.
constexpr uint8_t SHIFT_FLAG_LEFT_SHIFT = 0x02;
constexpr uint8_t SHIFT_FLAG_CTRL = 0x04;
constexpr uint8_t SHIFT_FLAG_ALT = 0x08;

struct InputEvent {
    enum class Kind { KEY, MOUSE } kind = Kind::KEY;
    uint16_t key = 0;  // BIOS code (KEY events)
    // The BIOS shift flags the sequence tells of (SHIFT_FLAG_... bits): the BIOS keeps Shift apart
    // from the code, so Shift+Left is Left with a shift flag. 0 where the bytes do not say.
    uint8_t shiftFlags = 0;
    MouseReport mouse;  // MOUSE events
    bool operator==(const InputEvent&) const = default;
};

class InputDecoder {
  public:
    // How long a held Esc waits for the rest of a sequence before it counts as the Esc key (or
    // the prefix as Alt): long enough for a sequence split between two reads, short for a person.
    static constexpr int ESC_TIMEOUT_MS = 30;

    // Decodes the bytes of one read; complete keys and mouse reports are appended to out.
    void feed(std::string_view bytes, uint64_t nowMs, std::vector<InputEvent>& out);
    // Milliseconds until held bytes must be resolved: -1 when nothing is held, 0 when due.
    int msUntilDue(uint64_t nowMs) const;
    // Resolves held bytes whose time is up: a lone Esc, Esc + character as Alt, an 8-bit meta byte.
    void expire(uint64_t nowMs, std::vector<InputEvent>& out);
    bool holding() const { return !held_.empty(); }
    // Buttons held according to the reports so far.
    uint16_t buttons() const { return buttons_; }

  private:
    // Each decodes from the start of held_ and returns the bytes it used: 0 when more are needed,
    // never 0 when forced (the held bytes' time is up).
    size_t decodeAt(bool forced, std::vector<InputEvent>& out);
    size_t decodeEscape(bool forced, std::vector<InputEvent>& out);
    size_t decodeSequence(size_t start, bool alt, std::vector<InputEvent>& out);
    size_t decodeUtf8(bool forced, std::vector<InputEvent>& out);
    void mouse(int code, int x, int y, bool release, std::vector<InputEvent>& out);
    void legacyMouse(int code, int x, int y, std::vector<InputEvent>& out);

    std::string held_;
    bool skipping_ = false;  // inside an overlong control sequence, dropped to its end
    uint64_t lastByteMs_ = 0;
    uint16_t buttons_ = 0;
};

// BIOS code of a single control byte or printable ASCII character; 0 for none.
uint16_t keyForByte(uint8_t byte);

}  // namespace platform::terminal
