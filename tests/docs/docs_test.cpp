// The documents against the programs: the man pages as built and installed, and what the
// programs themselves answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/tmux_session.h"

namespace {

using zun::tmux::runShell;
using zun::tmux::shellQuoted;

const char* const PROGRAMS[] = {"dvsetup", "dvconf", "dvpack"};

std::string program(const std::string& name) {
    const char* binDir = std::getenv("ZUN_BIN_DIR");
    return std::string(binDir ? binDir : "") + "/" + name;
}

std::string manPage(const std::string& name) {
    std::ifstream in(std::string(ZUN_MAN_DIR) + "/" + name + ".1");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One version everywhere: the build's, each program's --version and each page's title line.
TEST(Docs, OneVersionForProgramsAndPages) {
    for (const char* name : PROGRAMS) {
        SCOPED_TRACE(name);
        int status = -1;
        const std::string out =
            runShell(shellQuoted(program(name)) + " --version </dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        const std::string first = out.substr(0, out.find('\n'));
        EXPECT_NE((first + ",").find(" " PROJECT_VERSION ","), std::string::npos) << first;
        const std::string page = manPage(name);
        const std::string title = page.substr(0, page.find('\n'));
        EXPECT_NE(title.find("\"ZUN-14 " PROJECT_VERSION "\""), std::string::npos) << title;
        EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left in the page";
    }
}

}  // namespace
