// Palettes: each view's palette maps its colour indices (from 1) into its owner's palette, up to
// the application's, whose entries are attribute bytes.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

class TPalette {
  public:
    TPalette() = default;  // empty: the view passes its indices through unchanged
    TPalette(std::initializer_list<uint8_t> entries) : entries_(entries) {}
    explicit TPalette(std::vector<uint8_t> entries) : entries_(std::move(entries)) {}
    int size() const { return static_cast<int>(entries_.size()); }
    // Entry i, 1-based; 0 when i is out of range (the caller shows the error colour).
    uint8_t operator[](int i) const { return i >= 1 && i <= size() ? entries_[i - 1] : 0; }
    uint8_t& at(int i) { return entries_.at(i - 1); }  // 1-based, for programs that set entries
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<uint8_t> entries_;
};

// Attribute of a colour index that maps nowhere: blinking white on red, so the fault is seen.
constexpr uint8_t errorAttr = 0xCF;

// TProgram::appPalette values
constexpr int apColor = 0;
constexpr int apBlackWhite = 1;
constexpr int apMonochrome = 2;

// The application palettes, 63 entries each, numbered from 1:
//   1 desktop; 2-7 menus (normal, disabled, shortcut, selected, selected disabled, selected
//   shortcut); 8-15, 16-23, 24-31 blue, cyan and grey windows (passive frame, active frame, frame
//   icons, scroll-bar page, scroll-bar arrows, normal text, selected text, reserved); 32-40 dialog
//   (passive frame, active frame, frame icons, scroll-bar page, scroll-bar arrows, static text,
//   label normal, label selected, label shortcut); 41-46 button (normal, default, selected,
//   disabled, shortcut, shadow); 47-49 cluster (normal, selected, shortcut); 50-54 input line
//   (normal, selected, arrows) and history (arrow, sides); 55-61 history window scroll bar (page,
//   arrows), list viewer (normal, focused, selected, divider), information pane; 62-63 reserved.
const TPalette& colorAppPalette();
// The framework's own palettes for the screens without colours, used unchanged: mode 2 (grey
// shades on a colour adapter, shadows still shown) and mode 7 (MDA: only normal, bright and
// reverse, the focus shown by markers instead of shadows and colours).
const TPalette& blackWhiteAppPalette();
const TPalette& monochromeAppPalette();

// Palettes of the standard views, as indices into their owners' palettes.
namespace tvpal {
// Dialog: its 32 entries are the application's 32-63.
const TPalette& dialog();
// Window colours: blue, cyan, grey (entries 8-15, 16-23, 24-31).
const TPalette& blueWindow();
const TPalette& cyanWindow();
const TPalette& grayWindow();
// Frame: passive frame, passive title, active frame, active title, icons.
const TPalette& frame();
// Static text: text.
const TPalette& staticText();
// Label: normal text, selected text, normal shortcut, selected shortcut.
const TPalette& label();
// Button: normal, default, selected, disabled text; normal, default, selected shortcut; shadow.
const TPalette& button();
// Cluster: normal text, selected text, normal shortcut, selected shortcut.
const TPalette& cluster();
// Input line: passive, active, selected text, arrows.
const TPalette& inputLine();
// Menu bar, menu box and status line: normal, disabled, shortcut, selected, selected disabled,
// selected shortcut.
const TPalette& menuView();
// Desktop background: its colour.
const TPalette& background();
}  // namespace tvpal
