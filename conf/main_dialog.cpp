/*
 * Runs the main menu dialog and supplies the helpers that the parameter dialogs share. The
 * constructor loads the driver parameters, handleEvent passes button commands to the edit
 * functions or to save, and valid guards the way out. The modified flag links them: the editors
 * set it, a successful save clears it, and valid asks before closing while it is set.
 */
#include "conf/main_dialog.h"

#include <string>

#include "conf/detect.h"
#include "conf/hardware.h"
#include "conf/other.h"
#include "conf/params.h"
#include "platform/machine.h"
#include "tv/app.h"
#include "tv/controls.h"

namespace conf {

namespace {

// Character 3 makes the message box centre the line.
std::string centred(std::string_view text) {
    // The escape stands in a literal of its own because a hex escape swallows the hex digits after
    // it: "\x03Can't" would be read as \x03Ca.
    std::string line = "\x03";
    line += text;
    return line;
}

}  // namespace

std::string& savedDriverFile() {
    static std::string file;
    return file;
}

void showError(std::string_view text) { messageBox(centred(text), ERROR_BOX); }

// No and Cancel both count as a refusal.
bool askYes(std::string_view text) { return messageBox(centred(text), QUESTION_BOX) == cmYes; }

uint16_t executeDialog(TView* view, void* data) {
    TView* p = TProgram::application->validView(view);
    // Callers then treat a refused dialog like a cancelled one and leave driverParams alone.
    if (!p) return cmCancel;
    if (data) p->setData(data);
    uint16_t command = TProgram::deskTop->execView(p);
    // Must come before destroy, since the edited values live in the controls until they are copied
    // out.
    if (command != cmCancel && data) p->getData(data);
    TObject::destroy(p);
    return command;
}

TMainDialog::TMainDialog() : TDialog(TRect(0, 1, 50, 18), "Main Parameters") {
    options |= ofCentered;
    insert(new TButton(TRect(5, 3, 45, 5), "~H~ardware Configuration", cmHardware, bfDefault));
    insert(new TButton(TRect(5, 5, 45, 7), "~D~etect Parameters", cmDetect, bfNormal));
    insert(new TButton(TRect(5, 7, 45, 9), "~O~ther parameters", cmOther, bfNormal));
    insert(new TButton(TRect(5, 9, 45, 11), "~S~ave", cmSave, bfNormal));
    // cmOK ends the modal dialog through the framework, so handleEvent has no case for it and
    // valid decides whether it may close.
    insert(new TButton(TRect(5, 11, 45, 13), "~Q~uit", cmOK, bfNormal));
    selectNext(false);
    if (loadParams() != 0) showError("Can't read from ZUN01.SYS");
    modified = 0;
}

void TMainDialog::handleEvent(TEvent& event) {
    // The base class clears the events it uses up, so the test below sees only what is left.
    TDialog::handleEvent(event);
    if (event.what != evCommand) return;
    switch (event.message.command) {
        case cmHardware:
            editHardware(*this);
            break;
        case cmDetect:
            editDetect(*this);
            break;
        case cmOther:
            editOther(*this);
            break;
        case cmSave:
            save();
            break;
        default:
            // Leaves without clearEvent, so a command not handled here stays available to others.
            return;
    }
    clearEvent(event);
}

void TMainDialog::save() {
    if (!askYes("Do you wish to save current options?")) return;
    if (saveParams() != 0) {
        showError("Can't write to ZUN01.SYS");  // still modified: quitting will ask
        return;
    }
    // Reached only after a successful write.
    modified = 0;
    // The user is told which host file this was: DOS names do not say.
    std::string host;
    if (platform::machine().dos().resolve(DRIVER_FILE, &host) == platform::DOS_OK) {
        savedDriverFile() = host;
    }
}

bool TMainDialog::valid(uint16_t command) {
    // Other commands pass without a question, such as the framework's cmValid check before the
    // dialog is shown.
    if (command != cmOK && command != cmCancel) return true;
    if (modified == 0) return true;
    if (!platform::machine().inputEnd().empty()) return true;
    return askYes("Quit without saving?");
}

}  // namespace conf
