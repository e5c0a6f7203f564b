// Running DOS programs in DOSBox, headless: a folder mounted as drive C:, one batch file run in
// it, and DOSBox ended by the batch or, should it hang, by `timeout`.
#pragma once
#include <string>

namespace zun::dosbox {

// True when a dosbox binary is on the PATH.
bool available();

struct Run {
    int status = -1;       // DOSBox's own exit status; 124 when the deadline ended it
    std::string messages;  // what DOSBox printed on the host (its log), for a failure's message
};

// Runs `batch` (a file in `drive`, 8.3 name) from C:\ with `drive` mounted as C:, with the
// video and sound of SDL's dummy drivers, and waits for DOSBox to end: the batch's end ends it.
// DOSBox's own settings go to a temporary home, removed again. `mountOptions` go on the mount
// line (-freesize 1: the drive tells DOS that 1 MB is free).
Run runBatch(const std::string& drive, const std::string& batch, int deadlineSeconds = 300,
             const std::string& mountOptions = "");

// Runs the [autoexec] lines given (DOSBox's own commands: mount, imgmount, then DOS ones), then
// ends DOSBox; otherwise as runBatch.
Run runAutoexec(const std::string& lines, int deadlineSeconds = 300);

}  // namespace zun::dosbox
