/*
 * Runs readCommandLine over a table of argument lists and compares the Asked value, both drive
 * letters and the error line with what each row expects. Every row starts with a fresh choice and
 * problem, which its two readings share, so a second reading upset by what the first one left
 * behind would show. The arguments take the form main receives them in, with the program name
 * first and a null pointer last.
 */
#include "setup/unattended.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup {
namespace {

using setup::Asked;

TEST(UnattendedCommandLine, LettersWithOrWithoutAColonAndGnuLongOptions) {
    const struct {
        std::vector<std::string> args;
        Asked asked;
        // In a usage-error row 0 means that the letter goes unchecked; in the other rows it must
        // come back as 0, as the source does for --version with only a destination.
        char destination = 0, source = 0;
        const char* problem = "";
    } cases[] = {
        {{"--destination", "C", "--source", "A"}, Asked::SCREENLESS, 'C', 'A'},
        {{"--destination=d:", "--source=b:"}, Asked::SCREENLESS, 'D', 'B'},
        {{"--source", "a", "--destination", "e"}, Asked::SCREENLESS, 'E', 'A'},
        {{"--dest", "c", "--so=a"}, Asked::SCREENLESS, 'C', 'A'},  // abbreviations
        // A letter the drive checks refuse is the run's error, not a usage error.
        {{"--destination", "a", "--source", "z"}, Asked::SCREENLESS, 'A', 'Z'},
        {{"--destination", "c", "--source", "a", "--help"}, Asked::HELP, 'C', 'A'},
        {{"--version", "--destination", "c"}, Asked::VERSION, 'C', 0},
        {{"--destination", "c"},
         Asked::USAGE_ERROR,
         'C',
         0,
         "--destination and --source go together"},
        {{"--source", "a"}, Asked::USAGE_ERROR, 0, 'A', "--destination and --source go together"},
        {{"--destination", "4", "--source", "a"},
         Asked::USAGE_ERROR,
         0,
         0,
         "--destination takes a drive letter, with or without a colon, not '4'"},
        {{"--destination", "c:\\dv", "--source", "a"},
         Asked::USAGE_ERROR,
         0,
         0,
         "--destination takes a drive letter, with or without a colon, not 'c:\\dv'"},
        {{"--destination=", "--source", "a"},
         Asked::USAGE_ERROR,
         0,
         0,
         "--destination takes a drive letter, with or without a colon, not ''"},
        {{"--source", "a", "--destination"},
         Asked::USAGE_ERROR,
         0,
         'A',
         "option --destination needs a drive letter"},
        {{"--bogus=1"}, Asked::USAGE_ERROR, 0, 0, "unknown option --bogus"},
        {{"-d", "c"}, Asked::USAGE_ERROR, 0, 0, "unknown option -d"},
        {{"c:"}, Asked::USAGE_ERROR, 0, 0, "unexpected argument c:"},
        {{"--destination", "c", "--source", "a", "more"},
         Asked::USAGE_ERROR,
         'C',
         'A',
         "unexpected argument more"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"dvsetup"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers go into the strings of args, so args must not grow or change once they are
        // taken.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        UnattendedChoice choice;
        std::string problem;
        // Read twice, as the program reads it: the second reading sees the same.
        for (int reading = 0; reading < 2; ++reading) {
            // argc counts the name but not the closing null: a row of two arguments gives 3, and
            // argv[3] is null.
            EXPECT_EQ(
                readCommandLine(static_cast<int>(args.size()), argv.data(), &choice, &problem),
                c.asked);
            // Rows that are no usage error expect "", so problem must still be empty after them.
            EXPECT_EQ(problem, c.problem);
            if (c.asked != Asked::USAGE_ERROR || c.destination) {
                EXPECT_EQ(choice.destination, c.destination);
            }
            if (c.asked != Asked::USAGE_ERROR || c.source) {
                EXPECT_EQ(choice.source, c.source);
            }
        }
    }
}

}  // namespace
}  // namespace setup
