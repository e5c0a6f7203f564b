// Modal execution: execView, endModal, valid, validView, and data records in insertion order.
#include <gtest/gtest.h>

#include <cstring>

#include "tv/test_support.h"

namespace {

using tvtest::Bench;

// A dialog that counts its checks and refuses the first `refusals` of command `refused`.
class CheckedDialog : public TDialog {
  public:
    // The destroyed counter belongs to the test, so it can be read after the dialog is gone; a
    // null pointer means nobody counts. With refusals at 0 the dialog refuses nothing, whatever
    // refused holds.
    CheckedDialog(int* destroyed, uint16_t refused, int refusals)
        : TDialog(TRect(0, 0, 30, 8), "Checked"),
          destroyed(destroyed),
          refused(refused),
          refusals(refusals) {
        insert(new TButton(TRect(3, 4, 13, 6), "O~K~", cmOK, bfDefault));
        insert(new TButton(TRect(15, 4, 25, 6), "~E~nd", 42, bfNormal));
        // Comes after the inserts, so that there are controls to choose from.
        selectNext(false);
    }
    ~CheckedDialog() override {
        if (destroyed != nullptr) ++*destroyed;
    }
    bool valid(uint16_t command) override {
        // Counted before the refusal test, so refused checks are included.
        ++checks;
        if (command == refused && refusals > 0) {
            --refusals;
            return false;
        }
        return TDialog::valid(command);
    }
    void handleEvent(TEvent& event) override {
        TDialog::handleEvent(event);
        // TDialog ends its run only on OK, Cancel, Yes and No and leaves 42 uncleared, so the
        // command is still here after the base call and has to be ended by hand.
        if (event.what == evCommand && event.message.command == 42) {
            endModal(42);
            clearEvent(event);
        }
    }
    int* destroyed;
    uint16_t refused;
    int refusals;
    int checks = 0;
};

TEST(ExecView, RecordRoundTripUnchanged) {
    Bench bench;
    TDialog* d = tvtest::makeSampleDialog();
    EXPECT_EQ(d->dataSize(), sizeof(tvtest::SampleRecord));
    tvtest::SampleRecord in{"ab", 0x1234, 0x0002};
    // The memcmp at the end looks at every byte of name, so those behind "ab" and its terminator,
    // from index 3 on, must be zero.
    std::memset(in.name + 3, 0, sizeof in.name - 3);
    d->setData(&in);
    bench.script().key(kbEnter);
    ASSERT_EQ(TProgram::deskTop->execView(d), cmOK);
    tvtest::SampleRecord out;
    // The 0xAA filling makes a byte that getData leaves unwritten show up in the comparison.
    std::memset(&out, 0xAA, sizeof out);
    // The record is read between the run and the destroy: execView hands the dialog back alive,
    // with its controls still holding their data.
    d->getData(&out);
    TObject::destroy(d);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST(ExecView, RecordFieldsFollowInsertionOrder) {
    Bench bench;
    // Controls inserted out of screen order: the record follows insertion, not position.
    auto* d = new TDialog(TRect(0, 0, 30, 10), "Order");
    auto* boxes = new TCheckBoxes(TRect(2, 6, 20, 7), {"~A~"});
    auto* line = new TInputLine(TRect(2, 2, 10, 3), 3);
    d->insert(new TLabel(TRect(2, 1, 10, 2), "~L~ine", line));
    d->insert(boxes);
    d->insert(line);
    d->insert(new TButton(TRect(12, 7, 22, 9), "O~K~", cmOK, bfDefault));
    // Two bytes for the check boxes and three for the input line; the label and the button add
    // nothing to the record.
    EXPECT_EQ(d->dataSize(), 2 + 3);
    // The check box word comes first, low byte first, so 0x01, 0x00 is the value 1; the text "hi"
    // and its terminator follow.
    uint8_t rec[5] = {0x01, 0x00, 'h', 'i', 0};
    d->setData(rec);
    EXPECT_EQ(boxes->value, 1);
    EXPECT_EQ(line->data, "hi");
    // Alt+L reaches the input line through its label. The typed z replaces "hi" instead of joining
    // it, as the wanted record shows.
    bench.script().key(getAltCode('l')).text("z").key(kbEnter);
    ASSERT_EQ(TProgram::deskTop->execView(d), cmOK);
    d->getData(rec);
    TObject::destroy(d);
    // The bytes after z must be zero, with no i left over from the old text.
    const uint8_t want[5] = {0x01, 0x00, 'z', 0, 0};
    EXPECT_EQ(std::memcmp(rec, want, 5), 0);
}

TEST(ExecView, RestoresTheDesktopAndItsSelection) {
    Bench bench;
    TView* before = TProgram::deskTop->current;
    // Pending output has to reach the screen before each snapshot, or the two could differ for
    // that reason alone.
    bench.flush();
    std::string screenBefore = bench.snapshot();
    bench.script().key(kbEsc);
    TDialog* d = tvtest::makeSampleDialog();
    ASSERT_EQ(TProgram::deskTop->execView(d), cmCancel);
    // execView has taken the dialog out of the desktop without destroying it, so the test still
    // owns it.
    EXPECT_EQ(d->owner, nullptr);
    EXPECT_FALSE(d->getState(sfModal));
    TObject::destroy(d);
    bench.flush();
    EXPECT_EQ(TProgram::deskTop->current, before);
    EXPECT_EQ(bench.snapshot(), screenBefore);  // the desktop under it is drawn again
}

TEST(ExecView, EndModalFromAHandlerEndsWithItsCommand) {
    Bench bench;
    int destroyed = 0;
    auto* d = new CheckedDialog(&destroyed, 0xFFFF, 0);
    bench.script().key(getAltCode('e'));
    // bench.run also destroys the dialog, which is why the counter reads 1 with no destroy call in
    // the test.
    EXPECT_EQ(bench.run(d), 42);
    EXPECT_EQ(destroyed, 1);
}

TEST(ExecView, RefusedCloseKeepsTheDialogRunning) {
    Bench bench;
    auto* d = new CheckedDialog(nullptr, cmOK, 1);
    // Enter reaches the default button, whose cmOK is refused by valid and brings refusals from 1
    // to 0.
    bench.script().key(kbEnter);
    ASSERT_TRUE(bench.runUntilIdle(d));  // refused once: still open
    EXPECT_EQ(d->refusals, 0);
    bench.script().key(kbEnter);
    uint16_t ended = 0;
    // Copied before the second run, because the test does not touch the dialog once a run has
    // ended it. The value 1 expected below is the single refused cmOK check.
    int checksBefore = d->checks;
    ASSERT_FALSE(bench.runUntilIdle(d, &ended));
    EXPECT_EQ(ended, cmOK);
    EXPECT_EQ(checksBefore, 1);
}

TEST(ExecView, NestedRunReturnsToTheOuterDialog) {
    Bench bench;
    tvtest::SampleControls c;
    TDialog* outer = tvtest::makeSampleDialog(&c);
    // Both runs read from one script, so the keys are queued in the order the runs will use them:
    // the inner dialog takes the first Enter and leaves the rest.
    bench.script().key(kbEnter);             // inner: OK
    bench.script().key(kbTab).key(kbEnter);  // outer: to the check boxes, then OK
    // The outer dialog is only inserted here, not yet run; the inner one runs over it, and
    // afterwards it must be current and active again.
    TProgram::deskTop->insert(outer);
    auto* inner = new CheckedDialog(nullptr, 0xFFFF, 0);
    EXPECT_EQ(bench.run(inner), cmOK);
    EXPECT_TRUE(outer->getState(sfActive));
    EXPECT_EQ(TProgram::deskTop->current, outer);
    EXPECT_EQ(TProgram::deskTop->execView(outer), cmOK);
    EXPECT_EQ(outer->current, c.options);  // the outer dialog kept its own focus
    TObject::destroy(outer);
}

// A modal run over a window: the window stays the active one (double frame, close icon, its
// current control drawn selected) while the run lasts, and gets its focus back afterwards.
struct OwnerCase {
    const char* label;
    bool boxClosed;  // Esc given: the box has ended; else it is still running
};

class ModalOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ModalOwner, StaysActive) {
    // Wide enough for the window at the left and the box in the middle to lie side by side.
    Bench bench(120, 25);
    tvtest::SampleControls c;
    TDialog* outer = tvtest::makeSampleDialog(&c);
    // A centred window would lie where the box appears, and the cells read below could be covered.
    outer->options &= ~ofCentered;
    TProgram::deskTop->insert(outer);
    c.cancel->select();  // the focused button takes Enter from OK
    TPoint corner = outer->makeGlobal({0, 0});
    TPoint cancelFace = c.cancel->makeGlobal({1, 0});
    const bool closed = GetParam().boxClosed;
    if (closed) bench.script().key(kbEsc);
    // With no key queued the script runs dry inside the box, and ScriptEnded leaves messageBox by
    // exception, so the checks below see the box still in place. With Esc the call returns
    // cmCancel normally.
    try {
        EXPECT_EQ(messageBox("x", 0x0401), cmCancel);
        EXPECT_TRUE(closed) << "the box ended without a key";
    } catch (const platform::ScriptEnded&) {
        EXPECT_FALSE(closed) << "the box did not end on Esc";
    }
    bench.flush();
    EXPECT_TRUE(outer->getState(sfActive));
    EXPECT_TRUE(outer->getState(sfSelected));
    EXPECT_EQ(bench.frontend->charAt(corner.x, corner.y), 0xC9);      // double line
    EXPECT_EQ(bench.frontend->charAt(corner.x + 3, corner.y), 0xFE);  // close icon
    EXPECT_EQ(bench.attr(corner.x, corner.y), 0x7F);
    EXPECT_EQ(bench.attr(cancelFace.x, cancelFace.y), 0x5F) << "the selected button";
    // Active and selected hold in both phases, but focus is what the box takes: the window and its
    // button have it only after the box has closed.
    EXPECT_EQ(outer->getState(sfFocused), closed);
    EXPECT_EQ(c.cancel->getState(sfFocused), closed);
    TView* top = TProgram::deskTop->current;
    if (closed) {
        EXPECT_EQ(top, outer);
        EXPECT_TRUE(c.cancel->amDefault);  // Enter is the focused button's again
        EXPECT_FALSE(c.ok->amDefault);
        EXPECT_EQ(bench.attr(c.ok->makeGlobal({1, 0}).x, cancelFace.y), 0x50);
    } else {
        // The box runs in the application, over the desktop, which keeps the window current.
        EXPECT_EQ(top, outer);
        TView* box = TProgram::application->current;
        ASSERT_NE(box, TProgram::deskTop);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->getState(sfActive | sfFocused));
        EXPECT_FALSE(TProgram::deskTop->getState(sfFocused));
        // This corner is the box's own and hides the window's variable of the same name.
        TPoint corner = box->makeGlobal({0, 0});
        EXPECT_EQ(bench.frontend->charAt(corner.x, corner.y), 0xC9);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, ModalOwner,
                         ::testing::Values(OwnerCase{"UnderTheBox", false},
                                           OwnerCase{"AfterTheBox", true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct ValidViewCase {
    const char* label;
    bool lowMemory;
    uint16_t refused;  // command the dialog's valid refuses once
    bool accepted;
};

class ValidView : public ::testing::TestWithParam<ValidViewCase> {};

TEST_P(ValidView, AcceptsOrDestroys) {
    Bench bench;
    bench.app->lowMemoryFlag = GetParam().lowMemory;
    int destroyed = 0;
    auto* d = new CheckedDialog(&destroyed, GetParam().refused, 1);
    // validView takes over a dialog it rejects: it destroys it and returns null. Only an accepted
    // dialog is left for the test to destroy.
    TView* got = bench.app->validView(d);
    if (GetParam().accepted) {
        EXPECT_EQ(got, d);
        EXPECT_EQ(destroyed, 0);
        TObject::destroy(d);
    } else {
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(destroyed, 1);
    }
}

// The first two cases refuse cmOK, which validView does not ask about, so they differ only in the
// memory flag. The third refuses cmValid, the check that validView does make.
INSTANTIATE_TEST_SUITE_P(Cases, ValidView,
                         ::testing::Values(ValidViewCase{"Accepted", false, cmOK, true},
                                           ValidViewCase{"LowMemory", true, cmOK, false},
                                           ValidViewCase{"RefusesNeutralCheck", false, cmValid,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ValidViewNull, GivesNull) {
    Bench bench;
    EXPECT_EQ(bench.app->validView(nullptr), nullptr);
}

TEST(Group, DestroyingAGroupDestroysItsSubviews) {
    Bench bench;
    int destroyed = 0;
    auto* outer = new TDialog(TRect(0, 0, 40, 12), "Outer");
    // The inner dialogs are never destroyed directly, so a count of 2 can only come from their
    // owner.
    outer->insert(new CheckedDialog(&destroyed, 0, 0));
    outer->insert(new CheckedDialog(&destroyed, 0, 0));
    TObject::destroy(outer);
    EXPECT_EQ(destroyed, 2);
}

TEST(Group, DeletingAViewTakesItOutOfItsOwner) {
    Bench bench;
    auto* d = new TDialog(TRect(0, 0, 20, 8), "D");
    auto* line = new TInputLine(TRect(1, 1, 10, 2), 5);
    d->insert(line);
    // The frame is a subview too, so the test compares with the earlier count and not with zero.
    size_t before = d->subviews().size();
    // A plain delete has to unlink the view from its owner, otherwise destroying the dialog below
    // would reach it a second time.
    delete line;
    EXPECT_EQ(d->subviews().size(), before - 1);
    EXPECT_EQ(d->current, nullptr);
    TObject::destroy(d);
}

TEST(Group, InsertCentresWhenAsked) {
    Bench bench;
    struct Case {
        uint16_t options;
        TPoint origin;
    };
    // Desktop 42 x 14; view 20 x 6 at (1, 1).
    for (Case c : {Case{0, {1, 1}}, Case{ofCenterX, {11, 1}}, Case{ofCenterY, {1, 4}},
                   Case{ofCentered, {11, 4}}}) {
        auto* v = new TView(TRect(1, 1, 21, 7));
        // The options must be set before insert, which is where the centring happens.
        v->options |= c.options;
        TProgram::deskTop->insert(v);
        EXPECT_EQ(v->origin, c.origin) << c.options;
        TObject::destroy(v);
    }
}

}  // namespace
