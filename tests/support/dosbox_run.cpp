#include "tests/support/dosbox_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/tmux_session.h"

namespace zun::dosbox {
namespace {

namespace fs = std::filesystem;
using zun::tmux::onPath;
using zun::tmux::shellQuoted;

// The [sdl] .. [speaker] sections of every run, then [autoexec] with the lines and exit. A window
// of the text screen's own size: no scaler, no aspect correction.
std::string configuration(const std::string& lines) {
    return "[sdl]\nfullscreen=false\noutput=surface\n"
           "[render]\nscaler=none\naspect=false\n"
           "[dosbox]\nmemsize=16\n"
           "[cpu]\ncore=normal\ncycles=max\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\n"
           "[autoexec]\n" +
           lines + "\nexit\n";
}

std::string makeHome() {
    std::string home = (fs::temp_directory_path() / "zun-dosbox-XXXXXX").string();
    if (!mkdtemp(home.data())) throw std::runtime_error("mkdtemp failed");
    return home;
}

}  // namespace

bool available() { return onPath("dosbox"); }

Run runAutoexec(const std::string& lines, int deadlineSeconds) {
    const std::string home = makeHome();
    const fs::path conf = fs::path(home) / "dosbox.conf";
    {
        // As fast as the host allows, no sound device, no window of its own.
        std::ofstream out(conf);
        out << configuration(lines);
    }
    const fs::path log = fs::path(home) / "dosbox.log";
    const std::string command = "cd " + shellQuoted(home) + " && HOME=" + shellQuoted(home) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                                std::to_string(deadlineSeconds) + " dosbox -conf " +
                                shellQuoted(conf.string()) + " >" + shellQuoted(log.string()) +
                                " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    Run run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.messages = slurp(log);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return run;
}

Run runBatch(const std::string& drive, const std::string& batch, int deadlineSeconds,
             const std::string& mountOptions) {
    return runAutoexec("mount c \"" + drive + "\" " + mountOptions + "\nc:\ncall " + batch,
                       deadlineSeconds);
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zun::dosbox

namespace zun::dosbox {

namespace {

using Clock = std::chrono::steady_clock;
// Generous: a loaded machine may take long to start a server or a program.
constexpr auto PATIENCE = std::chrono::seconds(60);

}  // namespace

Window::Window(const std::string& lines, int deadlineSeconds) {
    for (const char* tool : {"dosbox", "Xvfb", "xdotool", "import"}) {
        if (!onPath(tool)) {
            why_ =
                std::string("no ") + tool + " (Debian packages dosbox, xvfb, xdotool, imagemagick)";
            return;
        }
    }
    server_ = std::make_unique<zun::x::PrivateXServer>("1024x768x24");
    why_ = server_->why();
    if (!why_.empty()) return;
    display_ = server_->display();

    home_ = makeHome();
    const fs::path conf = fs::path(home_) / "dosbox.conf";
    {
        std::ofstream out(conf);
        out << configuration(lines);
    }
    const std::string command =
        "cd " + shellQuoted(home_) + " && HOME=" + shellQuoted(home_) + " DISPLAY=" + display_ +
        " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec timeout -k 5 " +
        std::to_string(deadlineSeconds) + " dosbox -conf " + shellQuoted(conf.string()) + " >" +
        shellQuoted(home_ + "/dosbox.log") + " 2>&1 </dev/null";
    // A display that took its first client may still refuse SDL's when other servers start
    // beside it ("Couldn't open X11 display"; SDL is held to X11, which it would otherwise leave
    // for a text-mode driver without a window): DOSBox is started again then, a few times. Its
    // autoexec runs only once its window is open, so nothing of the run has happened yet.
    for (int attempt = 0; attempt < 5 && window_.empty(); ++attempt) {
        status_ = -1;
        dosbox_ = ::fork();
        if (dosbox_ == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = Clock::now() + PATIENCE;
        while (window_.empty()) {
            std::string id = run("xdotool search --onlyvisible --name DOSBox 2>/dev/null");
            if (const size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
            if (!id.empty()) {
                window_ = id;
                break;
            }
            if (::waitpid(dosbox_, &status_, WNOHANG) == dosbox_) {
                dosbox_ = -1;
                break;
            }
            if (Clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (window_.empty() && dosbox_ > 0) break;  // running, but no window in all that time
        if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (window_.empty()) failure_ = "the DOSBox window did not appear: " + messages();
}

Window::~Window() {
    if (dosbox_ > 0) {
        ::kill(dosbox_, SIGTERM);
        ::waitpid(dosbox_, nullptr, 0);
    }
    if (!home_.empty()) {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
}

std::string Window::run(const std::string& command) const {
    return zun::tmux::runShell("DISPLAY=" + display_ + " " + command);
}

void Window::key(const std::string& name) {
    // Through the focus: SDL takes the server's own key events.
    run("xdotool windowfocus --sync " + window_ + " key " + shellQuoted(name) + " 2>/dev/null");
}

int Window::wait() {
    if (dosbox_ > 0) {
        int raw = 0;
        ::waitpid(dosbox_, &raw, 0);
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        dosbox_ = -1;
    }
    return status_;
}

std::string Window::messages() const { return slurp(fs::path(home_) / "dosbox.log"); }

}  // namespace zun::dosbox
