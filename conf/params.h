// The driver's nine operating parameters and their block in the driver file ZUN01.SYS.
#pragma once
#include <cstdint>

namespace conf {

// Program-wide copy of the parameter block. The initial values are what the dialogs show when
// the driver file cannot be read.
struct DriverParams {
    uint16_t comBase = 0x3F8;     // offset 648, 16 bits little-endian: COM port base address
    int8_t irq = 4;               // offset 646: IRQ line of the port
    uint8_t dialToneTimeout = 7;  // offset 656: units of 0.99 s
    uint8_t busyTimeout = 7;      // offset 657: units of 10.01 s
    int16_t hangUpTimeout = 7;    // offset 658, 16 bits: timer ticks of 0.055 s
    uint8_t dialCount = 66;       // offset 654
    int8_t interfaceLevel = 4;    // offset 647: 1 ring on, 2 on during dialing, 3 both, 4 neither
    int8_t aohStatus = 0;  // offset 662: 0 disable, 1 after ring, 2 after pick up, 3 on request
    int8_t dialCheck = 1;  // offset 663: bit 0 = check during dialing, other bits kept
};

extern DriverParams driverParams;

// Name of the driver file, looked up in the current directory only.
inline constexpr const char* DRIVER_FILE = "ZUN01.SYS";

// Reads the nine fields of ZUN01.SYS into driverParams, one seek and one read per field.
// 0 on success; -1 when the file is missing, refused for writing, too short or fails to close.
// Fields read before a failure keep the file's values, the rest keep what they held.
int16_t loadParams();
// The same for a look only: a file refused for writing is read all the same.
int16_t peekParams();

// The fields of the block, one bit each, for a save of some of them.
enum ParamField : uint16_t {
    FIELD_COM_BASE = 1 << 0,
    FIELD_IRQ = 1 << 1,
    FIELD_DIAL_TONE_TIMEOUT = 1 << 2,
    FIELD_BUSY_TIMEOUT = 1 << 3,
    FIELD_HANG_UP_TIMEOUT = 1 << 4,
    FIELD_DIAL_COUNT = 1 << 5,
    FIELD_INTERFACE_LEVEL = 1 << 6,
    FIELD_AOH_STATUS = 1 << 7,
    FIELD_DIAL_CHECK = 1 << 8,
};
inline constexpr uint16_t ALL_FIELDS = 0x1FF;

// Writes the chosen fields of driverParams into the existing ZUN01.SYS as one piece: the bytes
// from the first chosen field to the end of the last are read as they are on disk now, the
// fields are put into them, and they go back in one write that is committed to the disk before
// the call returns 0. So a save cut short anywhere leaves every field old or every field new, and
// the bytes between the fields are those on disk at the save, whoever changed them since the
// load. A missing file is never created; past the end of a short file the gap reads as zeros, as
// the host fills it. -1 on any failure.
int16_t saveParams(uint16_t fields = ALL_FIELDS);

}  // namespace conf
