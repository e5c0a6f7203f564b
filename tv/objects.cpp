/*
 * Rectangle arithmetic that changes the rectangle in place and returns it, so calls can be
 * chained, and the two-step destruction of framework objects.
 */
#include "tv/objects.h"

#include <algorithm>

TRect& TRect::move(int dx, int dy) {
    a.x += dx, a.y += dy, b.x += dx, b.y += dy;
    return *this;
}

TRect& TRect::grow(int dx, int dy) {
    a.x -= dx, a.y -= dy, b.x += dx, b.y += dy;
    return *this;
}

TRect& TRect::intersect(const TRect& r) {
    a.x = std::max(a.x, r.a.x), a.y = std::max(a.y, r.a.y);
    b.x = std::min(b.x, r.b.x), b.y = std::min(b.y, r.b.y);
    // Keep an empty result well-formed so width() and height() never go negative.
    b.x = std::max(b.x, a.x), b.y = std::max(b.y, a.y);
    return *this;
}

TRect& TRect::Union(const TRect& r) {
    a.x = std::min(a.x, r.a.x), a.y = std::min(a.y, r.a.y);
    b.x = std::max(b.x, r.b.x), b.y = std::max(b.y, r.b.y);
    return *this;
}

void TObject::destroy(TObject* o) {
    if (o == nullptr) return;
    // This must come before delete: a virtual call made from the base destructor would no longer
    // reach an override.
    o->shutDown();
    delete o;
}
