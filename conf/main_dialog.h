// The "Main Parameters" dialog, the one way DVCONF runs a dialog, and its message boxes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tv/dialogs.h"
#include "tv/msgbox.h"

namespace conf {

// Commands of the main dialog's buttons ("~Q~uit" carries the framework's cmOK).
constexpr uint16_t cmHardware = 100;
constexpr uint16_t cmDetect = 101;
constexpr uint16_t cmSave = 103;
constexpr uint16_t cmOther = 104;

// Message box kinds: an error with OK, and a question with Yes, No and Cancel.
constexpr uint16_t ERROR_BOX = mfError | mfOKButton;
constexpr uint16_t QUESTION_BOX = mfInformation | mfYesNoCancel;
static_assert(ERROR_BOX == 0x0401 && QUESTION_BOX == 0x0B02);

class TMainDialog : public TDialog {
  public:
    // Builds the dialog and loads the driver parameters; a failed load is reported at once, over
    // the empty desktop, and the editor goes on with what it holds.
    TMainDialog();
    // The framework's dialog handling first, then the four commands of the buttons.
    void handleEvent(TEvent& event) override;
    // Closing by OK or Cancel with unsaved changes asks "Quit without saving?"; only Yes allows.
    // Once the host input has ended it allows without asking: no one is left to answer.
    bool valid(uint16_t command) override;

    // 1 when the parameters may differ from the driver file.
    uint16_t modified = 0;

  private:
    void save();
};

// Runs view (a new dialog, owned from here on) modally on the desktop over data (may be null):
// copies data in, runs, copies the controls back unless cancelled, destroys the dialog. Returns
// the command that ended it, or cmCancel when the application refused to run it.
uint16_t executeDialog(TView* view, void* data);

// The host file that the last successful Save wrote, empty before one.
std::string& savedDriverFile();

// An error box ("Error", OK) with text centred.
void showError(std::string_view text);
// A question box ("Information", Yes, No, Cancel); true only for Yes.
bool askYes(std::string_view text);

}  // namespace conf
