/*
 * Builds chains of menu entries and status hints, draws them, and turns keys and clicks into
 * command events. The bar's handler sets current and enters the modal loop in execute, which keeps
 * at most one box open beside the bar and returns a command, or 0 when nothing was chosen; the bar
 * then queues that command. The status line points items at one definition of its chain, and
 * update changes it as the focus moves. Drawing and hit testing add up the same widths separately,
 * so they must be changed together.
 */
#include "tv/menus.h"

#include <algorithm>
#include <cctype>

#include "tv/app.h"

namespace {

// Deletes the links after head one by one, so a long chain does not recurse once per link.
template <class Link>
void deleteRest(Link& head) {
    // The head is cut off first and each link before its delete, so a link's own destructor, which
    // calls this again, finds no next and returns at once.
    Link* p = head.next;
    head.next = nullptr;
    while (p != nullptr) {
        Link* n = p->next;
        p->next = nullptr;
        delete p;
        p = n;
    }
}

}  // namespace

// ---- Items and chains

TMenuItem::TMenuItem(std::string_view name, uint16_t command, uint16_t keyCode, uint16_t helpCtx,
                     std::string_view param, TMenuItem* next)
    : next(next),
      name(name),
      command(command),
      keyCode(keyCode),
      helpCtx(helpCtx),
      param(param),
      subMenu(nullptr) {}

// An entry with a submenu has command 0, the value execute returns when nothing was chosen.
TMenuItem::TMenuItem(std::string_view name, uint16_t keyCode, TMenu* subMenu, uint16_t helpCtx,
                     TMenuItem* next)
    : next(next), name(name), command(0), keyCode(keyCode), helpCtx(helpCtx), subMenu(subMenu) {}

TMenuItem::~TMenuItem() {
    delete subMenu;
    deleteRest(*this);
}

// The item may head a chain, which is then taken over whole. It must not be in this chain already,
// or the links would form a ring.
void TMenuItem::append(TMenuItem* item) {
    TMenuItem* p = this;
    while (p->next != nullptr) p = p->next;
    p->next = item;
}

TSubMenu::TSubMenu(std::string_view name, uint16_t keyCode, uint16_t helpCtx)
    : TMenuItem(name, keyCode, new TMenu(), helpCtx) {}

// The item goes to the last entry that has a submenu: with File and Edit chained, a new item lands
// under Edit, yet File is returned as the head.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i) {
    TMenuItem* last = &s;
    for (TMenuItem* p = &s; p != nullptr; p = p->next) {
        if (p->subMenu != nullptr) last = p;
    }
    TMenu* m = last->subMenu;
    if (m->items == nullptr) {
        m->items = m->deflt = &i;
    } else {
        m->items->append(&i);
    }
    return s;
}

TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2) {
    s1.append(&s2);
    return s1;
}

// ---- TMenuView

namespace {
int itemWidth(const TMenuItem* item) { return cstrLen(item->name) + 2; }

// The low byte colours blanks and shortcut text, the whole pair the name. Disabled entries have
// the same index in both bytes, so their hot letter does not stand out.
TAttrPair itemColours(const TMenuView* v, const TMenuItem* item, bool selected) {
    if (item->disabled) return selected ? v->getColor(0x0505) : v->getColor(0x0202);
    return selected ? v->getColor(0x0604) : v->getColor(0x0301);
}
}  // namespace

TMenuView::TMenuView(const TRect& bounds, TMenu* menu, TMenuView* parent)
    : TView(bounds), parentMenu(parent), menu(menu) {
    eventMask |= evBroadcast;
}

// A box shows a submenu that belongs to the bar's tree; deleting it here would free it again when
// the bar goes.
TMenuView::~TMenuView() {
    if (ownsMenu) delete menu;
}

TPalette TMenuView::getPalette() const { return tvpal::menuView(); }

// Compares in upper case, so 'x' finds hot key 'X'. Key 0 matches nothing, and disabled items are
// passed over, so a later enabled one with the same letter is found.
TMenuItem* TMenuView::findItem(char key) const {
    if (menu == nullptr || key == 0) return nullptr;
    key = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    for (TMenuItem* p = menu->items; p != nullptr; p = p->next) {
        if (!p->disabled && hotKey(p->name) == key) return p;
    }
    return nullptr;
}

// Disabled items are returned too; the frame of a box belongs to no item and gives null.
TMenuItem* TMenuView::itemAtPoint(TPoint global) const {
    if (menu == nullptr || !mouseInView(global)) return nullptr;
    TPoint p = makeLocal(global);
    for (TMenuItem* item = menu->items; item != nullptr; item = item->next) {
        if (getItemRect(item).contains(p)) return item;
    }
    return nullptr;
}

TMenuView* TMenuView::newSubView(const TRect& bounds, TMenu* subMenu) {
    return new TMenuBox(bounds, subMenu, this);
}

// Runs the bar with its current submenu open: arrows move between titles and items, Enter or a
// release over an item chooses it, Esc or a click elsewhere leaves.
uint16_t TMenuView::execute() {
    TGroup* top = owner;
    TMenuView* box = nullptr;
    auto closeBox = [&] {
        if (box != nullptr) {
            TObject::destroy(box);
            box = nullptr;
        }
    };
    auto openBox = [&] {
        // The old box goes first, then the bar shows its new current title, even when that title
        // has no submenu to open.
        closeBox();
        drawView();
        if (current == nullptr || current->subMenu == nullptr || top == nullptr) return;
        int width = 0, rows = 0;
        for (TMenuItem* p = current->subMenu->items; p != nullptr; p = p->next, ++rows) {
            // Two blanks part name and shortcut: 4 columns and 5 characters give 11, and the 4
            // added below for frame and margins make the box 15 wide.
            int w = cstrLen(p->name) + (p->param.empty() ? 0 : int(p->param.size()) + 2);
            width = std::max(width, w);
        }
        TRect item = getItemRect(current);
        TPoint at = makeGlobal(item.a) - top->makeGlobal({0, 0});
        TRect r(at.x, at.y + 1, at.x + width + 4, at.y + 1 + rows + 2);
        // A box that would end at column 83 in an owner 80 wide moves 3 columns left.
        if (r.b.x > top->size.x) r.move(top->size.x - r.b.x, 0);
        box = newSubView(r, current->subMenu);
        box->current = current->subMenu->deflt;
        top->insert(box);
    };
    // Steps to the next enabled entry, wrapping at both ends; when all are disabled, v->current
    // stays as it was.
    auto moveIn = [](TMenuView* v, bool back) {
        if (v == nullptr || v->menu == nullptr || v->menu->items == nullptr) return;
        std::vector<TMenuItem*> all;
        for (TMenuItem* p = v->menu->items; p != nullptr; p = p->next) all.push_back(p);
        auto it = std::find(all.begin(), all.end(), v->current);
        int i = it == all.end() ? 0 : int(it - all.begin());
        int n = static_cast<int>(all.size());
        for (int step = 1; step <= n; ++step) {
            // The remainder of a negative number is negative in C++, so n is added and the
            // remainder taken again: back from entry 0 of 3, -1 becomes 2.
            TMenuItem* p = all[((i + (back ? -step : step)) % n + n) % n];
            if (!p->disabled) {
                v->current = p;
                break;
            }
        }
        v->drawView();
    };

    if (current == nullptr && menu != nullptr) current = menu->deflt;
    openBox();
    uint16_t result = 0;
    bool done = false;
    while (!done) {
        TEvent e;
        getEvent(e);
        switch (e.what) {
            case evKeyDown: {
                uint16_t key = e.keyDown.keyCode;
                if (key == kbEsc || key == kbF10) {
                    done = true;
                } else if (key == kbLeft || key == kbRight) {
                    moveIn(this, key == kbLeft);
                    openBox();
                } else if ((key == kbUp || key == kbDown) && box != nullptr) {
                    moveIn(box, key == kbUp);
                } else if (key == kbEnter) {
                    TMenuItem* chosen = box != nullptr ? box->current : current;
                    if (chosen != nullptr && !chosen->disabled && chosen->subMenu == nullptr) {
                        result = chosen->command;
                        done = true;
                    }
                } else if (TMenuItem* bar = findItem(getAltChar(key)); bar != nullptr) {
                    // Titles are tried with the Alt letter before the box is tried with a plain
                    // one, so menus can be switched while one is open.
                    current = bar;
                    openBox();
                } else if (TMenuItem* item = box ? box->findItem(e.keyDown.charCode()) : nullptr;
                           item != nullptr) {
                    result = item->command;
                    done = true;
                }
                break;
            }
            case evMouseDown:
            case evMouseMove:
            case evMouseAuto:
                if (TMenuItem* bar = itemAtPoint(e.mouse.where); bar != nullptr) {
                    // Without this test, moving within the current title would rebuild the box and
                    // lose its selection.
                    if (bar != current) {
                        current = bar;
                        openBox();
                    }
                } else if (box != nullptr && box->mouseInView(e.mouse.where)) {
                    TMenuItem* item = box->itemAtPoint(e.mouse.where);
                    if (item != nullptr && item != box->current && !item->disabled) {
                        box->current = item;
                        box->drawView();
                    }
                } else if (e.what == evMouseDown) {
                    done = true;
                }
                break;
            case evMouseUp:
                // A release outside the box is ignored, so after a click on a title the menu stays
                // open for a second click, while a drag from title to item chooses at once.
                if (box != nullptr && box->mouseInView(e.mouse.where)) {
                    TMenuItem* item = box->itemAtPoint(e.mouse.where);
                    if (item != nullptr && !item->disabled) {
                        result = item->command;
                        done = true;
                    }
                }
                break;
            default:
                break;
        }
    }
    // The pointer to the box is local to this call, so the box has to be removed before returning.
    closeBox();
    current = nullptr;
    drawView();
    return result;
}

// ---- TMenuBar

TMenuBar::TMenuBar(const TRect& bounds, TSubMenu& items) : TMenuView(bounds, new TMenu(&items)) {
    ownsMenu = true;
    options |= ofPreProcess;
}

TMenuBar::TMenuBar(const TRect& bounds, TMenu* menu) : TMenuView(bounds, menu) {
    ownsMenu = true;
    options |= ofPreProcess;
}

// Widths add up from column 1 as in draw: titles of 6 and 8 columns take columns 1 to 6 and 7 to
// 14. An unknown item gives TRect().
TRect TMenuBar::getItemRect(TMenuItem* item) const {
    int x = 1;
    for (TMenuItem* p = menu ? menu->items : nullptr; p != nullptr; p = p->next) {
        if (p == item) return TRect(x, 0, x + itemWidth(p), 1);
        x += itemWidth(p);
    }
    return TRect();
}

void TMenuBar::draw() {
    TDrawBuffer b;
    b.moveChar(0, ' ', mapColor(1), size.x);
    int x = 1;
    for (TMenuItem* p = menu ? menu->items : nullptr; p != nullptr; p = p->next) {
        TAttrPair c = itemColours(this, p, p == current);
        b.moveChar(x, ' ', static_cast<uint8_t>(c & 0xFF), itemWidth(p));
        b.moveCStr(x + 1, p->name, c);
        x += itemWidth(p);
    }
    writeLine(0, 0, size.x, 1, b);
}

void TMenuBar::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    TMenuItem* open = nullptr;
    if (event.what == evKeyDown) {
        if (event.keyDown.keyCode == kbF10) {
            open = menu ? menu->deflt : nullptr;
        } else {
            open = findItem(getAltChar(event.keyDown.keyCode));
        }
    } else if (event.what == evMouseDown) {
        open = itemAtPoint(event.mouse.where);
        if (open == nullptr && containsMouse(event)) clearEvent(event);
    }
    if (open == nullptr) return;
    clearEvent(event);
    current = open;
    uint16_t command = execute();
    // The command is queued, not handled here, so it is delivered as an event of its own after the
    // menu has closed.
    if (command != 0) putEvent(messageEvent(evCommand, command));
}

// ---- TMenuBox

TMenuBox::TMenuBox(const TRect& bounds, TMenu* menu, TMenuView* parent)
    : TMenuView(bounds, menu, parent) {
    state |= sfShadow;
}

// Row 0 is the frame, so the third item lies on row 3.
TRect TMenuBox::getItemRect(TMenuItem* item) const {
    int y = 1;
    for (TMenuItem* p = menu ? menu->items : nullptr; p != nullptr; p = p->next, ++y) {
        if (p == item) return TRect(1, y, size.x - 1, y + 1);
    }
    return TRect();
}

void TMenuBox::draw() {
    uint8_t frame = mapColor(1);
    TDrawBuffer b;
    b.moveChar(0, '\xC4', frame, size.x);
    b.moveChar(0, '\xDA', 0, 1);
    b.moveChar(size.x - 1, '\xBF', 0, 1);
    writeLine(0, 0, size.x, 1, b);
    int y = 1;
    for (TMenuItem* p = menu ? menu->items : nullptr; p != nullptr; p = p->next, ++y) {
        TAttrPair c = itemColours(this, p, p == current);
        b.moveChar(0, '\xB3', frame, 1);
        b.moveChar(1, ' ', static_cast<uint8_t>(c & 0xFF), size.x - 2);
        b.moveCStr(2, p->name, c);
        // The shortcut leaves one blank before the frame: in a box 15 wide, 5 characters take
        // columns 8 to 12.
        if (!p->param.empty())
            b.moveStr(size.x - 2 - int(p->param.size()), p->param, static_cast<uint8_t>(c & 0xFF));
        b.moveChar(size.x - 1, '\xB3', frame, 1);
        writeLine(0, y, size.x, 1, b);
    }
    b.moveChar(0, '\xC4', frame, size.x);
    b.moveChar(0, '\xC0', 0, 1);
    b.moveChar(size.x - 1, '\xD9', 0, 1);
    writeLine(0, size.y - 1, size.x, 1, b);
}

// ---- Status line

TStatusItem::TStatusItem(std::string_view text, uint16_t keyCode, uint16_t command,
                         TStatusItem* next)
    : next(next), text(text), keyCode(keyCode), command(command) {}

TStatusItem::~TStatusItem() { deleteRest(*this); }

TStatusDef::TStatusDef(uint16_t min, uint16_t max, TStatusItem* items, TStatusDef* next)
    : next(next), min(min), max(max), items(items) {}

TStatusDef::~TStatusDef() {
    delete items;
    deleteRest(*this);
}

// In a + b + item the item belongs to b, while the returned a stays the head of the chain.
TStatusDef& operator+(TStatusDef& d, TStatusItem& i) {
    TStatusDef* last = &d;
    while (last->next != nullptr) last = last->next;
    if (last->items == nullptr) {
        last->items = &i;
    } else {
        TStatusItem* p = last->items;
        while (p->next != nullptr) p = p->next;
        p->next = &i;
    }
    return d;
}

TStatusDef& operator+(TStatusDef& d1, TStatusDef& d2) {
    TStatusDef* last = &d1;
    while (last->next != nullptr) last = last->next;
    last->next = &d2;
    return d1;
}

// Takes over the whole chain, which must come from new because the destructor deletes it. The
// first definition's items show until update picks others.
TStatusLine::TStatusLine(const TRect& bounds, TStatusDef& defs) : TView(bounds), defs(&defs) {
    options |= ofPreProcess;
    eventMask |= evBroadcast;
    items = defs.items;
}

TStatusLine::~TStatusLine() { delete defs; }

TPalette TStatusLine::getPalette() const { return tvpal::menuView(); }

namespace {
void drawItems(TStatusLine* line, TStatusItem* selected) {
    TDrawBuffer b;
    TAttrPair normal = line->getColor(0x0301);
    TAttrPair chosen = line->getColor(0x0604);
    b.moveChar(0, ' ', static_cast<uint8_t>(normal & 0xFF), line->size.x);
    int x = 0;
    for (TStatusItem* p = line->items; p != nullptr; p = p->next) {
        // An item without text takes no room, but its key still works in handleEvent.
        if (p->text.empty()) continue;
        int w = cstrLen(p->text) + 2;
        // Items are drawn whole or not at all: at column 75 of 80, one of 8 columns ends the row.
        if (x + w > line->size.x) break;
        TAttrPair c = p == selected ? chosen : normal;
        b.moveChar(x, ' ', static_cast<uint8_t>(c & 0xFF), w);
        b.moveCStr(x + 1, p->text, c);
        x += w;
    }
    line->writeLine(0, 0, line->size.x, 1, b);
}
}  // namespace

void TStatusLine::draw() { drawItems(this, nullptr); }

// Skips and stops exactly as drawItems does, so an item that was not drawn cannot be hit.
TStatusItem* TStatusLine::itemAt(int x) const {
    int at = 0;
    for (TStatusItem* p = items; p != nullptr; p = p->next) {
        if (p->text.empty()) continue;
        int w = cstrLen(p->text) + 2;
        if (at + w > size.x) break;
        if (x >= at && x < at + w) return p;
        at += w;
    }
    return nullptr;
}

void TStatusLine::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (event.what == evMouseDown) {
        TStatusItem* item = itemAt(makeLocal(event.mouse.where).x);
        drawItems(this, item);
        TEvent e = event;
        // item follows the pointer and is null while it is off the line, so sliding away before
        // the release sends nothing.
        while (mouseEvent(e, evMouseMove | evMouseAuto)) {
            TStatusItem* now =
                mouseInView(e.mouse.where) ? itemAt(makeLocal(e.mouse.where).x) : nullptr;
            if (now != item) drawItems(this, item = now);
        }
        drawView();
        clearEvent(event);
        // A hint without a command does nothing.
        if (item != nullptr && item->command != 0) putEvent(messageEvent(evCommand, item->command));
    } else if (event.what == evKeyDown) {
        for (TStatusItem* p = items; p != nullptr; p = p->next) {
            if (p->keyCode != kbNoKey && p->keyCode == event.keyDown.keyCode && p->command != 0) {
                // The key event becomes a command in place and is not cleared, so views that get
                // this event later see the command instead of the key.
                event.what = evCommand;
                event.message.command = p->command;
                event.message.infoPtr = nullptr;
                return;
            }
        }
    }
}

// Follows current from the application down to the innermost view and takes its help context, or 0
// without an application. The first range that fits wins: with 0 to 999 ahead of 0 to 0xFFFF,
// context 500 gets the first and 1500 the second. If none fits, items becomes null and the line is
// blank.
void TStatusLine::update() {
    uint16_t ctx = 0;
    TView* v = TProgram::application;
    while (auto* g = dynamic_cast<TGroup*>(v)) {
        if (g->current == nullptr) break;
        v = g->current;
    }
    if (v != nullptr) ctx = v->helpCtx;
    TStatusItem* found = nullptr;
    for (TStatusDef* d = defs; d != nullptr; d = d->next) {
        if (ctx >= d->min && ctx <= d->max) {
            found = d->items;
            break;
        }
    }
    if (found != items) {
        items = found;
        drawView();
    }
}
