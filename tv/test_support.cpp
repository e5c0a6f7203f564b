/*
 * Runs the framework for tests without a real screen: a Bench joins a scripted headless frontend,
 * a machine and an application, runs a view modally on the desktop, and turns video memory into
 * text that is compared with stored files. The machine is created before the application and
 * destroyed after it. A script that runs out ends the modal loop by an exception.
 */
#include "tv/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tvtest {

namespace {
platform::HostScreen hostScreen(int columns, int rows, bool colour) {
    platform::HostScreen screen;
    screen.columns = columns;
    screen.rows = rows;
    screen.colour = colour;
    return screen;
}
}  // namespace

Bench::Bench(int columns, int rows, bool colour, int mode)
    : Bench(std::make_unique<platform::HeadlessFrontend>(hostScreen(columns, rows, colour)), mode) {
}

Bench::Bench(std::unique_ptr<platform::HeadlessFrontend> fe, int mode) {
    // Taken before the move, since the machine holds the frontend afterwards; the pointer is good
    // only while the machine lives.
    frontend = fe.get();
    machine = std::make_unique<platform::Machine>(std::move(fe));
    // Set before the application is built, so that it starts in this mode; 0 keeps the mode the
    // machine chose.
    if (mode > 0) machine->video().setMode(mode);
    app = std::make_unique<TApplication>();
}

Bench::~Bench() {
    app.reset();
    machine.reset();
}

uint16_t Bench::run(TView* p) {
    uint16_t result = TProgram::deskTop->execView(p);
    // execView has removed a view that came without an owner but has not deleted it, so that is
    // done here.
    TObject::destroy(p);
    return result;
}

bool Bench::runUntilIdle(TView* p, uint16_t* ended) {
    try {
        uint16_t result = TProgram::deskTop->execView(p);
        if (ended != nullptr) *ended = result;
        TObject::destroy(p);
        return false;
    } catch (const platform::ScriptEnded&) {
        // The exception left execView before it could remove p, so p is still inserted and must
        // not be destroyed here. The flush brings its last drawing into video memory.
        flush();
        return true;
    }
}

std::string Bench::row(int y) const { return frontend->screenRow(y); }
uint8_t Bench::attr(int x, int y) const { return frontend->attrAt(x, y); }

std::string Bench::snapshot(const TRect& area) const {
    std::ostringstream out;
    const platform::Video& video = machine->video();
    for (int y = area.a.y; y < area.b.y; ++y) {
        for (int x = area.a.x; x < area.b.x; ++x) out << platform::cp437ToUtf8(video.charAt(x, y));
        out << '\n';
    }
    out << '\n';
    for (int y = area.a.y; y < area.b.y; ++y) {
        for (int x = area.a.x; x < area.b.x; ++x) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", video.attrAt(x, y));
            out << hex;
        }
        out << '\n';
    }
    return out.str();
}

std::string Bench::snapshot() const {
    return snapshot(TRect(0, 0, machine->video().columns(), machine->video().rows()));
}

void expectGolden(const std::string& name, const std::string& text) {
    // The source tree from the environment when the test runner gives it, else as configured.
    const char* root = std::getenv("ZUN_SOURCE_DIR");
    std::string dir = root != nullptr ? std::string(root) + "/tv/testdata" : TV_TESTDATA_DIR;
    std::string path = dir + "/" + name + ".txt";
    const char* update = std::getenv("ZUN_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_TRUE(in.good()) << "missing golden screen " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), text) << "screen differs from " << path;
}

TDialog* makeSampleDialog(SampleControls* controls) {
    SampleControls local;
    SampleControls& c = controls != nullptr ? *controls : local;
    auto* d = new TDialog(TRect(0, 0, 36, 12), "Sample");
    d->options |= ofCentered;
    d->insert(new TStaticText(TRect(2, 1, 34, 2),
                              "\x03"
                              "Every control"));
    d->insert(c.name = new TInputLine(TRect(3, 2, 13, 3), 9));
    d->insert(c.nameLabel = new TLabel(TRect(13, 2, 22, 3), "~N~ame", c.name));
    c.options =
        new TCheckBoxes(TRect(3, 4, 17, 6), new TSItem("~B~old", new TSItem("~I~talic", nullptr)));
    d->insert(new TLabel(TRect(2, 3, 16, 4), "~O~ptions", c.options));
    d->insert(c.options);
    c.mode = new TRadioButtons(TRect(19, 4, 33, 7), {"~F~ast", "~S~afe", "~E~xact"});
    d->insert(new TLabel(TRect(18, 3, 33, 4), "~M~ode", c.mode));
    d->insert(c.mode);
    d->insert(c.ok = new TButton(TRect(6, 8, 16, 10), "O~K~", cmOK, bfDefault));
    d->insert(c.cancel = new TButton(TRect(19, 8, 29, 10), "Cancel", cmCancel, bfNormal));
    // Inserting a selectable view makes it current, so the last button holds the selection by now.
    // One step forward wraps round to the first selectable view.
    d->selectNext(false);
    return d;
}

}  // namespace tvtest
