// The standard message box: layout, titles, buttons and the commands it returns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;

// On an 80 x 25 screen the 40 x 9 box stands at (20, 7): centred by the desktop's size (23 rows)
// in screen coordinates, one row above the middle of the desktop (rows 1-23).
constexpr int BX = 20, BY = 7;

// Runs the box against the bench's scripted input. If a command ends it the result is "ended" and
// the number; if the script runs out first, the exception leaves messageBox before it destroys the
// dialog, so the box is still there to look at. The flush brings the screen up to date for that.
std::string runBox(Bench& bench, const char* text, uint16_t flags) {
    try {
        uint16_t r = messageBox(text, flags);
        return "ended " + std::to_string(r);
    } catch (const platform::ScriptEnded&) {
        bench.flush();
        return "open";
    }
}

TEST(MessageBox, QuestionLayout) {
    Bench bench(80, 25);
    // 0x0B02 is mfInformation with the Yes, No and Cancel buttons: 0x0002 + 0x0100 + 0x0200 +
    // 0x0800.
    ASSERT_EQ(runBox(bench, "\x03Quit without saving?", 0x0B02), "open");
    tvtest::expectGolden("msgbox_question",
                         bench.snapshot(TRect(BX - 1, BY - 1, BX + 43, BY + 11)));
}

TEST(MessageBox, ErrorLayout) {
    Bench bench(80, 25);
    // The text is split after \x03 because a hex escape takes in every hex digit that follows, and
    // the C of "Can't" is one. 0x0401 is mfError with the OK button.
    ASSERT_EQ(runBox(bench,
                     "\x03"
                     "Can't read from ZUN01.SYS",
                     0x0401),
              "open");
    // The region is wider than the box, with one column and row before it and three columns and
    // two rows after it, so what surrounds the box is compared too.
    tvtest::expectGolden("msgbox_error", bench.snapshot(TRect(BX - 1, BY - 1, BX + 43, BY + 11)));
}

struct TextCase {
    const char* label;
    const char* text;
    std::vector<std::string> rows;  // box columns 1-38 of rows 2 on, '.' for a blank
};

// In the first case 25 characters in 35 columns leave 5 blanks on each side; with box columns 1
// and 2 before them and 38 after, the row shows 7 dots, the text and 6 dots. In the last case the
// first 35 characters end exactly with "abcde", so only "ab" wraps.
class MessageBoxText : public ::testing::TestWithParam<TextCase> {};

// The text takes box columns 3 to 37, 35 columns, the last two being the blank before the
// frame and the frame itself.
TEST_P(MessageBoxText, FillsColumnsThreeToThirtySeven) {
    Bench bench(80, 25);
    ASSERT_EQ(runBox(bench, GetParam().text, mfError | mfOKButton), "open");
    // Only the rows a case lists are compared, so a case that cares about the row after its text
    // must list that one as well.
    for (size_t i = 0; i < GetParam().rows.size(); ++i) {
        std::string inside;
        for (int x = BX + 1; x < BX + 39; ++x) {
            char c = static_cast<char>(bench.frontend->charAt(x, BY + 2 + static_cast<int>(i)));
            inside += c == ' ' ? '.' : c;
        }
        EXPECT_EQ(inside, GetParam().rows[i]) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, MessageBoxText,
                         ::testing::Values(TextCase{"CentredOddLength",
                                                    "\x03"
                                                    "Can't read from ZUN01.SYS",
                                                    {".......Can't.read.from.ZUN01.SYS......"}},
                                           TextCase{"CentredEvenLength",
                                                    "\x03Quit without saving?",
                                                    {".........Quit.without.saving?........."}},
                                           TextCase{"CentredThirtyFiveOnOneLine",
                                                    "\x03xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                                    {"..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.",
                                                     "......................................"}},
                                           TextCase{"ThirtyFiveBeforeTheWrap",
                                                    "abcd abcd abcd abcd abcd abcd abcde ab",
                                                    {"..abcd.abcd.abcd.abcd.abcd.abcd.abcde.",
                                                     "..ab.................................."}}),
                         [](const auto& info) { return std::string(info.param.label); });

// The whole screen, in colour and on a monochrome screen: where the box stands, what it covers.
struct ScreenCase {
    // Names both the golden snapshot and the test itself, so it must be unique and hold only
    // letters, digits and underscores.
    const char* golden;
    bool colour;
};

class MessageBoxScreen : public ::testing::TestWithParam<ScreenCase> {};

// Row BY must carry the title and row BY + 8, the last of the nine, the frame's corner. These two
// checks tell a misplaced box apart from other differences in the snapshot.
TEST_P(MessageBoxScreen, StandsOnRowSeven) {
    Bench bench(80, 25, GetParam().colour);
    ASSERT_EQ(runBox(bench, "\x03Quit without saving?", 0x0B02), "open");
    EXPECT_NE(bench.row(BY).find(" Information "), std::string::npos) << bench.row(BY);
    EXPECT_NE(bench.row(BY + 8).find("\xE2\x95\x9A"), std::string::npos) << bench.row(BY + 8);
    tvtest::expectGolden(GetParam().golden, bench.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Modes, MessageBoxScreen,
                         ::testing::Values(ScreenCase{"msgbox_screen_colour", true},
                                           ScreenCase{"msgbox_screen_mono", false}),
                         [](const auto& info) { return std::string(info.param.golden); });

struct TitleCase {
    uint16_t flags;
    const char* title;
};

class MessageBoxTitle : public ::testing::TestWithParam<TitleCase> {};

// The title is searched with a blank on each side, as the frame shows it, and only in the box's
// top row.
TEST_P(MessageBoxTitle, ByKind) {
    Bench bench(80, 25);
    ASSERT_EQ(runBox(bench, "x", GetParam().flags), "open");
    std::string top = bench.row(BY);
    EXPECT_NE(top.find(std::string(" ") + GetParam().title + " "), std::string::npos) << top;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MessageBoxTitle,
                         ::testing::Values(TitleCase{mfWarning | mfOKButton, "Warning"},
                                           TitleCase{mfError | mfOKButton, "Error"},
                                           TitleCase{mfInformation | mfOKButton, "Information"},
                                           TitleCase{mfConfirmation | mfOKButton, "Confirm"}),
                         [](const auto& info) { return std::string(info.param.title); });

// The expected row covers box columns 1 to 38, so index 0 of the string is column 1.
struct ButtonsCase {
    uint16_t flags;
    const char* row;  // the button row's text inside the box
};

class MessageBoxButtons : public ::testing::TestWithParam<ButtonsCase> {};

// A single button starts at (40 - 10) / 2 = column 15, two at (40 - 22) / 2 = 9 and three at (40 -
// 34) / 2 = 3. For OK alone the title stands at column 19 and the shadow mark at 24, the last of
// the button's ten columns.
TEST_P(MessageBoxButtons, InOrderAndCentred) {
    Bench bench(80, 25);
    ASSERT_EQ(runBox(bench, "x", GetParam().flags), "open");
    // Buttons 10 wide, 2 apart, centred; titles on the box's row 6, inside the frame.
    std::string inside;
    for (int x = BX + 1; x < BX + 39; ++x)
        inside += static_cast<char>(bench.frontend->charAt(x, BY + 6));
    // The shadow character is outside ASCII, so it is swapped for '#' to keep the expected rows
    // readable. The cast matters because a plain char may be signed and would then never equal
    // 0xDC.
    for (char& c : inside) {
        if (static_cast<unsigned char>(c) == 0xDC) c = '#';  // the shadow beside each button
    }
    EXPECT_EQ(inside, GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Flags, MessageBoxButtons,
                         ::testing::Values(ButtonsCase{mfOKButton,
                                                       "                  OK   #              "},
                                           ButtonsCase{mfYesButton | mfNoButton | mfCancelButton,
                                                       "     Yes   #      No   #    Cancel #  "},
                                           ButtonsCase{mfOKButton | mfCancelButton,
                                                       "            OK   #    Cancel #        "},
                                           ButtonsCase{mfYesButton | mfNoButton,
                                                       "           Yes   #      No   #        "}));

// One way of answering the box: script queues the input and command is the expected answer.
struct AnswerCase {
    const char* label;
    uint16_t flags;
    std::function<void(platform::HeadlessFrontend&)> script;
    uint16_t command;
};

class MessageBoxAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The script has to be filled before the box runs, since the call does not return until the box
// ends or the input is used up. Input that fails to end the box gives "open" and so fails the
// comparison. The clicks at columns 19 and 30 fall inside the buttons at 15 to 24 and 27 to 36,
// and the one at column 3 hits the middle of the close icon.
TEST_P(MessageBoxAnswer, ReturnsCommand) {
    Bench bench(80, 25);
    GetParam().script(bench.script());
    EXPECT_EQ(runBox(bench, "\x03Do you wish to save current options?", GetParam().flags),
              "ended " + std::to_string(GetParam().command));
}

// Yes/No/Cancel buttons at box columns 3, 15, 27 of row 6.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MessageBoxAnswer,
    ::testing::Values(
        AnswerCase{"EnterOnFirst", 0x0B02, [](auto& s) { s.key(kbEnter); }, cmYes},
        AnswerCase{"AltY", 0x0B02, [](auto& s) { s.key(getAltCode('y')); }, cmYes},
        AnswerCase{"PlainN", 0x0B02, [](auto& s) { s.text("n"); }, cmNo},
        AnswerCase{"TabEnter", 0x0B02, [](auto& s) { s.key(kbTab).key(kbEnter); }, cmNo},
        AnswerCase{"TabTabSpace", 0x0B02, [](auto& s) { s.key(kbTab).key(kbTab).text(" "); },
                   cmCancel},
        AnswerCase{"Esc", 0x0B02, [](auto& s) { s.key(kbEsc); }, cmCancel},
        AnswerCase{"ClickNo", 0x0B02, [](auto& s) { s.click(BX + 19, BY + 6); }, cmNo},
        AnswerCase{"ClickCancel", 0x0B02, [](auto& s) { s.click(BX + 30, BY + 6); }, cmCancel},
        AnswerCase{"CloseIcon", 0x0B02, [](auto& s) { s.click(BX + 3, BY); }, cmCancel},
        AnswerCase{"ErrorEnter", 0x0401, [](auto& s) { s.key(kbEnter); }, cmOK},
        AnswerCase{"ErrorPlainK", 0x0401, [](auto& s) { s.text("k"); }, cmOK},
        AnswerCase{"ErrorEsc", 0x0401, [](auto& s) { s.key(kbEsc); }, cmCancel}),
    [](const auto& info) { return std::string(info.param.label); });

// No input is queued, so a box that did open would give "open" instead of cmCancel. The title row
// is checked as well, to show that nothing was drawn.
TEST(MessageBox, LowMemoryGivesCancelWithoutShowing) {
    Bench bench(80, 25);
    bench.app->lowMemoryFlag = true;
    EXPECT_EQ(runBox(bench, "x", 0x0401), "ended " + std::to_string(cmCancel));
    bench.flush();
    EXPECT_EQ(bench.row(BY).find("Error"), std::string::npos);
}

TEST(MessageBox, ScreenUnderItComesBack) {
    Bench bench(80, 25);
    // The first flush gives a finished screen to compare with; without it the two snapshots could
    // differ for reasons unrelated to the box.
    bench.flush();
    std::string before = bench.snapshot();
    bench.script().key(kbEsc);
    // Called directly rather than through runBox, so if Esc did not end the box the exception
    // would fail the test here.
    messageBox("x", 0x0401);
    bench.flush();
    EXPECT_EQ(bench.snapshot(), before);
}

}  // namespace
