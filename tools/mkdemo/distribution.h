// The demo distribution diskette: our own stand-ins for the fifteen files that DVSETUP copies.
// zun01.sys carries a driver parameter block with working defaults, the two .dvb files are small
// valid notebooks, the programs are tiny DOS programs that only say they are stand-ins, and the
// rest are short texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mkdemo {

// Defaults in the stand-in driver's parameter block (bytes 646-663 of zun01.sys).
constexpr uint16_t DEFAULT_COM_BASE = 0x3F8;  // COM1
constexpr uint8_t DEFAULT_IRQ = 4;
constexpr uint8_t DEFAULT_INTERFACE_LEVEL = 3;  // ring on and on during dialing
constexpr uint8_t DEFAULT_DIAL_COUNT = 10;
constexpr uint8_t DEFAULT_DIAL_TONE = 7;    // 6.9 s in 0.99 s units
constexpr uint8_t DEFAULT_BUSY = 7;         // 70.1 s in 10.01 s units
constexpr uint16_t DEFAULT_HANG_UP = 1091;  // 60.0 s in timer ticks
constexpr uint8_t DEFAULT_AOH_STATUS = 1;   // after ring
constexpr uint8_t DEFAULT_DIAL_CHECK = 1;   // check during dialing on
constexpr size_t DRIVER_SIZE = 1200;        // more than one 1024-byte copy block

struct DemoFile {
    std::string name;  // lower case, as on the diskette
    std::vector<uint8_t> bytes;
};

// The fifteen files, in the installer's copy order.
std::vector<DemoFile> distribution();

// The parts, for the tool's own tests.
std::vector<uint8_t> driverFile();
std::vector<uint8_t> notebookFile(bool phoneBook);  // true: dvtr.dvb, false: dvte.dvb
std::vector<uint8_t> comProgram(const std::string& message);
std::vector<uint8_t> exeProgram(const std::string& message);

// Writes every file into directory (which must exist). Empty on success, else what failed.
std::string writeDistribution(const std::string& directory);

}  // namespace mkdemo
