// Conversions between the driver's stored parameter values and the texts of the dialogs' input
// lines. Pure functions; every text is written bounded into its fixed-size record field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace conf {

// Result of reading a number the way the C library's strtol does with a 32-bit long.
struct ParsedLong {
    int32_t value;  // 0 without digits; LONG_MAX / LONG_MIN when out of range
    size_t stop;    // index of the first character not read; 0 when no digit was found
};

// Leading white space, an optional sign, for base 16 an optional "0x"/"0X", then digits of the
// base (either case); reading stops at the first other character.
ParsedLong parseLong(std::string_view text, int base);

// Text of a NUL-terminated record field, never reading past its size.
std::string_view fieldText(const char* field, size_t size);
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

// snprintf into a record field: the text is cut to size - 1 characters and always terminated.
void formatField(char* field, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// --- Hardware and other parameters ---

// "%3.3x": "3f8", "060"; a base of 0x1000 or more shows its first three digits only.
void comBaseToText(uint16_t comBase, char (&text)[4]);
// The IRQ as one character. A byte outside 0-9 does not fit the field and shows "?", which reads
// back as invalid, so OK without typing keeps the stored byte.
void irqToText(int8_t irq, char (&text)[2]);
// "%3d": " 66".
void dialCountToText(uint8_t dialCount, char (&text)[4]);

// Hexadecimal base address: accepted when its low 16 bits are neither 0 nor 0x1000 and above.
std::optional<uint16_t> textToComBase(std::string_view text);
// Decimal IRQ, low 16 bits taken as signed: accepted in 1-7.
std::optional<int8_t> textToIrq(std::string_view text);
// Decimal number of dials, low 16 bits taken as signed: accepted in 1-255.
std::optional<uint8_t> textToDialCount(std::string_view text);

// Interface level from the two check boxes: their bits 0-1, or 4 when neither is marked.
int8_t boxesToInterfaceLevel(uint16_t boxes);

// --- Detection timeouts, in tenths of a second ---

int32_t dialToneToTenths(uint8_t stored);  // one unit 0.99 s
int32_t busyToTenths(uint8_t stored);      // one unit 10.01 s
// One unit 0.055 s. The field is signed, but a value of 32768 or more is shown as the unsigned
// tick count its bytes hold, never as a negative time.
int32_t hangUpToTenths(int16_t stored);

// "%2d.%1.1d" of tenths / 10 and tenths % 10, cut to the four characters of the input line:
// "100.1" shows as "100.", "1000.0" as "1000".
void tenthsToText(int32_t tenths, char (&text)[5]);
// Whole seconds, then the first digit written after a point; never negative.
int32_t textToTenths(std::string_view text);

// Stored units for a typed time: 0 becomes 1; nothing when above 255 (the caller reports it).
std::optional<uint8_t> tenthsToDialTone(int32_t tenths);
std::optional<uint8_t> tenthsToBusy(int32_t tenths);
// Ticks pulled into 182-18182 (10.0 s to 1000.0 s).
int16_t tenthsToHangUp(int32_t tenths);

}  // namespace conf
