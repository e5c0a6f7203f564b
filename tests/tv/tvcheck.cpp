// A small dialog on the host terminal: a text line, a check box, OK and Cancel. When it ends it
// prints the command and the text, after the screen is given back.
#include <string>

#include "platform/machine.h"
#include "tv/tv.h"

namespace {

#pragma pack(push, 1)
struct CheckRecord {
    char text[11];
    uint16_t mark;
};
#pragma pack(pop)
static_assert(sizeof(CheckRecord) == 13);

int body(platform::Machine& machine) {
    CheckRecord rec{"hello", 1};
    uint16_t result = cmCancel;
    {
        TApplication app;
        auto* d = new TDialog(TRect(0, 0, 40, 10), "Check");
        d->options |= ofCentered;
        auto* line = new TInputLine(TRect(3, 2, 20, 3), sizeof rec.text);
        d->insert(line);
        d->insert(new TLabel(TRect(20, 2, 37, 3), "~T~ext", line));
        d->insert(new TCheckBoxes(TRect(3, 4, 20, 5), {"~M~ark"}));
        d->insert(new TButton(TRect(8, 6, 18, 8), "O~K~", cmOK, bfDefault));
        d->insert(new TButton(TRect(21, 6, 31, 8), "Cancel", cmCancel, bfNormal));
        d->selectNext(false);
        if (TView* p = app.validView(d)) {
            p->setData(&rec);
            result = TProgram::deskTop->execView(p);
            if (result != cmCancel) p->getData(&rec);
            TObject::destroy(p);
        }
    }
    machine.print("ENDED " + std::to_string(result) + " " + rec.text + " " +
                  std::to_string(rec.mark) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return platform::runProgram({"tvcheck", "tvcheck: a test program\n", body}, argc, argv);
}
