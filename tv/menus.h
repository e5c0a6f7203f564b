// The menu bar with its drop-down menus, and the status line of key hints.
//   new TMenuBar(r, *new TSubMenu("~F~ile", kbNoKey) + *new TMenuItem("E~x~it", cmQuit, kbAltX))
//   new TStatusLine(r, *new TStatusDef(0, 0xFFFF) + *new TStatusItem("~Alt-X~ Exit", kbAltX,
//   cmQuit))
// The bar and the line own what they are given.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tv/views.h"

class TMenu;

// One menu entry: a command, or (with subMenu) a submenu of its own.
class TMenuItem {
  public:
    TMenuItem(std::string_view name, uint16_t command, uint16_t keyCode, uint16_t helpCtx = 0,
              std::string_view param = {}, TMenuItem* next = nullptr);
    TMenuItem(std::string_view name, uint16_t keyCode, TMenu* subMenu, uint16_t helpCtx = 0,
              TMenuItem* next = nullptr);
    ~TMenuItem();  // deletes the rest of the chain and the submenu
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;
    void append(TMenuItem* item);  // at the end of the chain

    TMenuItem* next;
    std::string name;
    uint16_t command;
    bool disabled = false;
    uint16_t keyCode;
    uint16_t helpCtx;
    std::string param;  // the shortcut's text, shown at the right in a menu box
    TMenu* subMenu;
};

class TMenu {
  public:
    explicit TMenu(TMenuItem* items = nullptr) : items(items), deflt(items) {}
    ~TMenu() { delete items; }
    TMenu(const TMenu&) = delete;
    TMenu& operator=(const TMenu&) = delete;
    TMenuItem* items;
    TMenuItem* deflt;
};

// A titled submenu; items are added with +.
class TSubMenu : public TMenuItem {
  public:
    TSubMenu(std::string_view name, uint16_t keyCode, uint16_t helpCtx = 0);
};
// Adds an item to the last submenu of the chain (or another submenu after it); returns s.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i);
TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2);

// Shared by the bar and the boxes: selection, hot keys and running a menu modally.
class TMenuView : public TView {
  public:
    TMenuView(const TRect& bounds, TMenu* menu, TMenuView* parent = nullptr);
    ~TMenuView() override;  // deletes the menu if it owns it (the bar does)
    TPalette getPalette() const override;
    // Runs the menu until an item is chosen or it is left; returns the command or 0.
    uint16_t execute() override;
    TMenuItem* findItem(char hotKey) const;
    virtual TRect getItemRect(TMenuItem* item) const = 0;
    TMenuItem* itemAtPoint(TPoint global) const;

    TMenuView* parentMenu;
    TMenu* menu;
    TMenuItem* current = nullptr;

  protected:
    bool ownsMenu = false;
    TMenuView* newSubView(const TRect& bounds, TMenu* subMenu);
};

// The top line: submenu titles; F10, Alt+hot key or a click open a submenu, and a chosen item's
// command is sent as an event.
class TMenuBar : public TMenuView {
  public:
    TMenuBar(const TRect& bounds, TSubMenu& menu);
    TMenuBar(const TRect& bounds, TMenu* menu);
    void draw() override;
    void handleEvent(TEvent& event) override;
    TRect getItemRect(TMenuItem* item) const override;
};

// A framed drop-down list of items.
class TMenuBox : public TMenuView {
  public:
    TMenuBox(const TRect& bounds, TMenu* menu, TMenuView* parent);
    void draw() override;
    TRect getItemRect(TMenuItem* item) const override;
};

// One hint of the status line: a click on it or its key sends command (0: a hint only).
class TStatusItem {
  public:
    TStatusItem(std::string_view text, uint16_t keyCode, uint16_t command,
                TStatusItem* next = nullptr);
    ~TStatusItem();  // deletes the rest of the chain
    TStatusItem(const TStatusItem&) = delete;
    TStatusItem& operator=(const TStatusItem&) = delete;
    TStatusItem* next;
    std::string text;
    uint16_t keyCode;
    uint16_t command;
};

// The items shown while the focused view's help context lies in min..max.
class TStatusDef {
  public:
    TStatusDef(uint16_t min, uint16_t max, TStatusItem* items = nullptr,
               TStatusDef* next = nullptr);
    ~TStatusDef();
    TStatusDef(const TStatusDef&) = delete;
    TStatusDef& operator=(const TStatusDef&) = delete;
    TStatusDef* next;
    uint16_t min, max;
    TStatusItem* items;
};
TStatusDef& operator+(TStatusDef& d, TStatusItem& i);  // appends to the last definition
TStatusDef& operator+(TStatusDef& d1, TStatusDef& d2);

class TStatusLine : public TView {
  public:
    TStatusLine(const TRect& bounds, TStatusDef& defs);
    ~TStatusLine() override;
    void draw() override;
    // Item keys act in the pre-process phase; a click sends the item's command on release.
    void handleEvent(TEvent& event) override;
    TPalette getPalette() const override;
    void update();  // follows the focused view's help context
    // The item drawn at column x, or null.
    TStatusItem* itemAt(int x) const;

    TStatusDef* defs;
    TStatusItem* items = nullptr;
};
