/*
 * Runs small drives files through parseDrivesFile and compares both result lists in full, values
 * and problem messages alike. The second test ties noDrivesFileMessage to the parser by feeding
 * the example from the message back in. The message texts are spelled out here, so a change of
 * wording in the parser has to be made in both places.
 */
#include "platform/window/drives_file.h"

#include <gtest/gtest.h>

namespace platform::window {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// What a shell that sources the file would assign is taken; whatever it would do more with, or
// a directory it would find only from where it happens to stand, is a problem naming the line.
TEST(DrivesFile, TakesWhatTheShellAssignsAndNamesEveryOtherLine) {
    // text is a whole file; variables and problems are what it must give, in order. Both can be
    // filled at once, as in the row where a bad first line leaves the good second one in place.
    struct Case {
        const char* text;
        Variables variables;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"# my drives\n\n   \nZUN_DRIVE_C=/home/me/dos/c\n",
         {{"ZUN_DRIVE_C", "/home/me/dos/c"}},
         {}},
        {"ZUN_DRIVE_A=/a\r\nexport ZUN_DRIVE_C=/c\r\n",
         {{"ZUN_DRIVE_A", "/a"}, {"ZUN_DRIVE_C", "/c"}},
         {}},
        {"ZUN_DRIVE_C=\"/home/me/my dos\"\nZUN_DRIVE_D='/d d'\n",
         {{"ZUN_DRIVE_C", "/home/me/my dos"}, {"ZUN_DRIVE_D", "/d d"}},
         {}},
        {"ZUN_DRIVE_C=~/dos/c\n", {{"ZUN_DRIVE_C", "/home/me/dos/c"}}, {}},
        {"ZUN_DRIVE_C=\n", {{"ZUN_DRIVE_C", ""}}, {}},  // unmaps C, as the shell's empty value
        {"ZUN_VIDEO_MODE=7\n", {{"ZUN_VIDEO_MODE", "7"}}, {}},
        {"ZUN_DRIVE_C=dos/c\n",
         {},
         {"F, line 1: ZUN_DRIVE_C=dos/c is a relative path: give the "
          "whole path, from /"}},
        {"ZUN_DVCONF_DIR=./DV\n",
         {},
         {"F, line 1: ZUN_DVCONF_DIR=./DV is a relative path: give "
          "the whole path, from /"}},
        {"\nZUN_DRIVE_C = /c\n",
         {},
         {"F, line 2: \"ZUN_DRIVE_C = /c\" is not of the form ZUN_DRIVE_C=/home/you/dos/c"}},
        {"C=/c\nZUN_DRIVE_C=/c\n",
         {{"ZUN_DRIVE_C", "/c"}},
         {"F, line 1: \"C=/c\" is not of the form ZUN_DRIVE_C=/home/you/dos/c"}},
        {"ZUN_DRIVE_C=$HOME/c\nZUN_DRIVE_D=/d;rm x\nZUN_DRIVE_E=/my dos\nZUN_DRIVE_F=\"/f\n",
         {},
         {"F, line 1: \"ZUN_DRIVE_C=$HOME/c\" is not of the form ZUN_DRIVE_C=/home/you/dos/c",
          "F, line 2: \"ZUN_DRIVE_D=/d;rm x\" is not of the form ZUN_DRIVE_C=/home/you/dos/c",
          "F, line 3: \"ZUN_DRIVE_E=/my dos\" is not of the form ZUN_DRIVE_C=/home/you/dos/c",
          "F, line 4: \"ZUN_DRIVE_F=\"/f\" is not of the form ZUN_DRIVE_C=/home/you/dos/c"}},
        {"zun_drive_c=/c\n",
         {},
         {"F, line 1: \"zun_drive_c=/c\" is not of the form ZUN_DRIVE_C=/home/you/dos/c"}},
    };
    for (const Case& c : cases) {
        // Adds the file's text to any failure below, since the comparisons themselves do not show
        // which row they belong to.
        SCOPED_TRACE(c.text);
        // "F" stands as the path at the head of each expected problem, and "/home/me" is what the
        // tilde row expands to.
        const DrivesFile file = parseDrivesFile("F", c.text, "/home/me");
        EXPECT_EQ(file.variables, c.variables);
        EXPECT_EQ(file.problems, c.problems);
    }
}

TEST(DrivesFile, AMissingFileSaysWhereItGoesWithAnExample) {
    const std::string message =
        noDrivesFileMessage("/home/me/.config/zun14/drives", "No such file");
    // rfind with position 0 can match only at the very start, so this checks the message's first
    // line as a prefix.
    EXPECT_EQ(message.rfind("no drives file /home/me/.config/zun14/drives (No such file)\n", 0),
              0u);
    EXPECT_NE(message.find("\nZUN_DRIVE_C=/"), std::string::npos);
    // Cuts the message from its first example line to its end. The home is empty because the
    // examples use whole paths, and the last one has no newline, so the parser's handling of an
    // unfinished last line is exercised as well.
    const DrivesFile example =
        parseDrivesFile("F", message.substr(message.find("ZUN_DRIVE_A")), "");
    EXPECT_EQ(example.problems, std::vector<std::string>{});
    // Two variables and no problems: a user can paste the example lines as they are and have them
    // accepted.
    EXPECT_EQ(example.variables.size(), 2u);
}

}  // namespace
}  // namespace platform::window
