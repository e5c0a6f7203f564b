/*
 * Converts between the units the driver stores and the short texts of the input lines, in integer
 * arithmetic throughout. Typed text goes through parseLong, then a range check or a conversion
 * from tenths of a second to stored units; stored values take the opposite way and end in
 * formatField, which cuts them to the field. A refused value comes back as an empty optional, and
 * the hang-up time is clamped instead.
 */
#include "conf/convert.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace conf {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 lies above both bases in use, so a character that is no digit ends the reading loop through
// the same comparison as a digit too large for the base.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Low 16 bits of a long, as a signed 16-bit number.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

int32_t clampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

ParsedLong parseLong(std::string_view text, int base) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a digit follows; "0xg" reads as 0, stopping at the x.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16) {
        i += 2;
    }
    size_t first = i;
    int64_t magnitude = 0;
    // One more than the largest int32_t, so that "-2147483648" is still exact after negation; a
    // positive value is brought down by clampToInt32.
    constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < text.size() && digitValue(text[i]) < base) {
        magnitude = magnitude * base + digitValue(text[i]);
        if (magnitude > LIMIT) magnitude = LIMIT;  // saturate; strtol gives LONG_MAX / LONG_MIN
        ++i;
    }
    // Blanks or a sign without digits count as nothing read, so stop goes back to 0.
    if (i == first) return {0, 0};
    int64_t value = negative ? -magnitude : magnitude;
    return {clampToInt32(value), i};
}

std::string_view fieldText(const char* field, size_t size) {
    // A field filled to its last byte has no NUL, so the search is bounded by size.
    return std::string_view(field, strnlen(field, size));
}

void formatField(char* field, size_t size, const char* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, size, format, args);
    va_end(args);
}

void comBaseToText(uint16_t comBase, char (&text)[4]) {
    formatField(text, sizeof text, "%3.3x", static_cast<unsigned>(comBase));
}

void irqToText(int8_t irq, char (&text)[2]) {
    if (irq >= 0 && irq <= 9)
        formatField(text, sizeof text, "%1.1d", irq);
    else
        formatField(text, sizeof text, "?");
}

void dialCountToText(uint8_t dialCount, char (&text)[4]) {
    formatField(text, sizeof text, "%3d", dialCount);
}

std::optional<uint16_t> textToComBase(std::string_view text) {
    uint16_t value = static_cast<uint16_t>(parseLong(text, 16).value & 0xFFFF);
    if (value == 0 || value >= 0x1000) return std::nullopt;
    return value;
}

std::optional<int8_t> textToIrq(std::string_view text) {
    int16_t value = low16(parseLong(text, 10).value);
    if (value < 1 || value > 7) return std::nullopt;
    return static_cast<int8_t>(value);
}

std::optional<uint8_t> textToDialCount(std::string_view text) {
    int16_t value = low16(parseLong(text, 10).value);
    if (value < 1 || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

int8_t boxesToInterfaceLevel(uint16_t boxes) {
    int level = boxes & 3;
    return static_cast<int8_t>(level == 0 ? 4 : level);
}

// One unit is 9.9 tenths, and the 5 rounds to the nearest: 7 units give 698 / 10 = 69, shown as
// 6.9.
int32_t dialToneToTenths(uint8_t stored) { return (99 * int32_t{stored} + 5) / 10; }

int32_t busyToTenths(uint8_t stored) { return (1001 * int32_t{stored} + 5) / 10; }

// One tick is 11/20 of a tenth: 1091 ticks give 12011 / 20 = 600, or 60.0 s.
int32_t hangUpToTenths(int16_t stored) {
    int32_t ticks = stored >= 0 ? stored : static_cast<uint16_t>(stored);
    return (11 * ticks + 10) / 20;
}

void tenthsToText(int32_t tenths, char (&text)[5]) {
    formatField(text, sizeof text, "%2d.%1.1d", static_cast<int>(tenths / 10),
                static_cast<int>(tenths % 10));
}

int32_t textToTenths(std::string_view text) {
    ParsedLong whole = parseLong(text, 10);
    // Widened first, because a saturated whole part times ten would overflow 32 bits.
    int64_t tenths = int64_t{whole.value} * 10;
    if (tenths < 0) return 0;
    int64_t fraction = 0;
    if (whole.stop < text.size() && text[whole.stop] == '.') {
        fraction = parseLong(text.substr(whole.stop + 1), 10).value;
        if (fraction < 0) fraction = 0;
        while (fraction >= 10) fraction /= 10;
    }
    return clampToInt32(tenths + fraction);
}

namespace {

std::optional<uint8_t> toByteUnits(int64_t q) {
    if (q <= 0) q = 1;  // the shortest time stored is one unit
    if (q > 255) return std::nullopt;
    return static_cast<uint8_t>(q);
}

}  // namespace

std::optional<uint8_t> tenthsToDialTone(int32_t tenths) {
    // Adding about half the divisor rounds to the nearest unit: 69 tenths give 740 / 99 = 7.
    return toByteUnits((10 * int64_t{tenths} + 50) / 99);
}

std::optional<uint8_t> tenthsToBusy(int32_t tenths) {
    return toByteUnits((10 * int64_t{tenths} + 501) / 1001);
}

int16_t tenthsToHangUp(int32_t tenths) {
    // The inverse of hangUpToTenths: 600 tenths give 12006 / 11 = 1091. The limits are applied in
    // 64 bits, before the result is narrowed to int16_t.
    int64_t q = (20 * int64_t{tenths} + 6) / 11;
    if (q > 18182) q = 18182;
    if (q < 182) q = 182;
    return static_cast<int16_t>(q);
}

}  // namespace conf
