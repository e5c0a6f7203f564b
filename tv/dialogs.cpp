/*
 * Builds the window and dialog layer on TGroup: each handler passes the event to its base class
 * first and then acts on what is left of it. A close command ends in close() or, for a modal
 * window, in a posted cmCancel that TDialog turns into endModal. Esc takes the same route as a
 * posted cmCancel, and Enter goes out as a cmDefault broadcast, so the key handler itself ends
 * nothing.
 */
#include "tv/dialogs.h"

TWindow::TWindow(const TRect& bounds, std::string_view title, int number)
    : TGroup(bounds), title(title), number(number) {
    state |= sfShadow;
    options |= ofSelectable | ofTopSelect;
    frame = initFrame(getExtent());
    if (frame != nullptr) insert(frame);
}

TFrame* TWindow::initFrame(const TRect& bounds) { return new TFrame(bounds); }

TPalette TWindow::getPalette() const {
    // wpBlueWindow has no case of its own: it and any unknown value get the blue palette.
    switch (palette) {
        case wpCyanWindow:
            return tvpal::cyanWindow();
        case wpGrayWindow:
            return tvpal::grayWindow();
        default:
            return tvpal::blueWindow();
    }
}

void TWindow::setState(uint16_t flag, bool enable) {
    TGroup::setState(flag, enable);
    // This re-enters the override with sfActive alone, so the recursion stops after one step.
    if (flag & sfSelected) setState(sfActive, enable);
}

void TWindow::close() {
    if (valid(cmClose)) TObject::destroy(this);
}

void TWindow::handleEvent(TEvent& event) {
    TGroup::handleEvent(event);
    // A null infoPtr addresses whichever window gets the command; otherwise only the window named
    // there reacts.
    if (event.what == evCommand && event.message.command == cmClose &&
        (event.message.infoPtr == nullptr || event.message.infoPtr == this)) {
        // Clearing comes before close(), which may destroy this object: TDialog::handleEvent still
        // looks at the event afterwards, and a cleared one matches none of its cases, so no member
        // is touched.
        clearEvent(event);
        if (!(flags & wfClose)) return;
        if (state & sfModal) {
            // A modal window cannot go away under its caller: closing it cancels the run.
            putEvent(messageEvent(evCommand, cmCancel, this));
        } else {
            close();
        }
    }
}

TDialog::TDialog(const TRect& bounds, std::string_view title) : TWindow(bounds, title) {
    palette = wpGrayWindow;
}

TPalette TDialog::getPalette() const { return tvpal::dialog(); }

void TDialog::handleEvent(TEvent& event) {
    TWindow::handleEvent(event);
    switch (event.what) {
        case evKeyDown:
            switch (event.keyDown.keyCode) {
                case kbEsc:
                    putEvent(messageEvent(evCommand, cmCancel));
                    clearEvent(event);
                    break;
                case kbEnter:
                    putEvent(messageEvent(evBroadcast, cmDefault));
                    clearEvent(event);
                    break;
                case kbTab:
                case kbShiftTab:
                    focusNext(event.keyDown.keyCode == kbShiftTab);
                    clearEvent(event);
                    break;
                default:
                    break;
            }
            break;
        case evCommand:
            switch (event.message.command) {
                case cmOK:
                case cmCancel:
                case cmYes:
                case cmNo:
                    // Outside a modal run the command stays uncleared, so other handlers can still
                    // take it.
                    if (state & sfModal) {
                        endModal(event.message.command);
                        clearEvent(event);
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

bool TDialog::valid(uint16_t command) {
    if (command == cmCancel) return true;
    return TGroup::valid(command);
}
