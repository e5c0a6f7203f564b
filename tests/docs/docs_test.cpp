// The documents against the programs: the man pages as built and installed, and what the
// programs themselves answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "setup/test_drives.h"
#include "tests/support/program_run.h"
#include "tests/support/tmux_session.h"

namespace {

using zun::tmux::runShell;
using zun::tmux::shellQuoted;

// Runs the three programs and sets their output against the man pages and the shell completions.
// The first test compares versions: what each program prints, what its page's title line says, and
// the version compiled into this test. The other two source a completion file in bash, call its
// function as a key press would, and compare the words it leaves with the options parsed from
// --help or with fixed lists.
const char* const PROGRAMS[] = {"dvsetup", "dvconf", "dvpack"};

std::string manPage(const std::string& name) {
    // A page that cannot be read becomes an empty string, so the caller's title check reports it.
    return setup::testing::readFile(std::string(ZUN_MAN_DIR) + "/" + name + ".1").value_or("");
}

// One version everywhere: the build's, each program's --version and each page's title line.
TEST(Docs, OneVersionForProgramsAndPages) {
    for (const char* name : PROGRAMS) {
        SCOPED_TRACE(name);
        int status = -1;
        const std::string out =
            runShell(shellQuoted(zun::run::binary(name)) + " --version </dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        const std::string first = out.substr(0, out.find('\n'));
        // The space before and the comma after make the version match as a whole word. With
        // version 1.2, a line ending in " 1.2" passes because of the added comma, while " 1.20" or
        // "11.2" does not.
        EXPECT_NE((first + ",").find(" " PROJECT_VERSION ","), std::string::npos) << first;
        const std::string page = manPage(name);
        const std::string title = page.substr(0, page.find('\n'));
        EXPECT_NE(title.find("\"ZUN-14 " PROJECT_VERSION "\""), std::string::npos) << title;
        EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left in the page";
    }
}

// The words bash completes after a command line, from the installed completion of `name`.
std::vector<std::string> completions(const std::string& name, const std::string& line) {
    // The line is pasted unquoted into a bash array, so bash splits it and '' counts as an empty
    // word. "dvsetup --source ''" gives three words and COMP_CWORD 2, the word being completed.
    const std::string script = "source " +
                               shellQuoted(std::string(ZUN_SOURCE_DIR) + "/completion/" + name) +
                               "; COMP_WORDS=(" + line +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]}-1));"
                               " _" +
                               name + "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    int status = -1;
    const std::string out = runShell("bash -c " + shellQuoted(script) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> words;
    std::istringstream lines(out);
    for (std::string word; std::getline(lines, word);)
        if (!word.empty()) words.push_back(word);
    return words;
}

// The long options a program's --help names.
std::set<std::string> helpOptions(const std::string& name) {
    int status = -1;
    const std::string help =
        runShell(shellQuoted(zun::run::binary(name)) + " --help </dev/null", &status);
    EXPECT_EQ(status, 0);
    std::set<std::string> options;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < help.size() &&
               (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        // A bare "--" has no name after it and is skipped. The name ends at the first character
        // that is neither alphanumeric nor a hyphen, so "--set=X" would yield "--set".
        if (end > at + 2) options.insert(help.substr(at, end - at));
    }
    return options;
}

// Completion offers exactly the options each program's --help lists.
TEST(Docs, CompletionOffersTheOptionsTheHelpLists) {
    for (const char* name : PROGRAMS) {
        SCOPED_TRACE(name);
        const std::vector<std::string> offered = completions(name, std::string(name) + " --");
        // Sets ignore order and repeats, since --help may name an option more than once.
        EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), helpOptions(name));
    }
}

// Drive letters where a drive is asked for, and the parameters' names after --set.
TEST(Docs, CompletionOffersDrivesAndParameterNames) {
    struct Case {
        const char* program;
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"dvsetup", "dvsetup --source ''", {"A:", "B:"}},
        {"dvsetup", "dvsetup --destination z", {"Z:"}},
        {"dvsetup", "dvsetup --destination E", {"E:"}},
        {"dvconf", "dvconf --set irq=3 dial-c", {"dial-check=", "dial-count="}},
        {"dvconf", "dvconf --set dial-check=o", {"dial-check=off", "dial-check=on"}},
        {"dvconf", "dvconf --set irq=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> got = completions(c.program, c.line);
        // Only the got words are sorted, so the words in the table must be listed in sorted order.
        // Unlike the sets above, a word offered twice fails here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.words);
    }
}

}  // namespace
