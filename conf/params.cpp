#include "conf/params.h"

#include <array>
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
};

// The order in which the fields are read and written: kept, a short file fails at the first
// field in this order whose bytes are missing.
std::array<Field, 9> fieldsOf(DriverParams& p) {
    return {{
        {648, 2, &p.comBase},
        {646, 1, &p.irq},
        {656, 1, &p.dialToneTimeout},
        {657, 1, &p.busyTimeout},
        {658, 2, &p.hangUpTimeout},
        {654, 1, &p.dialCount},
        {647, 1, &p.interfaceLevel},
        {662, 1, &p.aohStatus},
        {663, 1, &p.dialCheck},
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

// Load and save both open for update, so a file that cannot be written is refused at start rather
// than first at Save.
int16_t transfer(const char* mode, bool writing) {
    auto file = platform::DosFile::open(platform::machine().dos(), DRIVER_FILE, mode);
    if (!file) return -1;
    for (const Field& f : fieldsOf(driverParams)) {
        bool ok = file->seek(f.offset, platform::DosSeek::SET) == 0;
        if (ok && writing) {
            std::array<uint8_t, 2> bytes = encode(f);
            ok = file->write(bytes.data(), f.width, 1) == 1;
        } else if (ok) {
            std::array<uint8_t, 2> bytes{};
            ok = file->read(bytes.data(), f.width, 1) == 1;
            if (ok) decode(f, bytes);
        }
        if (!ok) {
            file->close();
            return -1;
        }
    }
    return file->close() == 0 ? 0 : -1;
}

}  // namespace

int16_t loadParams() { return transfer("r+b", false); }

int16_t saveParams() { return transfer("rb+", true); }

}  // namespace conf
