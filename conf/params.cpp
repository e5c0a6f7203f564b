#include "conf/params.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/machine.h"

namespace conf {

DriverParams driverParams;

namespace {

struct Field {
    int32_t offset;
    size_t width;  // 1 or 2 bytes
    void* value;
    uint16_t bit;  // its ParamField
};

// The order in which the fields are read and written: kept, a short file fails at the first
// field in this order whose bytes are missing.
std::array<Field, 9> fieldsOf(DriverParams& p) {
    return {{
        {648, 2, &p.comBase, FIELD_COM_BASE},
        {646, 1, &p.irq, FIELD_IRQ},
        {656, 1, &p.dialToneTimeout, FIELD_DIAL_TONE_TIMEOUT},
        {657, 1, &p.busyTimeout, FIELD_BUSY_TIMEOUT},
        {658, 2, &p.hangUpTimeout, FIELD_HANG_UP_TIMEOUT},
        {654, 1, &p.dialCount, FIELD_DIAL_COUNT},
        {647, 1, &p.interfaceLevel, FIELD_INTERFACE_LEVEL},
        {662, 1, &p.aohStatus, FIELD_AOH_STATUS},
        {663, 1, &p.dialCheck, FIELD_DIAL_CHECK},
    }};
}

// Field value as it lies in the file: low byte first.
std::array<uint8_t, 2> encode(const Field& f) {
    std::array<uint8_t, 2> bytes{};
    if (f.width == 2) {
        uint16_t v;
        std::memcpy(&v, f.value, 2);
        bytes = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    } else {
        std::memcpy(bytes.data(), f.value, 1);
    }
    return bytes;
}

void decode(const Field& f, const std::array<uint8_t, 2>& bytes) {
    if (f.width == 2) {
        uint16_t v = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        std::memcpy(f.value, &v, 2);
    } else {
        std::memcpy(f.value, bytes.data(), 1);
    }
}

// Both load and save open the file for update, so a file that cannot be written is refused at
// start rather than first at Save.
constexpr const char* UPDATE_MODE = "r+b";

// One seek and one read per field: a short file fails at the first field, in this order, whose
// bytes are missing, and the fields before it keep the file's values.
int16_t readFields(const char* mode) {
    auto file = platform::DosFile::open(platform::machine().dos(), DRIVER_FILE, mode);
    if (!file) return -1;
    for (const Field& f : fieldsOf(driverParams)) {
        std::array<uint8_t, 2> bytes{};
        if (file->seek(f.offset, platform::DosSeek::SET) != 0 ||
            file->read(bytes.data(), f.width, 1) != 1) {
            file->close();
            return -1;
        }
        decode(f, bytes);
    }
    return file->close() == 0 ? 0 : -1;
}

}  // namespace

int16_t loadParams() { return readFields(UPDATE_MODE); }

int16_t peekParams() { return readFields("rb"); }

int16_t saveParams(uint16_t fields) {
    // The span that the chosen fields cover.
    int32_t start = INT32_MAX, end = 0;
    for (const Field& f : fieldsOf(driverParams)) {
        if (!(fields & f.bit)) continue;
        start = std::min(start, f.offset);
        end = std::max(end, f.offset + static_cast<int32_t>(f.width));
    }
    if (end == 0) return 0;
    auto file = platform::DosFile::open(platform::machine().dos(), DRIVER_FILE, UPDATE_MODE);
    if (!file) return -1;
    std::array<uint8_t, 18> span{};  // at most the whole block, 646-663
    const size_t size = static_cast<size_t>(end - start);
    bool ok = file->seek(start, platform::DosSeek::SET) == 0;
    if (ok) {
        file->read(span.data(), 1, size);  // short at the end of a short file
        ok = !file->error();
    }
    for (const Field& f : fieldsOf(driverParams)) {
        if (!(fields & f.bit)) continue;
        const std::array<uint8_t, 2> bytes = encode(f);
        std::memcpy(span.data() + (f.offset - start), bytes.data(), f.width);
    }
    // Nothing reaches the file before this one write; "saved" only once it is on the disk.
    ok = ok && file->seek(start, platform::DosSeek::SET) == 0 &&
         file->write(span.data(), size, 1) == 1 && file->commit() == 0;
    const bool closed = file->close() == 0;
    return ok && closed ? 0 : -1;
}

}  // namespace conf
