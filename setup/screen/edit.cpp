// The one-line editor: edits a box item's text in place, insert or hexadecimal overwrite.
#include <algorithm>
#include <cstring>

#include "setup/screen/input.h"
#include "setup/screen/kit_pc.h"

namespace setup {

namespace {

constexpr int LONGEST = static_cast<int>(sizeof editSaved) - 1;

bool isHexDigit(unsigned char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// Removes text[at], the rest of the text moving one place left.
void removeAt(char* text, int at) {
    std::memmove(text + at, text + at + 1, std::strlen(text + at));
}

}  // namespace

void editLineDraw(const Box& box, int cursor) {
    const int row = box.top + box.current + 1;
    fillSpaces(box.left + 1, row, box.right - 1, box.highlightAttr);
    setCursorPos(box.left + 2 + cursor, row);
    putText(box.left + 2, row, box.items[box.current], box.highlightAttr);
}

int editLine(Box& box, int item, int maxLen, int freeText) {
    // editSaved holds the text for Esc: a longer limit would overrun it.
    maxLen = std::clamp(maxLen, 0, LONGEST);
    char* text = box.items[item];
    setCursorType(CURSOR_NORMAL);
    text[maxLen] = '\0';
    std::memcpy(editSaved, text, std::strlen(text) + 1);

    int p = 0;
    bool untouched = true;
    for (;;) {
        editLineDraw(box, p);
        const uint16_t key = waitKey();
        const auto ch = static_cast<unsigned char>(key & 0xFF);
        if (ch == 0x0D) {
            setCursorType(CURSOR_NONE);
            return 0;
        }
        if (ch == 0) {
            switch (key) {
                case KEY_LEFT:
                    if (p > 0) --p;
                    break;
                case KEY_RIGHT:
                    if (p < maxLen && text[p] != '\0') ++p;
                    break;
                case KEY_DEL:
                    if (freeText == 1 && text[p] != '\0') removeAt(text, p);
                    break;
                case KEY_HOME:
                    p = 0;
                    break;
                case KEY_END:
                    p = static_cast<int>(std::strlen(text));
                    break;
                default:
                    break;
            }
            untouched = false;
            continue;
        }
        if (untouched) {
            text[p] = '\0';  // the first character typed replaces the offered text
            untouched = false;
        }
        if (ch >= 0x20 && ch <= 0x7E) {
            if (freeText == 1) {
                // Open a gap at p; index maxLen stays the NUL, a full text loses its last
                // character.
                if (p < maxLen - 1) std::memmove(text + p + 1, text + p, maxLen - 1 - p);
            } else if (!isHexDigit(ch)) {
                tone(220, 50);
                continue;
            }
            if (p < maxLen) {
                if (text[p] == '\0') text[p + 1] = '\0';
                text[p] = static_cast<char>(ch);
                ++p;
            } else {
                pendingKey = ch;
                tone(880, 10);
            }
        } else if (ch == 0x1B) {
            std::memcpy(text, editSaved, std::strlen(editSaved) + 1);
            setCursorType(CURSOR_NONE);
            return -1;
        } else if (ch == 0x08) {
            if (freeText == 1 && p > 0) removeAt(text, --p);
        }
    }
}

}  // namespace setup
