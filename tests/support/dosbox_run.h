// Running DOS programs in DOSBox, headless: a folder mounted as drive C:, one batch file run in
// it, and DOSBox ended by the batch or, should it hang, by `timeout`.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/x_server.h"

namespace zun::dosbox {

// A file's bytes (what a run left on its drive); empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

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

// DOSBox in a window on a private X server (Xvfb), for a test that types to it with xdotool and
// reads its screen with ImageMagick's import: its [autoexec] lines, then exit, as runAutoexec
// runs them. One server at a time (ctest's lock x_server).
class Window {
  public:
    // Starts the server, then DOSBox, and waits for its window; why() says what failed.
    explicit Window(const std::string& lines, int deadlineSeconds = 300);
    ~Window();  // ends DOSBox and the server, whichever still runs
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // What is missing for a window at all (no tool, no X server): a reason to skip; empty when
    // the server runs.
    const std::string& why() const { return why_; }
    // Empty once the window is up; else why DOSBox showed none (a failure).
    const std::string& failure() const { return failure_; }
    // Types one key into the window (an xdotool key name: "Return", "space", "a").
    void key(const std::string& name);
    // The window's pixels as the server holds them.
    using Picture = zun::x::Picture;
    Picture picture() { return zun::x::pictureOf(display_, window_); }
    // Waits for DOSBox to end: its exit status, 124 when its deadline ended it.
    int wait();
    // What DOSBox printed on the host, once it has ended.
    std::string messages() const;

  private:
    std::string run(const std::string& command) const;
    std::string home_;
    std::string display_;
    std::string window_;
    std::unique_ptr<zun::x::PrivateXServer> server_;  // ended after DOSBox
    pid_t dosbox_ = -1;
    int status_ = -1;
    std::string why_;
    std::string failure_;
};

}  // namespace zun::dosbox
