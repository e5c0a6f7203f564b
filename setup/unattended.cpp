// The unattended installation: the steps of runSetup in the same order, each reported in a line
// instead of a box, and no return to a prompt after a refused drive.
#include "setup/unattended.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "setup/install.h"

namespace setup {

// Turns the command line into a choice of run and carries out the installation without a screen.
// takeSetupOptions has readCommandLine parse the words and, for a destination and source pair,
// hands back a run that calls runUnattended. That one checks both drives, copies the files and
// wires the two boot files, sending each outcome through one Reporter, whose finish gives the exit
// status. A refused drive ends the run early, while a file that fails to copy does not stop the
// steps after it.
const char* const SETUP_USAGE =
    "usage: dvsetup [--help | --version]\n"
    "       dvsetup --destination X --source Y\n";

namespace {

// "C", "c" or "C:": the upper-case letter, else 0.
char driveLetter(std::string_view value) {
    // "C:" is cut to "C". "C:\" is too long to be cut, fails the length test below and gives 0.
    if (value.size() == 2 && value[1] == ':') value.remove_suffix(1);
    if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0]))) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
}

// The box texts are centred with leading blanks; a line wants the words only.
std::string errorText(int code) {
    // The bounds keep the index within codes 1 to 6; another code gives an empty text.
    std::string_view text = code > 0 && code < 7 ? errorTexts[code] : "";
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

std::string upper(std::string text) {
    // The cast matters for characters above 0x7F, which could be negative as char and are then not
    // valid for toupper.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Prints the outcomes and remembers whether one of them was a failure. complete_ is never set back
// to true, so a single failed step makes the final status 1 whatever succeeds after it.
class Reporter {
  public:
    explicit Reporter(platform::Machine& machine) : machine_(machine) {}
    void done(const std::string& line) { machine_.print(line + "\n"); }
    void failed(const std::string& what, int code) {
        machine_.printError("dvsetup: " + what + ": " + errorText(code) + "\n");
        complete_ = false;
    }
    // Names each drive letter met unmapped, with the variable that would map it, as the screen's
    // run does at its end; the status.
    int finish(platform::Dos& dos) {
        // Bit 0 stands for A: a value of 5 (bits 0 and 2) names A and C.
        const uint32_t met = dos.unmappedDrivesMet();
        for (int d = 0; d < 26; ++d) {
            if (!(met & (1u << d))) continue;
            const std::string letter(1, static_cast<char>('A' + d));
            machine_.printError("dvsetup: drive " + letter + ": is not mapped: set ZUN_DRIVE_" +
                                letter + " to its directory\n");
        }
        return complete_ ? 0 : 1;
    }

  private:
    platform::Machine& machine_;
    bool complete_ = true;
};

void reportBootFile(Reporter& report, const char* file, const char* backup, int code,
                    BootFileChange change, const char* already) {
    // Looked at first: change is only used for a step that succeeded.
    if (code != RESULT_OK) {
        report.failed(file, code);
        return;
    }
    const std::string name = file;
    switch (change) {
        case BootFileChange::BACKED_UP:
            report.done("changed " + name + ", backup in " + backup);
            break;
        case BootFileChange::MADE:
            report.done("made " + name + ", nothing to back up");
            break;
        case BootFileChange::MADE_FROM_BACKUP:
            report.done("made " + name + " with the old content of " + backup);
            break;
        case BootFileChange::WIRED_ALREADY:
            report.done("left " + name + " as it was: it " + already + " already");
            break;
    }
}

}  // namespace

// Errors met while parsing win over --help, --help wins over --version, and both win over the
// pairing check, so "--help --source C" still asks for help. When an option is repeated, its last
// letter counts.
Asked readCommandLine(int argc, char** argv, UnattendedChoice* choice, std::string* problem) {
    // Starts at 1 and stays far below ':' and '?', the codes getopt_long itself returns for a
    // missing value and an unknown option.
    enum { DESTINATION = 1, SOURCE, HELP, VERSION };
    static const option OPTIONS[] = {
        {"destination", required_argument, nullptr, DESTINATION},
        {"source", required_argument, nullptr, SOURCE},
        {"help", no_argument, nullptr, HELP},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    *choice = UnattendedChoice{};
    problem->clear();
    bool help = false, version = false;
    opterr = 0;  // the lines are ours, named after the program and not its path
    optind = 0;  // a full start again: the command line may be read more than once
    for (;;) {
        // Noted before the call, which moves optind on, so that a message can quote the word at
        // fault. An optind of 0 asks for a restart, and the scan then begins at word 1.
        const int at = optind == 0 ? 1 : optind;
        // The plus stops the scan at the first word that is no option, so argv is not reordered
        // and the index above stays right. The colon makes a missing value come back as ':' and
        // not as '?'.
        const int got = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (got == -1) break;
        const std::string given = at < argc ? argv[at] : "";
        switch (got) {
            case DESTINATION:
            case SOURCE: {
                const char letter = driveLetter(optarg);
                if (letter == 0) {
                    *problem = std::string(got == DESTINATION ? "--destination" : "--source") +
                               " takes a drive letter, with or without a colon, not '" + optarg +
                               "'";
                    return Asked::USAGE_ERROR;
                }
                (got == DESTINATION ? choice->destination : choice->source) = letter;
                break;
            }
            case HELP:
                help = true;
                break;
            case VERSION:
                version = true;
                break;
            case ':':
                *problem = "option " + given.substr(0, given.find('=')) + " needs a drive letter";
                return Asked::USAGE_ERROR;
            // Only the part before an equals sign is quoted: "--colour=red" is reported as
            // "--colour".
            default:
                *problem = "unknown option " + given.substr(0, given.find('='));
                return Asked::USAGE_ERROR;
        }
    }
    // The scan stopped before the end, so a word that is no option is left over.
    if (optind < argc) {
        *problem = std::string("unexpected argument ") + argv[optind];
        return Asked::USAGE_ERROR;
    }
    if (help) return Asked::HELP;
    if (version) return Asked::VERSION;
    // True when exactly one of the two letters is missing.
    if ((choice->destination == 0) != (choice->source == 0)) {
        *problem = "--destination and --source go together";
        return Asked::USAGE_ERROR;
    }
    // Both letters are set or neither is by now, so testing one is enough.
    return choice->destination ? Asked::SCREENLESS : Asked::SCREEN;
}

platform::OptionRun takeSetupOptions(const std::vector<std::string>& arguments) {
    // getopt_long skips word 0 as the program's name, so one has to stand before the arguments.
    std::vector<std::string> words{"dvsetup"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not grow or change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    // Ends the array as main's argv ends; the count passed below leaves it out.
    argv.push_back(nullptr);
    UnattendedChoice choice;
    std::string problem;
    switch (readCommandLine(static_cast<int>(words.size()), argv.data(), &choice, &problem)) {
        case Asked::USAGE_ERROR:
            std::fprintf(stderr, "dvsetup: %s\n%s", problem.c_str(), SETUP_USAGE);
            std::fflush(stderr);
            return platform::OptionRun::exit(2);
        case Asked::HELP:
            return platform::OptionRun::help();
        case Asked::VERSION:
            return platform::OptionRun::version();
        case Asked::SCREEN:
            return platform::OptionRun::screen();
        case Asked::SCREENLESS:
            break;
    }
    // The choice is captured by value, since the local one is gone by the time the run is called.
    return platform::OptionRun::screenless(
        [choice](platform::Machine& machine) { return runUnattended(machine, choice); });
}

int runUnattended(platform::Machine& machine, const UnattendedChoice& choice) {
    platform::Dos& dos = machine.dos();
    Reporter report(machine);
    // A refusal here gives status 2 and skips finish; failures further down give 1.
    if (std::string refused = claimBootDrive(dos); !refused.empty()) {
        machine.printError("dvsetup: " + refused + "\n");
        return 2;
    }

    // The answers as typed at the prompts.
    const std::string destination = std::string(1, choice.destination) + ":";
    const std::string source = std::string(1, choice.source) + ":";
    if (int code = checkDestination(destination.c_str()); code != RESULT_OK) {
        report.failed("destination drive " + destination.substr(0, 1), code);
        // Goes through finish so that a drive refused for want of a mapping is also named with the
        // variable to set.
        return report.finish(dos);
    }
    std::string host;
    dos.resolve(destination + "\\DV", &host);
    report.done("destination " + destination + "\\DV is " + host + " on this host");
    if (int code = checkSource(source.c_str()); code != RESULT_OK) {
        report.failed("source drive " + source.substr(0, 1), code);
        return report.finish(dos);
    }

    for (const char* name : distributionFiles) {
        const std::string from = std::string(sourcePrefix) + name;
        // With destination C and a name such as zun01.sys this is C:\DV\ZUN01.SYS.
        const std::string to = destination + "\\DV\\" + upper(name);
        bool kept = false;
        const int code = copyFile(name, &kept);
        if (code == RESULT_OK) {
            report.done(kept ? "kept " + to + ", the notebook already there"
                             : "copied " + from + " to " + to);
        } else {
            // The message names the file at fault: the source when it could not be found, else the
            // target.
            report.failed(code == RESULT_CANT_FIND_FILE ? from : to, code);
        }
    }
    dos.closeAll();

    BootFileChange change = BootFileChange::MADE;
    int code = wireConfigSys(&change);
    reportBootFile(report, CONFIG_SYS, CONFIG_BACKUP, code, change, "loads the driver");
    // Runs whatever became of CONFIG_SYS; both results count towards the status.
    code = wireAutoexecBat(&change);
    reportBootFile(report, AUTOEXEC_BAT, AUTOEXEC_BACKUP, code, change, "starts the programs");
    return report.finish(dos);
}

}  // namespace setup
