/*
 * Turns the arguments of dvconf into a request and carries it out without opening a screen.
 * takeOptions parses first and ends a usage error with status 2; otherwise it hands back a
 * deferred run that calls runRequest on the machine. Showing, setting and the error texts all go
 * through the table in namedParams, which ties a name to a pair of functions built on the
 * conversions in conf/convert. runRequest works on the shared driverParams: peekParams must come
 * before showing or changing it, and saveParams comes last, with a mask of the fields that were
 * named.
 */
#include "conf/command_line.h"

#include <cstdio>
#include <string>

#include "conf/convert.h"
#include "conf/detect.h"
#include "conf/hardware.h"
#include "conf/other.h"

namespace conf {

namespace {

// Strips leading blanks only, the padding that "%2d" puts before a short time: " 6.9" becomes
// "6.9". Text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string decimal(int value) { return std::to_string(value); }

// A choice among single digits, as a radio button or the pair of check boxes offers it.
std::optional<int> digitIn(std::string_view text, int low, int high) {
    // The text must be exactly one character, so "01", "+1" and " 1" are refused here, although
    // the number fields, which read through parseLong, take such forms. low and high must
    // themselves be single digits.
    if (text.size() != 1 || text[0] < '0' + low || text[0] > '0' + high) return std::nullopt;
    return text[0] - '0';
}

// --- The form each dialog shows ---

std::string showComBase(const DriverParams& p) {
    // The whole value, where the dialog's three-character line would cut a stored 0x1000 or more.
    char text[8];
    // The precision pads with zeros to three digits, so 0x60 gives "060", while 0x1234 keeps all
    // four. Four digits and the NUL fit the eight bytes.
    std::snprintf(text, sizeof text, "%3.3x", static_cast<unsigned>(p.comBase));
    return text;
}
std::string showIrq(const DriverParams& p) { return decimal(p.irq); }
// Only bits 0-1 count, so a stored 0 and a stored 4 both show as 4, and a stored 5 shows as 1.
// Sign extension of a negative byte leaves those two bits as they were.
std::string showInterfaceLevel(const DriverParams& p) {
    // As the two boxes show it: bits 0-1, neither box meaning 4.
    return decimal(boxesToInterfaceLevel(static_cast<uint16_t>(int16_t{p.interfaceLevel})));
}
std::string showDialCount(const DriverParams& p) { return decimal(p.dialCount); }
// Goes through the same four-character cut as the dialog, so from 100 s on the tenths digit is
// missing here too: 1001 tenths show as "100.", point included.
std::string showTime(int32_t tenths) {
    char text[5];
    tenthsToText(tenths, text);
    return trimmed(fieldText(text));
}
std::string showDialTone(const DriverParams& p) {
    return showTime(dialToneToTenths(p.dialToneTimeout));
}
std::string showBusy(const DriverParams& p) { return showTime(busyToTenths(p.busyTimeout)); }
std::string showHangUp(const DriverParams& p) { return showTime(hangUpToTenths(p.hangUpTimeout)); }
// The cast shows the byte as unsigned, so a stored -1 reads 255 instead of a negative number.
std::string showAoh(const DriverParams& p) { return decimal(static_cast<uint8_t>(p.aohStatus)); }
std::string showDialCheck(const DriverParams& p) { return (p.dialCheck & 1) ? "on" : "off"; }

// --- What each dialog stores for a typed value ---

bool putComBase(std::string_view text, DriverParams& p) {
    // p is written only once the text has been accepted. The put functions that can refuse all
    // keep to this, and applyValue relies on it when it promises an unchanged p.
    std::optional<uint16_t> v = textToComBase(text);
    if (v) p.comBase = *v;
    return v.has_value();
}
bool putIrq(std::string_view text, DriverParams& p) {
    std::optional<int8_t> v = textToIrq(text);
    if (v) p.irq = *v;
    return v.has_value();
}
bool putInterfaceLevel(std::string_view text, DriverParams& p) {
    // Level 4 stands for no box marked, so it goes in as 0 and boxesToInterfaceLevel turns it back
    // into 4; 1 to 3 are the box bits themselves.
    std::optional<int> level = digitIn(text, 1, 4);
    if (!level) return false;
    // The boxes that show this level, stored as OK stores them.
    p.interfaceLevel = boxesToInterfaceLevel(static_cast<uint16_t>(*level == 4 ? 0 : *level));
    return true;
}
bool putDialCount(std::string_view text, DriverParams& p) {
    std::optional<uint8_t> v = textToDialCount(text);
    if (v) p.dialCount = *v;
    return v.has_value();
}
bool putDialTone(std::string_view text, DriverParams& p) {
    // Only too long a time is refused. "253" is 2530 tenths, which makes 256 units and no longer
    // fits the byte, whereas text without digits reads as 0 and is stored as one unit.
    std::optional<uint8_t> v = tenthsToDialTone(textToTenths(text));
    if (v) p.dialToneTimeout = *v;
    return v.has_value();
}
bool putBusy(std::string_view text, DriverParams& p) {
    std::optional<uint8_t> v = tenthsToBusy(textToTenths(text));
    if (v) p.busyTimeout = *v;
    return v.has_value();
}
bool putHangUp(std::string_view text, DriverParams& p) {
    // tenthsToHangUp pulls the time into its limits, so there is nothing to refuse: "5" is stored
    // as 182 ticks. That is why this row of the table has no message.
    p.hangUpTimeout = tenthsToHangUp(textToTenths(text));
    return true;
}
bool putAoh(std::string_view text, DriverParams& p) {
    std::optional<int> status = digitIn(text, 0, 3);
    if (status) p.aohStatus = static_cast<int8_t>(*status);
    return status.has_value();
}
bool putDialCheck(std::string_view text, DriverParams& p) {
    // The match is exact and in lower case; "ON" or "1" is refused.
    if (text != "on" && text != "off") return false;
    // Bits 1-7 pass through, as the box leaves them.
    p.dialCheck = static_cast<int8_t>((p.dialCheck & ~1) | (text == "on" ? 1 : 0));
    return true;
}

constexpr size_t lineOf(size_t fieldSize) { return fieldSize - 1; }  // less the NUL

}  // namespace

// Built on first use and never changed afterwards. Requests keep pointers to these rows and
// parseOptions compares them to find duplicates, so the rows must stay where they are. A length of
// 0 turns off the length check in applyValue, and a null message makes it say "refused". The order
// here is the order of both outputs.
const std::vector<NamedParam>& namedParams() {
    static const std::vector<NamedParam> params = {
        {"com-base", FIELD_COM_BASE, false, showComBase, putComBase,
         lineOf(sizeof HardwareData::baseText), "Invalid COM port base address",
         "a hexadecimal address 1 to fff"},
        {"irq", FIELD_IRQ, true, showIrq, putIrq, lineOf(sizeof HardwareData::irqText),
         "Invalid IRQ", "1 to 7"},
        {"interface-level", FIELD_INTERFACE_LEVEL, true, showInterfaceLevel, putInterfaceLevel, 0,
         nullptr, "1 to 4 (1 ring on, 2 on during dialing, 3 both, 4 neither)"},
        {"dial-count", FIELD_DIAL_COUNT, true, showDialCount, putDialCount,
         lineOf(sizeof OtherData::dialsText), "Invalid  Number of dials", "1 to 255"},
        {"dial-tone-timeout", FIELD_DIAL_TONE_TIMEOUT, false, showDialTone, putDialTone,
         lineOf(sizeof DetectData::dialToneText), "Invalid  Detect Dialtone Timeout",
         "seconds up to 252.9"},
        {"busy-timeout", FIELD_BUSY_TIMEOUT, false, showBusy, putBusy,
         lineOf(sizeof DetectData::busyText), "Invalid  Detect Busy Timeout",
         "seconds up to 2557.5"},
        {"hang-up-timeout", FIELD_HANG_UP_TIMEOUT, false, showHangUp, putHangUp,
         lineOf(sizeof DetectData::hangUpText), nullptr, "seconds (kept within 10.0 to 1000.0)"},
        {"aoh-status", FIELD_AOH_STATUS, true, showAoh, putAoh, 0, nullptr,
         "0 to 3 (0 disable, 1 after ring, 2 after pick up, 3 on request)"},
        {"dial-check", FIELD_DIAL_CHECK, false, showDialCheck, putDialCheck, 0, nullptr,
         "on or off"},
    };
    return params;
}

// The whole name must match, in the same case; an unknown name gives null, which parseOptions
// turns into a list of the valid names.
const NamedParam* findParam(std::string_view name) {
    for (const NamedParam& param : namedParams())
        if (name == param.name) return &param;
    return nullptr;
}

std::string showLines(const DriverParams& p) {
    std::string lines;
    for (const NamedParam& param : namedParams())
        lines += std::string(param.name) + "=" + param.show(p) + "\n";
    return lines;
}

std::string showJson(const DriverParams& p) {
    // Every shown form is digits, letters, points and a sign: nothing to escape.
    std::string json = "{";
    for (const NamedParam& param : namedParams()) {
        // More than the opening brace means that a parameter is already there, so the comma never
        // comes before the first one.
        if (json.size() > 1) json += ", ";
        const std::string value = param.show(p);
        json += "\"" + std::string(param.name) + "\": ";
        // Rows marked as numbers print plain decimal without padding, which JSON accepts bare:
        // "irq": 4. The others need quotes, since 3f8, "252." or on would not be JSON values.
        json += param.number ? value : "\"" + value + "\"";
    }
    return json + "}\n";
}

std::string applyValue(const NamedParam& param, std::string_view text, DriverParams& p) {
    std::string why;
    // The length is checked before the value because the conversions keep only the low 16 bits:
    // "10001" as com-base would otherwise be accepted as 1.
    if (param.length != 0 && text.size() > param.length) {
        why = "longer than the dialog's line of " + std::to_string(param.length) +
              (param.length == 1 ? " character" : " characters");
    } else if (!param.put(text, p)) {
        why = param.message ? param.message : "refused";
    } else {
        return {};
    }
    return std::string(param.name) + "=" + std::string(text) + ": " + why + "; accepts " +
           param.accepts;
}

const char* const USAGE =
    "usage: dvconf [--help | --version]\n"
    "       dvconf --show [--json]\n"
    "       dvconf --set NAME=VALUE...\n";

// One pass collects flags and assignments, and the combinations are judged after it, so the order
// of the options does not matter to them. Names and the NAME=VALUE form are checked here; the
// values themselves wait for runRequest, so a bad name ends with status 2 and a bad value with
// status 1.
std::optional<Request> parseOptions(const std::vector<std::string>& arguments, std::string* error) {
    Request request;
    bool show = false, json = false, set = false;
    auto refuse = [&](std::string why) -> std::optional<Request> {
        *error = std::move(why);
        return std::nullopt;
    };
    auto assign = [&](std::string_view assignment) -> bool {
        // The first equals sign splits, so a value may contain more of them. "irq=" passes here
        // with an empty value, and putIrq refuses it later.
        const size_t equals = assignment.find('=');
        if (equals == std::string_view::npos) {
            *error = "'" + std::string(assignment) + "': not NAME=VALUE";
            return false;
        }
        const std::string_view name = assignment.substr(0, equals);
        const NamedParam* param = findParam(name);
        if (!param) {
            std::string names;
            for (const NamedParam& p : namedParams())
                names += std::string(names.empty() ? "" : ", ") + p.name;
            *error = "no parameter '" + std::string(name) + "' (names: " + names + ")";
            return false;
        }
        // Comparing pointers is enough, because findParam returns rows of the one static table. A
        // repeated name is an error; the last value does not win.
        for (const auto& [given, value] : request.assignments) {
            if (given == param) {
                *error = std::string(param->name) + " given twice";
                return false;
            }
        }
        request.assignments.emplace_back(param, std::string(assignment.substr(equals + 1)));
        return true;
    };
    for (const std::string& argument : arguments) {
        if (argument == "--show") {
            show = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--set") {
            set = true;
        } else if (argument.rfind("--set=", 0) == 0) {
            set = true;
            if (!assign(std::string_view(argument).substr(6))) return std::nullopt;
        } else if (argument == "--help" || argument == "--version") {
            return refuse(argument + " takes no other argument");
        } else if (argument.rfind("-", 0) == 0 && argument != "-") {
            // This test has to follow the one for "--set=", which also begins with a dash. A lone
            // "-" passes on and fails as an assignment instead.
            return refuse("unrecognized option '" + argument + "'");
        } else if (!set) {
            return refuse("'" + argument + "': NAME=VALUE comes after --set");
        } else if (!assign(argument)) {
            return std::nullopt;
        }
    }
    if (set && (show || json)) return refuse("--set does not go with --show or --json");
    if (set && request.assignments.empty()) return refuse("--set needs NAME=VALUE");
    // --json needs no --show beside it, and an empty argument list becomes a plain show.
    request.kind = set ? Request::SET : json ? Request::JSON : Request::SHOW;
    return request;
}

int runRequest(platform::Machine& machine, const Request& request) {
    const std::string prefix = "dvconf: ";
    // A scratch copy for the trial run. Whether a put function accepts depends on the text alone,
    // not on what p holds, so a value accepted here is accepted again over the file's values.
    DriverParams wanted;
    if (request.kind == Request::SET) {
        // Every value is checked before the file is touched: one refused value writes nothing.
        std::string refused;
        for (const auto& [param, text] : request.assignments) {
            const std::string why = applyValue(*param, text, wanted);
            if (!why.empty()) refused += prefix + why + "\n";
        }
        if (!refused.empty()) {
            machine.printError(refused);
            return 1;
        }
    }
    // driverParams is shared, so it is reset before reading and values from earlier use do not
    // carry over.
    driverParams = DriverParams{};
    // A look needs no write access; a file that cannot be written is told so by its save. The
    // screen would go on with the initial values; here there is nothing to show or to change.
    if (peekParams() != 0) {
        machine.printError(prefix + "Can't read from " + DRIVER_FILE + "\n");
        return 1;
    }
    if (request.kind != Request::SET) {
        machine.print(request.kind == Request::JSON ? showJson(driverParams)
                                                    : showLines(driverParams));
        return 0;
    }
    uint16_t fields = 0;
    // Applied again, now on what was read, because dial-check keeps bits 1-7 of the stored byte: a
    // stored 6 set to "on" becomes 7. Copying from the scratch record would lose them.
    for (const auto& [param, text] : request.assignments) {
        applyValue(*param, text, driverParams);  // accepted above; now over the file's values
        fields |= param->field;
    }
    if (saveParams(fields) != 0) {
        machine.printError(prefix + "Can't write to " + DRIVER_FILE + "\n");
        return 1;
    }
    // Starts as the DOS name, so the message still names the file if resolve leaves the string
    // alone.
    std::string host = DRIVER_FILE;
    machine.dos().resolve(DRIVER_FILE, &host);
    machine.print(prefix + "saved " + host + "\n");
    return 0;
}

platform::OptionRun takeOptions(const std::vector<std::string>& arguments) {
    std::string error;
    std::optional<Request> request = parseOptions(arguments, &error);
    if (!request) {
        // There is no machine to print through at this point, so the message goes straight to
        // standard error.
        std::fprintf(stderr, "dvconf: %s\n%s", error.c_str(), USAGE);
        return platform::OptionRun::exit(2);
    }
    // The request is captured by value because the run outlives this function. Its row pointers
    // stay valid, as the table is static.
    return platform::OptionRun::screenless(
        [request = *request](platform::Machine& machine) { return runRequest(machine, request); });
}

}  // namespace conf
