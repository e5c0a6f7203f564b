// Test bench for the framework: a headless machine, an application on it, golden screens, and a
// sample dialog with one control of every kind over a packed record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless.h"
#include "platform/machine.h"
#include "tv/tv.h"

namespace tvtest {

struct Bench {
    // columns x rows host screen; colour false gives mode 7; mode > 0 forces a video mode.
    explicit Bench(int columns = 42, int rows = 16, bool colour = true, int mode = 0);
    // Over a frontend of the test's own (one that records what it is shown, say).
    explicit Bench(std::unique_ptr<platform::HeadlessFrontend> frontend, int mode = 0);
    ~Bench();
    platform::HeadlessFrontend& script() { return *frontend; }
    // Runs p modally on the desktop (destroying it afterwards) and returns its command.
    uint16_t run(TView* p);
    // Runs p modally until the script is used up; p stays on the screen for inspection.
    // Returns false if it ended (with *ended set to its command) before the script ran out.
    bool runUntilIdle(TView* p, uint16_t* ended = nullptr);
    // Flushes the screen buffer into the video memory.
    void flush() { app->flushScreen(); }
    // Characters (UTF-8) then attributes (two hex digits a cell), one line a row, of area.
    std::string snapshot(const TRect& area) const;
    std::string snapshot() const;
    std::string row(int y) const;  // characters of one row
    uint8_t attr(int x, int y) const;

    platform::HeadlessFrontend* frontend;
    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<TApplication> app;
};

// Compares text with tv/testdata/<name>.txt; ZUN_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const std::string& name, const std::string& text);

#pragma pack(push, 1)
struct SampleRecord {
    char name[9];
    uint16_t options;  // check boxes "~B~old" bit 0, "~I~talic" bit 1
    uint16_t mode;     // radio buttons "~F~ast", "~S~afe", "~E~xact"
};
#pragma pack(pop)
static_assert(sizeof(SampleRecord) == 13);

// 36 x 12, centred: static text, input line and label, check boxes and radio buttons with
// labels, OK (default) and Cancel. Pointers to the controls are set when given.
struct SampleControls {
    TInputLine* name = nullptr;
    TLabel* nameLabel = nullptr;
    TCheckBoxes* options = nullptr;
    TRadioButtons* mode = nullptr;
    TButton* ok = nullptr;
    TButton* cancel = nullptr;
};
TDialog* makeSampleDialog(SampleControls* controls = nullptr);

}  // namespace tvtest
