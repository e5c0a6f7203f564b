// dvconf without a screen: the parameters shown as name=value lines or one JSON object, and
// changes to some of them with exactly the dialogs' checks, conversions and rounding.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf/params.h"
#include "platform/machine.h"

namespace conf {

// One parameter by its command-line name.
struct NamedParam {
    const char* name;  // "com-base"
    uint16_t field;    // its ParamField
    bool number;       // a JSON number; else a JSON string
    // The value in the form the dialog shows it: "3f8", "6.9", "on".
    std::string (*show)(const DriverParams& p);
    // Puts into p what the dialog stores for text typed into its line (or the choice it names);
    // false when the dialog refuses it, p then unchanged.
    bool (*put)(std::string_view text, DriverParams& p);
    size_t length;        // characters the dialog's line holds; 0 for a choice, not a line
    const char* message;  // the dialog's own message for a refused value, or null
    const char* accepts;  // what it takes, for the line that refuses a value
};

// The nine, in the order --show lists them.
const std::vector<NamedParam>& namedParams();
const NamedParam* findParam(std::string_view name);

// name=value lines, and the same as one JSON object on one line.
std::string showLines(const DriverParams& p);
std::string showJson(const DriverParams& p);

// Applies one typed value to p as the dialog would. Empty on success; else the line that refuses
// it ("irq=9: Invalid IRQ; accepts 1 to 7"), p unchanged. Text longer than the dialog's line
// holds is refused: the dialog could not take it.
std::string applyValue(const NamedParam& param, std::string_view text, DriverParams& p);

// What the command line asks for.
struct Request {
    enum Kind { SHOW, JSON, SET } kind = SHOW;
    std::vector<std::pair<const NamedParam*, std::string>> assignments;  // SET, in order given
};

// The usage lines of the options.
extern const char* const USAGE;

// The arguments after the program's name: a request, or nothing with *error set to why the
// command line is refused (a usage error). --help and --version stand alone, so here they are
// refused too.
std::optional<Request> parseOptions(const std::vector<std::string>& arguments, std::string* error);

// Runs a request on the machine (the file as the screen finds it: ZUN01.SYS in the current
// directory of the current drive). 0 when done; 1 when a value is refused (one line each on
// standard error, nothing written) or the file cannot be read or written.
int runRequest(platform::Machine& machine, const Request& request);

// The program's own options for the host's entry point: parse, then a run without a screen.
// A usage error is told on standard error with the usage lines (status 2).
platform::OptionRun takeOptions(const std::vector<std::string>& arguments);

}  // namespace conf
