// screenshot [--font FILE] PROGRAM SCRIPT [DIRECTORY]: runs dvsetup or dvconf in this process on
// the headless frontend, plays SCRIPT to it (see script.h) and writes each shot as a PNG file in
// DIRECTORY (default the working directory), drawn as a VGA shows the text screen. Drives come
// from ZUN_DRIVE_A..Z and the working directory as for the programs themselves.
// Status 0 when the whole script was played; 1 when the program ended or waited for input before
// it was; 2 on a usage, font, script or file error.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "conf/app.h"
#include "platform/machine.h"
#include "platform/render/console_font.h"
#include "platform/render/text_image.h"
#include "setup/install.h"
#include "tools/screenshot/png_file.h"
#include "tools/screenshot/shot_frontend.h"

#ifndef ZUN_CONSOLE_FONT
#define ZUN_CONSOLE_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace {

struct WriteFailed {
    std::string message;
};

int usage() {
    std::fprintf(stderr, "usage: screenshot [--font FILE] dvsetup|dvconf SCRIPT [DIRECTORY]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fontPath = ZUN_CONSOLE_FONT;
    int at = 1;
    if (at + 1 < argc && std::string_view(argv[at]) == "--font") {
        fontPath = argv[at + 1];
        at += 2;
    }
    if (argc - at < 2 || argc - at > 3) return usage();
    const std::string program = argv[at], scriptPath = argv[at + 1];
    const std::string directory = argc - at == 3 ? argv[at + 2] : ".";
    int (*body)(platform::Machine&) = program == "dvsetup"  ? setup::runSetup
                                      : program == "dvconf" ? conf::runParamEditor
                                                            : nullptr;
    if (body == nullptr) return usage();

    std::string error;
    const std::optional<platform::TextFont> font = platform::loadConsoleFont(fontPath, &error);
    if (!font) {
        std::fprintf(stderr, "screenshot: %s\n", error.c_str());
        return 2;
    }
    std::ifstream in(scriptPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "screenshot: %s: cannot be read\n", scriptPath.c_str());
        return 2;
    }
    std::optional<std::vector<screenshot::Command>> script =
        screenshot::parseScript(text.str(), &error);
    if (!script) {
        std::fprintf(stderr, "screenshot: %s: %s\n", scriptPath.c_str(), error.c_str());
        return 2;
    }

    auto write = [&](const std::string& file, const platform::Video& video) {
        const platform::RgbImage image =
            platform::renderTextScreen(platform::textScreenOf(video), *font);
        std::string why;
        if (!screenshot::writePng(directory + "/" + file, image, &why)) throw WriteFailed{why};
    };
    auto frontend = std::make_unique<screenshot::ShotFrontend>(std::move(*script), write);
    screenshot::ShotFrontend& shots = *frontend;
    std::string ended;
    {
        platform::Machine machine(std::move(frontend));
        try {
            ended = "ended with status " + std::to_string(body(machine));
        } catch (const platform::ProgramExit& exit) {
            ended = "ended with status " + std::to_string(exit.code);
        } catch (const platform::ScriptEnded&) {
            ended = "waited for input that the script does not give";
        } catch (const screenshot::ScriptDone&) {
        } catch (const WriteFailed& failure) {
            std::fprintf(stderr, "screenshot: %s\n", failure.message.c_str());
            return 2;
        }
        // What the program printed (its fatal messages) helps to see why it ended early.
        if (const screenshot::Command* next = shots.pending()) {
            std::fprintf(stderr, "%s", shots.output().c_str());
            std::fprintf(stderr, "screenshot: %s %s before line %d of %s\n", program.c_str(),
                         ended.c_str(), next->line, scriptPath.c_str());
            return 1;
        }
    }
    return 0;
}
