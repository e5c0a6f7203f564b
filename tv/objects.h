// Points and rectangles in character cells; the base of every framework object.
#pragma once

struct TPoint {
    int x = 0, y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
    TPoint& operator+=(const TPoint& d) { return x += d.x, y += d.y, *this; }
    TPoint& operator-=(const TPoint& d) { return x -= d.x, y -= d.y, *this; }
    friend TPoint operator+(TPoint p, const TPoint& d) { return p += d; }
    friend TPoint operator-(TPoint p, const TPoint& d) { return p -= d; }
};

// Half-open: a is the top-left cell, b the cell just past the bottom-right one.
struct TRect {
    TPoint a, b;
    TRect() = default;
    TRect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
    TRect(TPoint p1, TPoint p2) : a(p1), b(p2) {}

    TRect& move(int dx, int dy);
    TRect& grow(int dx, int dy);
    TRect& intersect(const TRect& r);  // empty rectangles keep a == b's clamped corner
    TRect& Union(const TRect& r);
    bool contains(const TPoint& p) const {
        return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y;
    }
    bool isEmpty() const { return a.x >= b.x || a.y >= b.y; }
    int width() const { return b.x - a.x; }
    int height() const { return b.y - a.y; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Root of the framework's objects. A view is destroyed with destroy(), which shuts it down first.
class TObject {
  public:
    virtual ~TObject() = default;
    // Releases what the object holds on others (a group destroys its subviews here).
    virtual void shutDown() {}
    // shutDown() then delete; null is ignored.
    static void destroy(TObject* o);
};
