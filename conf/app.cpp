#include "conf/app.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conf/main_dialog.h"
#include "platform/disk_image.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "tv/menus.h"

namespace conf {

TParamApp::TParamApp()
    : TProgInit(&TParamApp::initStatusLine, &TParamApp::initMenuBar, &TProgram::initDeskTop) {}

TMenuBar* TParamApp::initMenuBar(TRect r) {
    r.b.y = r.a.y + 1;
    // Both items quit, but no event ever reaches the bar: the main dialog runs modally from the
    // start and takes every key and click.
    return new TMenuBar(r, *new TSubMenu(BANNER, kbNoKey) +
                               *new TMenuItem("Blank~1~", cmQuit, kbNoKey, 0) +
                               *new TMenuItem("Blank~2~", cmQuit, kbNoKey, 0));
}

TStatusLine* TParamApp::initStatusLine(TRect r) {
    r.a.y = r.b.y - 1;
    // Key 0 and command 0: Esc and Tab act through the dialogs; a click on a hint does nothing.
    return new TStatusLine(r, *new TStatusDef(0, 0xFFFF) +
                                  *new TStatusItem("~ESC~ Exit without saving", kbNoKey, 0) +
                                  *new TStatusItem("~TAB~ Switch items", kbNoKey, 0));
}

const TPalette& paramAppColorPalette() {
    static const TPalette palette{
        0x01,                                                  // 1 desktop
        0x70, 0x78, 0x7E, 0x50, 0x58, 0x54,                    // 2-7 menus
        0x17, 0x2F, 0x1A, 0x31, 0x31, 0x1E, 0x71, 0x00,        // 8-15 blue window
        0x37, 0x3F, 0x3A, 0x13, 0x13, 0x3E, 0x51, 0x00,        // 16-23 cyan window
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x7F, 0x00,        // 24-31 grey window
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x70, 0x7F, 0x7E,  // 32-40 dialog
        0x50, 0x5B, 0x5F, 0x78, 0x5E, 0x70,                    // 41-46 button
        0x30, 0x3F, 0x3E,                                      // 47-49 cluster
        0x3F, 0x5F, 0x1A, 0x50, 0x72,                          // 50-54 input line, history
        0x31, 0x31, 0x30, 0x5F, 0x3E, 0x31, 0x13,              // 55-61 history window, lists
        0x00, 0x00,                                            // 62-63 reserved
    };
    return palette;
}

TPalette TParamApp::getPalette() const {
    TPalette framework = TApplication::getPalette();
    if (appPalette != apColor) return framework;
    // Entries past our 63, should the framework have any, keep its values.
    const TPalette& ours = paramAppColorPalette();
    std::vector<uint8_t> entries;
    for (int i = 1; i <= std::max(framework.size(), ours.size()); ++i)
        entries.push_back(i <= ours.size() ? ours[i] : framework[i]);
    return TPalette(std::move(entries));
}

void TParamApp::run() { executeDialog(new TMainDialog, nullptr); }

void TParamApp::getEvent(TEvent& event) {
    TApplication::getEvent(event);
    if (event.what == evKeyDown && event.keyDown.keyCode == platform::KEY_CTRL_C) {
        event.keyDown.keyCode = kbEsc;
    }
}

void TParamApp::idle() {
    TApplication::idle();
    platform::Machine& machine = platform::machine();
    const std::string_view why = machine.inputEnd();
    if (why.empty()) return;
    if (!inputEndTold_) {
        machine.printError("dvconf: " + std::string(why) + ": leaving without saving\n");
        inputEndTold_ = true;
    }
    TEvent esc;
    esc.what = evKeyDown;
    esc.keyDown.keyCode = kbEsc;
    putEvent(esc);
}

int runParamEditor(platform::Machine& machine) {
    savedDriverFile().clear();
    {
        TParamApp app;
        app.run();
    }
    if (!savedDriverFile().empty()) {
        machine.print("dvconf: saved " + platform::hostPlace(savedDriverFile()) + "\n");
    }
    return 0;
}

}  // namespace conf
