// The window frame: single lines when passive, double when active, the title centred in the top
// line and the close icon "[■]" at its left. While the window is dragged the frame is drawn with
// single lines in the icons' colour.
#pragma once
#include "tv/views.h"

class TWindow;

class TFrame : public TView {
  public:
    explicit TFrame(const TRect& bounds);
    void draw() override;
    // A press on the close icon closes the window (cmClose to its owner, which a dialog turns
    // into cmCancel); the press is tracked until release over the icon.
    void handleEvent(TEvent& event) override;
    void setState(uint16_t flag, bool enable) override;
    TPalette getPalette() const override;
    // Columns of the close icon in the top line. A press elsewhere on the top line drags the
    // window (when it may move).
    static constexpr int closeIconLeft = 2;
    static constexpr int closeIconWidth = 3;

  private:
    void dragWindow(TWindow* window, TEvent& event);
};
