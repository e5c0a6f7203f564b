#include "tv/palette.h"

// Entries by role; the comment before each row names the first entry of the row.
const TPalette& colorAppPalette() {
    static const TPalette p{
        0x01,                                                  // 1 desktop
        0x70, 0x78, 0x7E, 0x50, 0x58, 0x54,                    // 2 menus
        0x17, 0x2F, 0x1A, 0x31, 0x31, 0x1E, 0x71, 0x00,        // 8 blue window
        0x37, 0x3F, 0x3A, 0x13, 0x13, 0x3E, 0x51, 0x00,        // 16 cyan window
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x7F, 0x00,        // 24 grey window
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x70, 0x7F, 0x7E,  // 32 dialog
        0x50, 0x5B, 0x5F, 0x78, 0x5E, 0x70,                    // 41 button
        0x30, 0x3F, 0x3E,                                      // 47 cluster
        0x3F, 0x5F, 0x1A, 0x50, 0x72,                          // 50 input line, history
        0x31, 0x31, 0x30, 0x5F, 0x3E, 0x31, 0x13,              // 55 history window, lists
        0x00, 0x00,                                            // 62 reserved
    };
    return p;
}

// The framework's palette for a colour adapter without colours (mode 2): grey dialogs as in
// colour, a reverse desktop, buttons normal with the default and the selected one bright,
// clusters bright when selected, input lines bright with the selection reversed.
const TPalette& blackWhiteAppPalette() {
    static const TPalette p{
        0x70,                                                  // 1 desktop
        0x70, 0x78, 0x7F, 0x07, 0x07, 0x0F,                    // 2 menus
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,        // 8 blue window
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,        // 16 cyan window
        0x70, 0x7F, 0x7F, 0x70, 0x07, 0x70, 0x07, 0x0F,        // 24 grey window
        0x70, 0x7F, 0x7F, 0x70, 0x07, 0x70, 0x70, 0x7F, 0x7F,  // 32 dialog
        0x07, 0x0F, 0x0F, 0x78, 0x0F, 0x78,                    // 41 button
        0x07, 0x0F, 0x0F,                                      // 47 cluster
        0x0F, 0x70, 0x0F, 0x07, 0x70,                          // 50 input line, history
        0x70, 0x70, 0x07, 0x70, 0x0F, 0x07, 0x07,              // 55 history window, lists
        0x08, 0x00,                                            // 62 reserved
    };
    return p;
}

// The framework's palette for an MDA (mode 7), where only normal 07, bright 0F and reverse 70
// look different: a reverse desktop under a normal menu bar and status line, reverse dialogs with
// normal buttons (the selected one bright, disabled ones reverse), bright hot keys; the focus is
// shown by the markers the views draw on such a screen.
const TPalette& monochromeAppPalette() {
    static const TPalette p{
        0x70,                                                  // 1 desktop
        0x07, 0x07, 0x0F, 0x70, 0x70, 0x70,                    // 2 menus
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x00,        // 8 blue window
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x00,        // 16 cyan window
        0x70, 0x70, 0x70, 0x07, 0x07, 0x70, 0x07, 0x00,        // 24 grey window
        0x70, 0x70, 0x70, 0x07, 0x07, 0x70, 0x70, 0x70, 0x0F,  // 32 dialog
        0x07, 0x07, 0x0F, 0x70, 0x0F, 0x70,                    // 41 button
        0x07, 0x0F, 0x0F,                                      // 47 cluster
        0x07, 0x70, 0x07, 0x07, 0x70,                          // 50 input line, history
        0x07, 0x07, 0x07, 0x70, 0x0F, 0x07, 0x07,              // 55 history window, lists
        0x70, 0x00,                                            // 62 reserved
    };
    return p;
}

namespace tvpal {

namespace {
TPalette range(int from, int count) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(from + i));
    return TPalette(std::move(v));
}
}  // namespace

const TPalette& dialog() {
    static const TPalette p = range(32, 32);
    return p;
}
const TPalette& blueWindow() {
    static const TPalette p = range(8, 8);
    return p;
}
const TPalette& cyanWindow() {
    static const TPalette p = range(16, 8);
    return p;
}
const TPalette& grayWindow() {
    static const TPalette p = range(24, 8);
    return p;
}
const TPalette& frame() {
    static const TPalette p{1, 1, 2, 2, 3};
    return p;
}
const TPalette& staticText() {
    static const TPalette p{6};
    return p;
}
const TPalette& label() {
    static const TPalette p{7, 8, 9, 9};
    return p;
}
const TPalette& button() {
    static const TPalette p{10, 11, 12, 13, 14, 14, 14, 15};
    return p;
}
const TPalette& cluster() {
    static const TPalette p{16, 17, 18, 18};
    return p;
}
const TPalette& inputLine() {
    static const TPalette p{19, 19, 20, 21};
    return p;
}
const TPalette& menuView() {
    static const TPalette p{2, 3, 4, 5, 6, 7};
    return p;
}
const TPalette& background() {
    static const TPalette p{1};
    return p;
}

}  // namespace tvpal
