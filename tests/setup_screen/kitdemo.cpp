// A box kit screen for the terminal check: the title screen, a 3-item menu and the chosen index.
// Alt+X ends it through quitSetup.
#include <cstdio>

#include "platform/machine.h"
#include "setup/screen/box.h"
#include "setup/screen/input.h"

namespace {

char alpha[] = "Alpha";
char beta[] = "Beta";
char gamma[] = "Gamma";
char* menuItems[] = {alpha, beta, gamma};
setup::Box menuBox = {3, 0, 0x71, 0x2F, 0x74, nullptr, 0, 30, 8, 50, 0, menuItems};

int run(platform::Machine&) {
    setup::screenInit();
    setup::boxInit(setup::backgroundBox, setup::BOX_MENU);
    setup::boxInit(menuBox, setup::BOX_MENU);
    setup::menuDraw(setup::backgroundBox);
    setup::menuDraw(menuBox);
    for (;;) {
        const int chosen = setup::menuSelect(menuBox, 0);
        char line[24];
        std::snprintf(line, sizeof line, "Chosen: %d ", chosen);
        setup::putText(30, 14, line, 0x1F);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return platform::runProgram({"kitdemo", "kitdemo: a test program\n", run}, argc, argv);
}
