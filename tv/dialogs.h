// Windows and dialogs: a framed group with a title; a dialog ends its modal run on OK, Cancel,
// Yes and No, turns Esc and the close icon into Cancel, Enter into the default button, and Tab /
// Shift+Tab into focus moves.
#pragma once
#include <string>
#include <string_view>

#include "tv/frame.h"
#include "tv/views.h"

// TWindow::flags
constexpr uint8_t wfMove = 0x01;
constexpr uint8_t wfGrow = 0x02;
constexpr uint8_t wfClose = 0x04;
constexpr uint8_t wfZoom = 0x08;

// TWindow::palette
constexpr int wpBlueWindow = 0;
constexpr int wpCyanWindow = 1;
constexpr int wpGrayWindow = 2;

class TWindow : public TGroup {
  public:
    TWindow(const TRect& bounds, std::string_view title, int number = 0);
    const std::string& getTitle() const { return title; }
    void handleEvent(TEvent& event) override;            // cmClose closes (or cancels when modal)
    void setState(uint16_t flag, bool enable) override;  // selected windows are active
    TPalette getPalette() const override;
    // Creates the frame, which the constructor inserts first (as a constructor's call, it is
    // this class's version that runs there).
    virtual TFrame* initFrame(const TRect& bounds);
    virtual void close();  // destroys the window if valid(cmClose)

    std::string title;
    int number = 0;
    uint8_t flags = wfMove | wfClose;
    int palette = wpBlueWindow;
    TFrame* frame = nullptr;
};

class TDialog : public TWindow {
  public:
    TDialog(const TRect& bounds, std::string_view title);
    void handleEvent(TEvent& event) override;
    TPalette getPalette() const override;
    // Cancel always closes; other commands ask the controls. A derived dialog replaces it for a
    // closing check of its own.
    bool valid(uint16_t command) override;
};
