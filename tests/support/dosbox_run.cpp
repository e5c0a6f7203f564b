#include "tests/support/dosbox_run.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/tmux_session.h"

namespace zun::dosbox {
namespace {

namespace fs = std::filesystem;
using zun::tmux::shellQuoted;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool available() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

Run runAutoexec(const std::string& lines, int deadlineSeconds) {
    std::string home = (fs::temp_directory_path() / "zun-dosbox-XXXXXX").string();
    if (!mkdtemp(home.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path conf = fs::path(home) / "dosbox.conf";
    {
        std::ofstream out(conf);
        // As fast as the host allows, no sound device, no window of its own.
        out << "[sdl]\nfullscreen=false\noutput=surface\n"
               "[dosbox]\nmemsize=16\n"
               "[cpu]\ncore=normal\ncycles=max\n"
               "[mixer]\nnosound=true\n"
               "[speaker]\npcspeaker=false\ntandy=off\n"
               "[autoexec]\n"
            << lines << "\nexit\n";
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

}  // namespace zun::dosbox
