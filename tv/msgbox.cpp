/*
 * Builds a modal dialog from a text and a word of option flags, runs it and returns the command
 * that ended it. messageBox only works out a centred rectangle; messageBoxRect inserts the text
 * and the buttons, has the application check the dialog, runs it and destroys it. Without an
 * application or a desktop nothing is built and the answer is cmCancel.
 */
#include "tv/msgbox.h"

#include <string>

#include "tv/app.h"
#include "tv/controls.h"
#include "tv/dialogs.h"

namespace {
constexpr int BOX_WIDTH = 40;
constexpr int BOX_HEIGHT = 9;
constexpr int BUTTON_WIDTH = 10;
constexpr int BUTTON_GAP = 2;

const char* titleOf(uint16_t options) {
    switch (options & 0x03) {
        case mfError:
            return "Error";
        case mfInformation:
            return "Information";
        case mfConfirmation:
            return "Confirm";
        default:
            return "Warning";
    }
}

struct ButtonKind {
    uint16_t flag;
    const char* title;
    uint16_t command;
};
// The order here is the order on screen and decides which button is the default.
constexpr ButtonKind BUTTONS[] = {
    {mfYesButton, "~Y~es", cmYes},
    {mfNoButton, "~N~o", cmNo},
    {mfOKButton, "O~K~", cmOK},
    {mfCancelButton, "Cancel", cmCancel},
};
}  // namespace

uint16_t messageBoxRect(const TRect& r, std::string_view text, uint16_t options) {
    TProgram* app = TProgram::application;
    if (app == nullptr || TProgram::deskTop == nullptr) return cmCancel;
    auto* dialog = new TDialog(r, titleOf(options));
    int w = r.width(), h = r.height();
    // From column 3 up to the last two columns (the frame's and the one inside it).
    dialog->insert(new TStaticText(TRect(3, 2, w - 2, h - 3), text));

    int count = 0;
    for (const ButtonKind& b : BUTTONS) count += (options & b.flag) != 0;
    // Three buttons take 3 * 10 + 2 * 2 = 34 columns, so in a box 40 wide the first starts at
    // column 3.
    int total = count * BUTTON_WIDTH + (count > 0 ? (count - 1) * BUTTON_GAP : 0);
    int x = (w - total) / 2;
    bool first = true;
    for (const ButtonKind& b : BUTTONS) {
        if (!(options & b.flag)) continue;
        // The first button is the default one, so Enter gives its answer.
        dialog->insert(new TButton(TRect(x, h - 3, x + BUTTON_WIDTH, h - 1), b.title, b.command,
                                   first ? bfDefault : bfNormal));
        first = false;
        x += BUTTON_WIDTH + BUTTON_GAP;
    }
    dialog->selectNext(false);
    // A null result means the dialog was refused; there is then nothing to run or destroy.
    TView* p = app->validView(dialog);
    if (p == nullptr) return cmCancel;
    uint16_t result = app->execView(p);
    TObject::destroy(p);
    return result;
}

uint16_t messageBox(std::string_view text, uint16_t options) {
    TRect r(0, 0, BOX_WIDTH, BOX_HEIGHT);
    if (TProgram::deskTop != nullptr) {
        TPoint d = TProgram::deskTop->size;
        r.move((d.x - BOX_WIDTH) / 2, (d.y - BOX_HEIGHT) / 2);
    }
    return messageBoxRect(r, text, options);
}
