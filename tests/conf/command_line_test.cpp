// dvconf --show, --json and --set on the real binary: one table of typed values run through the
// dialogs (keys, headless, in this process) and through --set, round trips, every refused value
// and usage error, the file rule, and kills in the middle of saves.
#include "conf/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conf/app.h"
#include "conf/params.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/test_support.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// --- The real binary ---

struct Result {
    int status = -1;  // -signal when a signal ended it
    std::string out, err;
};

// Starts dvconf with the arguments in cwd, standard input closed, no ZUN_ variable but env.
pid_t startDvconf(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& outFile, const std::string& errFile,
                  const std::vector<std::string>& env = {}, bool traced = false) {
    std::vector<std::string> argv = {zun::run::binary("dvconf")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs;
    std::string sanitizer = "ASAN_OPTIONS=";
    // Copies the environment but for two kinds: ZUN_ variables are dropped, so only those in env
    // reach dvconf, and ASAN_OPTIONS is held back to be put in once. Its old value is kept and
    // closed with a colon, so a=1 becomes a=1:detect_leaks=0 for a traced run.
    for (char** e = environ; *e; ++e) {
        const std::string_view var = *e;
        if (var.substr(0, 13) == "ASAN_OPTIONS=")
            sanitizer += std::string(var.substr(13)) + ":";
        else if (var.substr(0, 4) != "ZUN_")
            envs.emplace_back(var);
    }
    // The leak checker refuses to run under a tracer, and ends the program when it does.
    envs.push_back(traced ? sanitizer + "detect_leaks=0" : sanitizer);
    envs.insert(envs.end(), env.begin(), env.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(s.data());
        for (std::string& s : envs) e.push_back(s.data());
        a.push_back(nullptr);
        e.push_back(nullptr);
        // PTRACE_TRACEME makes the parent the tracer, and the SIGSTOP holds the child until the
        // parent has set its options; without it the exec could run before they are in force.
        if (traced && (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0))
            ::_exit(126);
        ::close(STDIN_FILENO);
        // O_TRUNC clears what an earlier run left, so an empty file afterwards means that this run
        // printed nothing. The opens come before chdir, so a relative name is taken from the
        // test's directory, not from cwd.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit ends the child without flushing stdio buffers copied from the test process. Status
        // 127 stands for a failed set-up or exec, 126 above for failed tracing.
        if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    return pid;
}

// Expects the raw status of a process that has ended, not of one that is stopped. Exit status 2
// gives 2, an end by SIGKILL (signal 9) gives -9.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw); }

// Whether the process holds a descriptor on the host file.
bool holds(pid_t pid, const fs::path& file) {
    // With an error code the iterator does not throw when the directory cannot be opened, as for a
    // process already gone: the loop runs zero times and the answer is false.
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ignored;
        // The links give absolute paths, so file has to be absolute and free of symbolic links to
        // match. A pipe or socket has other link text and is passed over.
        if (fs::read_symlink(fd.path(), ignored) == file) return true;
    }
    return false;
}

// A traced run of dvconf: its system calls counted from its exec, each entry stopped at.
struct TracedRun {
    int status = 0;  // -9 when killed
    // Counted from 1 at the first call after the exec, so a killAt of 0 never matches.
    long calls = 0;  // entries seen
    // The entries from the last open of the watched file (the save) to the last one holding it.
    long lastOpened = -1, lastHolding = -1;
};

// Runs dvconf under ptrace; killAt > 0 kills it (SIGKILL) on entry to that system call, before
// the call does anything. With watch set, notes where it holds that file open (slow: for the one
// run that finds where to kill).
TracedRun traced(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& outFile, const std::string& errFile, long killAt,
                 const fs::path& watch = {}) {
    TracedRun run;
    const pid_t pid = startDvconf(args, cwd, outFile, errFile, {}, true);
    int raw = 0;
    ::waitpid(pid, &raw, 0);  // its own SIGSTOP
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC);
    // Entry and exit stops look alike, so inCall flips at each to tell them apart. What the child
    // does before its exec is not counted.
    bool execed = false, inCall = false;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        // A signal is passed on once, with the resume just done; left set, it would be delivered
        // again at the next one.
        signal = 0;
        if (::waitpid(pid, &raw, 0) != pid || WIFEXITED(raw) || WIFSIGNALED(raw)) break;
        // The exec event comes between the entry and exit stops of execve. With inCall set, the
        // coming exit stop flips it to false, and the stop after that is taken as the entry of
        // call 1.
        if (raw >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            execed = true;
            inCall = true;  // the exec's own exit stop comes next
            continue;
        }
        // PTRACE_O_TRACESYSGOOD adds 0x80 to the SIGTRAP of a system-call stop, which tells it
        // from a real SIGTRAP or another signal.
        if (WSTOPSIG(raw) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(raw);  // a signal of its own: delivered
            continue;
        }
        inCall = !inCall;
        if (!execed || !inCall) continue;
        ++run.calls;
        // At the entry of the open itself there is no descriptor yet, so a stretch begins with the
        // call after it; the entry of the close still belongs to it. With the file held at entries
        // 40 to 45 and 60 to 63, entry 60 finds lastHolding at 45, not 59, and starts a new
        // stretch: the result is 60 and 63.
        if (!watch.empty() && holds(pid, watch)) {
            if (run.lastHolding != run.calls - 1) run.lastOpened = run.calls;
            run.lastHolding = run.calls;
        }
        // The process is stopped before the kernel carries the call out, so a kill here leaves the
        // effects of calls 1 to killAt - 1 and nothing of this one.
        if (run.calls == killAt) {
            ::kill(pid, SIGKILL);
            // Waits until the end is reported, so raw holds the final status and the process is
            // gone before the caller reads the file.
            while (::waitpid(pid, &raw, 0) == pid && !WIFEXITED(raw) && !WIFSIGNALED(raw)) {
            }
            break;
        }
    }
    run.status = statusOf(raw);
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs dvconf to its end and hands back its status and outputs, which go through files so that the
// child cannot block on a full pipe while the test waits. Each run overwrites the files of the one
// before; out and err give their paths to tests that start the program themselves.
class Outputs {
  public:
    Result run(const std::vector<std::string>& args, const std::string& cwd,
               const std::vector<std::string>& env = {}) const {
        const pid_t pid = startDvconf(args, cwd, dir_ / "out", dir_ / "err", env);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        return {statusOf(raw), dir_.read("out"), dir_.read("err")};
    }
    std::string out() const { return dir_ / "out"; }
    std::string err() const { return dir_ / "err"; }

  private:
    TempDir dir_;  // apart from the driver's directory, which some tests watch
};

// --- The driver file ---

struct FieldAt {
    const char* name;
    size_t offset, width;
};
// The fields lie between bytes 646 and 663 but do not fill them: 650 to 653, 655, 660 and 661
// belong to none, and a save has to leave those as they are. A width of 2 is a word with its low
// byte first.
const FieldAt FIELDS[] = {
    {"com-base", 648, 2},          {"irq", 646, 1},
    {"interface-level", 647, 1},   {"dial-count", 654, 1},
    {"dial-tone-timeout", 656, 1}, {"busy-timeout", 657, 1},
    {"hang-up-timeout", 658, 2},   {"aoh-status", 662, 1},
    {"dial-check", 663, 1},
};
const FieldAt& fieldNamed(std::string_view name) {
    for (const FieldAt& f : FIELDS)
        if (name == f.name) return f;
    // An unknown name fails the test; the first entry is returned only so that the reference
    // refers to something.
    ADD_FAILURE() << name;
    return FIELDS[0];
}

using Fields = std::map<std::string, int>;  // name -> stored value (the bytes, low first)

// The bytes with the fields put in.
std::string withFields(std::string bytes, const Fields& fields) {
    // Changes its own copy of the bytes, which must be long enough for the fields given. com-base
    // 0x2F8 puts F8 at 648 and 02 at 649; a one-byte field takes the low eight bits of its value.
    for (const auto& [name, value] : fields) {
        const FieldAt& f = fieldNamed(name);
        bytes[f.offset] = static_cast<char>(value & 0xFF);
        if (f.width == 2) bytes[f.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    return bytes;
}

// Every byte differs from its neighbours, so a byte touched shows; then the fields put in.
std::string driverFile(const Fields& fields, size_t size = 1024) {
    std::string bytes(size, '\0');
    // Neighbours differ by 7 modulo 256, and as 7 is odd the pattern repeats only after 256 bytes,
    // so a block written a little out of place shows too.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return withFields(bytes, fields);
}

// Where two files differ, for a readable failure: "" when they are the same.
std::string differences(const std::string& a, const std::string& b) {
    std::string where;
    if (a.size() != b.size())
        where = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ";";
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) where += " " + std::to_string(i);
    return where;
}

// The casts keep a byte such as F8 from becoming negative where char is signed; F8 02 at com-base
// then reads as 0x2F8.
int fieldIn(const std::string& file, const FieldAt& f) {
    const int low = static_cast<uint8_t>(file[f.offset]);
    return f.width == 2 ? low | (static_cast<uint8_t>(file[f.offset + 1]) << 8) : low;
}

// Values the dialogs leave as they are on OK without typing, so a dialog opened to change one
// field stores the others unchanged.
const Fields SETTLED = {
    {"com-base", 0x3F8},       {"irq", 4},          {"interface-level", 1},    {"dial-count", 10},
    {"dial-tone-timeout", 50}, {"busy-timeout", 7}, {"hang-up-timeout", 1091}, {"aoh-status", 1},
    {"dial-check", 3},
};

// --- The dialogs, driven by keys ---

// Notes whether a text was ever on the screen.
class WatchingFrontend : public platform::HeadlessFrontend {
  public:
    explicit WatchingFrontend(std::string text) : text_(std::move(text)) { setIdleLimit(50); }
    bool pump(platform::Machine& machine, int timeoutMs) override {
        // Looks at every pump, before handing over to the base class, so a box that a later key
        // closes is still noticed. An empty text is left out because find would match it on any
        // screen. Once true, seen stays true.
        if (!text_.empty() && screenText().find(text_) != std::string::npos) seen = true;
        return HeadlessFrontend::pump(machine, timeoutMs);
    }
    bool seen = false;

  private:
    std::string text_;
};

// Puts keys into the script of a headless frontend, with a wait after each. throughDialog queues
// the whole script before the editor starts, so nothing here can react to what is on the screen.
// The frontend is held by reference and must outlive the last key given.
class Keys {
  public:
    explicit Keys(platform::HeadlessFrontend& f) : f_(f) { f_.wait(50); }
    Keys& key(uint16_t code) {
        f_.key(code).wait(20);
        return *this;
    }
    Keys& alt(char c) { return key(platform::keyForAlt(c)); }
    Keys& tab() { return key(platform::KEY_TAB); }
    // Empties the focused line, then types text.
    Keys& retype(std::string_view text) {
        // END puts the cursor behind the text so that the backspaces reach all of it. Six are
        // enough for the SETTLED values, whose longest forms, such as 49.5, have four characters.
        // An empty text leaves the line blank, an input the table uses too.
        key(platform::KEY_END);
        for (int i = 0; i < 6; ++i) key(platform::KEY_BACKSPACE);
        for (char c : text) key(platform::keyForChar(c));
        return *this;
    }

  private:
    platform::HeadlessFrontend& f_;
};

// The keys that give a field the typed value in its dialog, then OK; false when no keys can (a
// choice the dialog does not offer). From the SETTLED values.
bool keysFor(const std::string& name, const std::string& value, Keys& k) {
    // The tab counts follow the order of the lines in each dialog: com-base then irq behind Alt-H;
    // dial-tone, busy and hang-up behind Alt-D. A line added or moved there changes them.
    if (name == "com-base") {
        k.alt('h').retype(value);
    } else if (name == "irq") {
        k.alt('h').tab().retype(value);
    } else if (name == "dial-count") {
        k.alt('o').retype(value);
    } else if (name == "dial-tone-timeout") {
        k.alt('d').retype(value);
    } else if (name == "busy-timeout") {
        k.alt('d').tab().retype(value);
    } else if (name == "hang-up-timeout") {
        k.alt('d').tab().tab().retype(value);
    } else if (name == "interface-level") {
        if (value.size() != 1 || value[0] < '1' || value[0] > '4') return false;
        const int boxes = value == "4" ? 0 : value[0] - '0';  // from 1: "Ring on" alone
        k.alt('o');
        if (!(boxes & 1)) k.alt('i');
        if (boxes & 2) k.alt('o');
    } else if (name == "aoh-status") {
        if (value.size() != 1 || value[0] < '0' || value[0] > '3') return false;
        k.alt('o').alt("drpq"[value[0] - '0']);
    } else if (name == "dial-check") {
        if (value != "on" && value != "off") return false;
        k.alt('o');
        // SETTLED has the check on, so "on" needs no key and "off" one toggle.
        if (value == "off") k.alt('c');
    } else {
        return false;
    }
    k.alt('k');
    return true;
}

struct DialogRun {
    bool ran = false;  // false: no keys give this value
    // Set when the message was seen; a parameter without a message leaves it false even for a
    // refused value.
    bool refused = false;
    std::string file;
};

// Edits one field on the screen, answers its error box if one comes, saves and quits.
DialogRun throughDialog(const TempDir& dir, const std::string& name, const std::string& value,
                        const char* message) {
    DialogRun result;
    dir.write("ZUN01.SYS", driverFile(SETTLED));
    auto frontend = std::make_unique<WatchingFrontend>(message ? message : "");
    // The machine takes the frontend over, so a plain pointer is kept for the result. It is valid
    // only while the machine lives, which is why refused is read inside the block.
    WatchingFrontend* f = frontend.get();
    Keys k(*f);
    if (!keysFor(name, value, k)) return result;
    // O~K~ of the error box, should one come; in the main dialog the key does nothing.
    k.alt('k');
    k.alt('s').alt('y').alt('q');
    {
        // The editor runs in this process and finds ZUN01.SYS through the working directory, which
        // is changed for this block only.
        platform::testing::ScopedCwd cwd(dir.path());
        platform::Machine machine(std::move(frontend));
        try {
            // ProgramExit is the expected end, after the quit key; ScriptEnded means that the keys
            // ran out with the editor still waiting, for instance because a box took one of them.
            conf::runParamEditor(machine);
        } catch (const platform::ScriptEnded&) {
            ADD_FAILURE() << "the editor still waited for keys";
        } catch (const platform::ProgramExit&) {
        }
        result.refused = f->seen;
    }
    result.ran = true;
    result.file = dir.read("ZUN01.SYS");
    return result;
}

class DvconfCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (zun::run::binary("dvconf").empty()) GTEST_SKIP() << "dvconf is not built";
        // The dialogs run inside the test process, so a drive mapping inherited from its
        // environment could send them to another file. The guards in env_ last as long as the
        // fixture.
        for (char d = 'A'; d <= 'Z'; ++d)
            env_.push_back(std::make_unique<platform::testing::ScopedEnv>(
                std::string("ZUN_DRIVE_") + d, std::nullopt));
    }
    std::vector<std::unique_ptr<platform::testing::ScopedEnv>> env_;
    TempDir dir_;
    Outputs outputs_;
};

// --- One table through both ways in ---

TEST_F(DvconfCommandLine, EveryInputStoresTheSameBytesThroughTheDialogAndThroughSet) {
    // The stored column holds the value in the file, not the typed number: hang-up-timeout 60 is
    // stored as 1091 and busy-timeout 25 as 2.
    struct Case {
        const char* name;
        const char* value;
        int stored;  // -1: refused
    } cases[] = {
        {"com-base", "2f8", 0x2F8},
        {"com-base", "3F8", 0x3F8},
        {"com-base", "fff", 0xFFF},
        {"com-base", "2x", 0x002},
        {"com-base", " 10", 0x010},
        {"com-base", "0x1", 0x001},
        {"com-base", "0", -1},
        {"com-base", "000", -1},
        {"com-base", "-1", -1},
        {"com-base", "xyz", -1},
        {"com-base", "", -1},
        {"com-base", "0x2f8", -1},  // longer than the line
        {"irq", "3", 3},
        {"irq", "1", 1},
        {"irq", "7", 7},
        {"irq", "0", -1},
        {"irq", "8", -1},
        {"irq", "a", -1},
        {"irq", "-", -1},
        {"irq", "", -1},
        {"irq", "10", -1},  // longer than the line
        {"interface-level", "1", 1},
        {"interface-level", "2", 2},
        {"interface-level", "3", 3},
        {"interface-level", "4", 4},
        {"interface-level", "0", -1},
        {"interface-level", "5", -1},
        {"interface-level", "two", -1},
        {"dial-count", "1", 1},
        {"dial-count", "255", 255},
        {"dial-count", " 66", 66},
        {"dial-count", "5x", 5},
        {"dial-count", "0", -1},
        {"dial-count", "256", -1},
        {"dial-count", "-1", -1},
        {"dial-count", "ab", -1},
        {"dial-count", "1000", -1},  // longer than the line
        {"dial-tone-timeout", "5", 5},
        {"dial-tone-timeout", ".5", 1},
        {"dial-tone-timeout", "1.05", 2},
        {"dial-tone-timeout", "0", 1},
        {"dial-tone-timeout", "", 1},
        {"dial-tone-timeout", "abc", 1},
        {"dial-tone-timeout", "-3", 1},
        {"dial-tone-timeout", "49.5", 50},
        {"dial-tone-timeout", "6.9x", 7},
        {"dial-tone-timeout", "252.", 255},
        {"dial-tone-timeout", "253", -1},
        {"dial-tone-timeout", "300", -1},
        {"dial-tone-timeout", "252.9", -1},  // longer than the line
        {"busy-timeout", "25", 2},
        {"busy-timeout", "10", 1},
        {"busy-timeout", "2557", 255},
        {"busy-timeout", "2558", -1},
        {"busy-timeout", "2600", -1},
        {"hang-up-timeout", "60", 1091},
        {"hang-up-timeout", "99.9", 1816},
        {"hang-up-timeout", "5", 182},
        {"hang-up-timeout", "-3", 182},
        {"hang-up-timeout", "3700", 18182},
        {"hang-up-timeout", "1000", 18182},
        {"hang-up-timeout", "60 9", 1091},
        {"hang-up-timeout", "1000.0", -1},  // longer than the line
        {"aoh-status", "0", 0},
        {"aoh-status", "1", 1},
        {"aoh-status", "2", 2},
        {"aoh-status", "3", 3},
        {"aoh-status", "4", -1},
        {"aoh-status", "9", -1},
        {"dial-check", "on", 3},  // the other bits kept
        {"dial-check", "off", 2},
        {"dial-check", "yes", -1},
        {"dial-check", "1", -1},
    };
    const std::string base = driverFile(SETTLED);
    int bothWays = 0;
    for (const Case& c : cases) {
        const std::string assignment = std::string(c.name) + "=" + c.value;
        SCOPED_TRACE(assignment);
        const conf::NamedParam* param = conf::findParam(c.name);
        ASSERT_NE(param, nullptr);
        const FieldAt& field = fieldNamed(c.name);
        // The expected file is built apart from the program's output: SETTLED with one field
        // changed, or as it was for a refused value. For irq=7 only byte 646 differs from base.
        Fields after = SETTLED;
        if (c.stored >= 0) after[c.name] = c.stored;
        const std::string expected = driverFile(after);

        dir_.write("ZUN01.SYS", base);
        Result set = outputs_.run({"--set", assignment}, dir_.path());
        const std::string bySet = dir_.read("ZUN01.SYS");
        if (c.stored >= 0) {
            EXPECT_EQ(set.status, 0) << set.err;
            EXPECT_EQ(set.out, "dvconf: saved " + (dir_ / "ZUN01.SYS") + "\n");
            EXPECT_EQ(set.err, "");
            EXPECT_EQ(fieldIn(bySet, field), c.stored);
        } else {
            EXPECT_EQ(set.status, 1);
            EXPECT_EQ(set.out, "");
            EXPECT_EQ(set.err.rfind("dvconf: " + assignment + ": ", 0), 0u) << set.err;
            EXPECT_NE(set.err.find("accepts"), std::string::npos) << set.err;
            EXPECT_EQ(std::count(set.err.begin(), set.err.end(), '\n'), 1) << set.err;
        }
        EXPECT_EQ(differences(bySet, expected), "")
            << "bytes outside the field, or a refused field, changed";

        // A length of 0 sets no limit. Otherwise a longer value cannot be typed whole: the line of
        // com-base has 3 characters, so the five of 0x2f8 go to --set alone.
        const bool fits = param->length == 0 || std::string_view(c.value).size() <= param->length;
        const DialogRun dialog =
            fits ? throughDialog(dir_, c.name, c.value, param->message) : DialogRun{};
        if (!dialog.ran) {
            // The line cannot hold it, or no control offers it: only --set can be given it.
            EXPECT_EQ(c.stored, -1);
            continue;
        }
        ++bothWays;
        if (c.stored >= 0) {
            EXPECT_FALSE(dialog.refused);
            EXPECT_EQ(differences(dialog.file, bySet), "") << "the dialog stores other bytes";
        } else {
            // The dialog says its message; a refused time is stored as 7 units, the rest is kept.
            EXPECT_TRUE(param->message == nullptr || dialog.refused) << param->message;
            // Only names without "timeout" must leave the file as it was, because the dialog
            // changes a refused time; --set was required above to change nothing in either case.
            if (std::string_view(c.name).find("timeout") == std::string_view::npos) {
                EXPECT_EQ(differences(dialog.file, base), "");
            }
        }
    }
    // Rows that the dialogs cannot be given are skipped, so without this floor the test could pass
    // while hardly comparing the two ways.
    EXPECT_GT(bothWays, 50);
}

// --- Show, and round trips ---

TEST_F(DvconfCommandLine, ShowPrintsTheDialogsFormsAndJsonTheSameValues) {
    struct Case {
        const char* what;
        Fields stored;
        // Null where the row does not give all nine fields: those left out hold the filler bytes
        // of driverFile, and only single lines are looked for.
        const char* lines;
    } cases[] = {
        {"settled", SETTLED,
         "com-base=3f8\nirq=4\ninterface-level=1\ndial-count=10\ndial-tone-timeout=49.5\n"
         "busy-timeout=70.1\nhang-up-timeout=60.0\naoh-status=1\ndial-check=on\n"},
        {"the initial values",
         {{"com-base", 0x3F8},
          {"irq", 4},
          {"interface-level", 4},
          {"dial-count", 66},
          {"dial-tone-timeout", 7},
          {"busy-timeout", 7},
          {"hang-up-timeout", 7},
          {"aoh-status", 0},
          {"dial-check", 1}},
         "com-base=3f8\nirq=4\ninterface-level=4\ndial-count=66\ndial-tone-timeout=6.9\n"
         "busy-timeout=70.1\nhang-up-timeout=0.4\naoh-status=0\ndial-check=on\n"},
        {"bytes the editor never writes",
         {{"com-base", 0x1234},
          {"irq", 200},
          {"interface-level", 0},
          {"dial-count", 0},
          {"dial-tone-timeout", 255},
          {"busy-timeout", 255},
          {"hang-up-timeout", 0xFFFF},
          {"aoh-status", 9},
          {"dial-check", 0xFE}},
         "com-base=1234\nirq=-56\ninterface-level=4\ndial-count=0\ndial-tone-timeout=252.\n"
         "busy-timeout=2552\nhang-up-timeout=3604\naoh-status=9\ndial-check=off\n"},
        {"levels by their two bits", {{"interface-level", 5}, {"com-base", 0x60}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = driverFile(c.stored);
        dir_.write("ZUN01.SYS", file);
        Result show = outputs_.run({"--show"}, dir_.path());
        EXPECT_EQ(show.status, 0);
        EXPECT_EQ(show.err, "");
        if (c.lines) {
            EXPECT_EQ(show.out, c.lines);
        } else {
            // The low two bits decide the level: 5 is binary 101, whose low bits give 1, while 4
            // has both clear and shows as 4. The base is padded to three digits, 60 to 060.
            EXPECT_NE(show.out.find("interface-level=1\n"), std::string::npos) << show.out;
            EXPECT_NE(show.out.find("com-base=060\n"), std::string::npos) << show.out;
        }
        // The JSON object holds the same values: numbers bare, the rest quoted.
        std::string json = "{";
        // Rebuilds the JSON from the text lines, which holds both forms to the same order and
        // digits. Before the first pair json is only the brace, so its size tells when to leave
        // the comma out.
        size_t at = 0;
        while (at < show.out.size()) {
            const size_t eq = show.out.find('=', at), nl = show.out.find('\n', at);
            const std::string name = show.out.substr(at, eq - at);
            const std::string value = show.out.substr(eq + 1, nl - eq - 1);
            const bool number = conf::findParam(name)->number;
            json += (json.size() > 1 ? ", \"" : "\"") + name +
                    "\": " + (number ? value : "\"" + value + "\"");
            at = nl + 1;
        }
        for (const auto& args :
             {std::vector<std::string>{"--json"}, std::vector<std::string>{"--show", "--json"}}) {
            Result j = outputs_.run(args, dir_.path());
            EXPECT_EQ(j.status, 0);
            EXPECT_EQ(j.out, json + "}\n");
        }
        EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), file), "") << "showing writes nothing";
    }
}

TEST_F(DvconfCommandLine, WhatShowPrintsSetStoresAsTheDialogsOkDoes) {
    // Settled values come back byte for byte; others move as one OK in each dialog moves them
    // (dial-tone 106 shows as "104." and is stored as 105; the hang-up 1835 as 1818).
    struct Case {
        Fields stored, after;
    } cases[] = {
        {SETTLED, SETTLED},
        {{{"dial-tone-timeout", 255}, {"busy-timeout", 255}, {"hang-up-timeout", 18182}},
         {{"dial-tone-timeout", 255}, {"busy-timeout", 255}, {"hang-up-timeout", 18182}}},
        {{{"dial-tone-timeout", 106}, {"hang-up-timeout", 1835}, {"dial-check", 0xFE}},
         {{"dial-tone-timeout", 105}, {"hang-up-timeout", 1818}, {"dial-check", 0xFE}}},
        {{{"interface-level", 5}, {"hang-up-timeout", 7}},
         {{"interface-level", 1}, {"hang-up-timeout", 182}}},
    };
    for (const Case& c : cases) {
        Fields stored = SETTLED, after = SETTLED;
        for (const auto& [n, v] : c.stored) stored[n] = v;
        for (const auto& [n, v] : c.after) after[n] = v;
        SCOPED_TRACE(stored["dial-tone-timeout"]);
        dir_.write("ZUN01.SYS", driverFile(stored));
        Result show = outputs_.run({"--show"}, dir_.path());
        ASSERT_EQ(show.status, 0);
        std::vector<std::string> set = {"--set"};
        for (size_t at = 0, nl; (nl = show.out.find('\n', at)) != std::string::npos; at = nl + 1)
            set.push_back(show.out.substr(at, nl - at));
        // The option and nine values: a line missing from the output would otherwise leave its
        // field unchanged and could go unnoticed.
        ASSERT_EQ(set.size(), 10u);
        Result saved = outputs_.run(set, dir_.path());
        EXPECT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), driverFile(after)), "");
        // Once moved, a value no longer moves.
        show = outputs_.run({"--show"}, dir_.path());
        // Keeps --set and takes the values as shown after the save. Dial-tone 106 has become 105
        // by now, and the text shown for 105 has to store 105 again.
        set.resize(1);
        for (size_t at = 0, nl; (nl = show.out.find('\n', at)) != std::string::npos; at = nl + 1)
            set.push_back(show.out.substr(at, nl - at));
        EXPECT_EQ(outputs_.run(set, dir_.path()).status, 0);
        EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), driverFile(after)), "");
    }
}

TEST_F(DvconfCommandLine, SetWritesOnlyTheNamedFieldsAndTheirForms) {
    const std::string base = driverFile(SETTLED);
    dir_.write("ZUN01.SYS", base);
    // Gives assignments in three forms: as the argument after --set, joined to it by an equals
    // sign, and bare after an earlier one. In the joined form only the first equals sign ends the
    // option; the second belongs to com-base=2f8.
    Result r =
        outputs_.run({"--set", "irq=3", "--set=com-base=2f8", "dial-check=off"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Fields after = SETTLED;
    // dial-check goes from 3 to 2: off clears bit 0 and leaves bit 1.
    after["irq"] = 3, after["com-base"] = 0x2F8, after["dial-check"] = 2;
    EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), driverFile(after)), "");
    Result show = outputs_.run({"--show"}, dir_.path());
    EXPECT_NE(show.out.find("com-base=2f8\nirq=3\n"), std::string::npos);
    EXPECT_NE(show.out.find("dial-check=off\n"), std::string::npos);
    // A second run with the same values changes nothing further.
    r = outputs_.run({"--set", "irq=3", "com-base=2f8", "dial-check=off"}, dir_.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), driverFile(after)), "");
}

TEST_F(DvconfCommandLine, OneRefusedValueWritesNothingAndEachIsNamed) {
    const std::string base = driverFile(SETTLED);
    dir_.write("ZUN01.SYS", base);
    // Started after the test's own write, which is not the program's doing. The output files lie
    // in the directory of outputs_, so they cause no events here either.
    zun::run::Watch watch(dir_.path());
    // irq=3 is valid and comes first, so a program that stored values as it read them would change
    // byte 646 before it met the bad ones.
    Result r = outputs_.run({"--set", "irq=3", "dial-count=0", "com-base=12345", "aoh-status=7"},
                            dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "dvconf: dial-count=0: Invalid  Number of dials; accepts 1 to 255\n"
              "dvconf: com-base=12345: longer than the dialog's line of 3 characters; accepts a "
              "hexadecimal address 1 to fff\n"
              "dvconf: aoh-status=7: refused; accepts 0 to 3 (0 disable, 1 after ring, 2 after "
              "pick up, 3 on request)\n");
    EXPECT_EQ(watch.events(), 0) << "the driver file was touched";
    EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), base), "");
}

// --- Usage ---

TEST_F(DvconfCommandLine, UsageErrorsEndWithStatusTwoBeforeAnything) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-s"}, "unrecognized option '-s'"},
        {{"irq=3"}, "'irq=3': NAME=VALUE comes after --set"},
        {{"--set"}, "--set needs NAME=VALUE"},
        {{"--set", "irq"}, "'irq': not NAME=VALUE"},
        {{"--set", "port=3"},
         "no parameter 'port' (names: com-base, irq, interface-level, "
         "dial-count, dial-tone-timeout, busy-timeout, hang-up-timeout, "
         "aoh-status, dial-check)"},
        {{"--set", "irq=3", "irq=4"}, "irq given twice"},
        {{"--set", "irq=3", "--show"}, "--set does not go with --show or --json"},
        {{"--json", "--set=irq=3"}, "--set does not go with --show or --json"},
        {{"--show", "--help"}, "--help takes no other argument"},
        {{"--version", "--show"}, "--version takes no other argument"},
    };
    // A usable file is there, so a run that got past its arguments would have something to change
    // and the watch could notice it.
    dir_.write("ZUN01.SYS", driverFile(SETTLED));
    zun::run::Watch watch(dir_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Result r = outputs_.run(c.args, dir_.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("dvconf: ") + c.why + "\n" + conf::USAGE);
    }
    EXPECT_EQ(watch.events(), 0);
}

TEST_F(DvconfCommandLine, HelpListsTheOptionsAndTheNames) {
    Result r = outputs_.run({"--help"}, dir_.path());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--show", "--json", "--set NAME=VALUE", "--help", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // The names come from the program's own table, so a parameter added there but not named in the
    // help fails here.
    for (const conf::NamedParam& p : conf::namedParams())
        EXPECT_NE(r.out.find(p.name), std::string::npos) << p.name;
    EXPECT_EQ(r.out.rfind(conf::USAGE, 0), 0u) << "the usage lines head the help";
}

// --- Which file ---

TEST_F(DvconfCommandLine, TheFileIsTheOneTheScreenUses) {
    // A mapped drive with the working directory in C:\DV: its ZUN01.SYS, not the root's.
    dir_.write("C/DV/zun01.sys", driverFile(SETTLED));
    // A second file in the root of the drive, to show that the working directory decides: the
    // lower-case file in DV has to be chosen although this one has the exact name.
    dir_.write("C/ZUN01.SYS", driverFile(SETTLED));
    const std::vector<std::string> env = {"ZUN_DRIVE_C=" + (dir_ / "C")};
    Result r = outputs_.run({"--set", "irq=5"}, dir_ / "C/DV", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dvconf: saved " + (dir_ / "C/DV/zun01.sys") + "\n");
    EXPECT_EQ(dir_.read("C/DV/zun01.sys")[646], 5);
    EXPECT_EQ(differences(dir_.read("C/ZUN01.SYS"), driverFile(SETTLED)), "");
    EXPECT_NE(outputs_.run({"--show"}, dir_ / "C/DV", env).out.find("irq=5\n"), std::string::npos);

    // No file, a file too short to hold the block, a directory by that name.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* message;
    } cases[] = {
        {"missing", [](const std::string&) {}, "Can't read from ZUN01.SYS"},
        {"short", [](const std::string& d) { std::ofstream(d + "/ZUN01.SYS") << "MZ"; },
         "Can't read from ZUN01.SYS"},

        {"a directory", [](const std::string& d) { fs::create_directory(d + "/ZUN01.SYS"); },
         "Can't read from ZUN01.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        c.make(d.path());
        // Empty for the missing file and for the directory; only the short file has bytes to
        // compare afterwards.
        const std::string before =
            d.exists("ZUN01.SYS") && !fs::is_directory(d / "ZUN01.SYS") ? d.read("ZUN01.SYS") : "";
        for (const auto& args :
             {std::vector<std::string>{"--show"}, std::vector<std::string>{"--set", "irq=3"}}) {
            Result e = outputs_.run(args, d.path());
            EXPECT_EQ(e.status, 1) << args[0];
            EXPECT_EQ(e.out, "");
            EXPECT_EQ(e.err, std::string("dvconf: ") + c.message + "\n");
        }
        if (!before.empty()) {
            EXPECT_EQ(differences(d.read("ZUN01.SYS"), before), "");
        }
        EXPECT_EQ(d.exists("ZUN01.SYS"), std::string(c.what) != "missing") << "nothing created";
    }

    // A read-only file can be looked at, not changed.
    TempDir d;
    d.write("ZUN01.SYS", driverFile(SETTLED));
    d.chmod("ZUN01.SYS", 0444);
    // Showing has to manage without write access, although saving needs it.
    Result show = outputs_.run({"--show"}, d.path());
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("com-base=3f8\n"), std::string::npos);
    Result set = outputs_.run({"--set", "irq=3"}, d.path());
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "dvconf: Can't write to ZUN01.SYS\n");
    EXPECT_EQ(differences(d.read("ZUN01.SYS"), driverFile(SETTLED)), "");
}

// --- The screen's save ---

TEST_F(DvconfCommandLine, TheScreensSaveKeepsWhatAnotherProgramWroteSinceTheLoad) {
    dir_.write("ZUN01.SYS", driverFile(SETTLED));
    zun::run::Watch watch(dir_.path());
    zun::run::Options options;
    options.program = zun::run::binary("dvconf");
    options.cwd = dir_.path();
    zun::run::Child dvconf(options);
    // The load ends with the close of a descriptor open for writing, and that event tells that the
    // old bytes have been read. Rewriting the file any earlier could let the editor load the new
    // bytes, and the test would then show nothing.
    ASSERT_TRUE(watch.waitFor(IN_CLOSE_WRITE, 20000)) << "the load never came";
    // While the main dialog is up, another program rewrites every byte but the fields.
    std::string other = driverFile(SETTLED);
    // XOR with a value other than zero changes every byte, so each one outside the fields now
    // differs from what the editor loaded. The fields are put back, so that only the typed
    // com-base can change them.
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(other[i] ^ 0x5A);
    other = withFields(other, SETTLED);
    dir_.write("ZUN01.SYS", other);
    // Hardware Configuration, base 2f8, OK; Save, Yes; Quit.
    dvconf.type("h2f8\rsyq");
    EXPECT_EQ(dvconf.wait(), 0) << dvconf.errors();
    Fields after = SETTLED;
    after["com-base"] = 0x2F8;
    // A save that wrote back the whole loaded block would restore the old bytes in the gaps, such
    // as 650 to 653, and fail here.
    EXPECT_EQ(differences(dir_.read("ZUN01.SYS"), withFields(other, after)), "");
}

// --- Kills ---

TEST_F(DvconfCommandLine, KilledAtEachSystemCallOfTheSaveAllOldOrAllNew) {
    // Differs from SETTLED in every field, so a save that stopped between two fields leaves a file
    // equal to neither old nor saved.
    const Fields b = {{"com-base", 0x2E8},        {"irq", 3},
                      {"interface-level", 2},     {"dial-count", 200},
                      {"dial-tone-timeout", 5},   {"busy-timeout", 2},
                      {"hang-up-timeout", 18182}, {"aoh-status", 3},
                      {"dial-check", 2}};
    // The typed forms of b: busy-timeout 25 is stored as 2 and hang-up-timeout 1000 as 18182. The
    // full run below checks that the two lists agree.
    const std::vector<std::string> setB = {
        "--set",          "com-base=2e8",        "irq=3",           "interface-level=2",
        "dial-count=200", "dial-tone-timeout=5", "busy-timeout=25", "hang-up-timeout=1000",
        "aoh-status=3",   "dial-check=off"};
    const std::string old = driverFile(SETTLED), saved = driverFile(b);
    dir_.write("ZUN01.SYS", old);
    // killAt 0 lets this run finish; it only measures where the save begins and ends. The kills
    // below use its call numbers, so they count on each run making the same calls in the same
    // order, from the same file and arguments.
    const TracedRun whole =
        traced(setB, dir_.path(), outputs_.out(), outputs_.err(), 0, dir_ / "ZUN01.SYS");
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(dir_.read("ZUN01.SYS"), saved);
    ASSERT_GT(whole.lastOpened, 0) << "never saw the file open";
    int sawOld = 0, sawNew = 0;
    // From the save's open to the first call after its close (the line that says "saved").
    for (long at = whole.lastOpened; at <= whole.lastHolding + 1; ++at) {
        SCOPED_TRACE("killed at system call " + std::to_string(at));
        dir_.write("ZUN01.SYS", old);
        const TracedRun run = traced(setB, dir_.path(), outputs_.out(), outputs_.err(), at);
        // A run that made fewer calls than this would end by itself with status 0; the test stops
        // there and does not take it for a kill.
        ASSERT_EQ(run.status, -9);
        const std::string after = dir_.read("ZUN01.SYS");
        EXPECT_TRUE(after == old || after == saved) << "mixed:" << differences(after, saved);
        sawOld += after == old;
        sawNew += after == saved;
        // Even with the new bytes in place the message must not be out: at the last number the
        // program is killed on entry to the call that would print it.
        EXPECT_EQ(readFile(outputs_.out()), "") << "saved told before the end";
    }
    // A kill right after the open comes before any write, one after the close comes after the
    // last. Unless both results are seen, the range does not span the moment when the file
    // changes.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    std::printf("killed at system calls %ld-%ld of %ld: %d left the old fields, %d the new\n",
                whole.lastOpened, whole.lastHolding + 1, whole.calls, sawOld, sawNew);
}

TEST_F(DvconfCommandLine, AKilledSaveLeavesAllOldOrAllNewFieldsAndTheBytesBetween) {
    // Two sets of nine values, every byte of every field different between them.
    const Fields a = SETTLED;
    // Torn words show as well: hang-up-timeout is 0x0443 in a and 0x4706 in b, so one byte of each
    // matches neither set.
    const Fields b = {{"com-base", 0x2E8},        {"irq", 3},
                      {"interface-level", 2},     {"dial-count", 200},
                      {"dial-tone-timeout", 5},   {"busy-timeout", 2},
                      {"hang-up-timeout", 18182}, {"aoh-status", 3},
                      {"dial-check", 2}};
    const std::vector<std::string> setA = {"--set",
                                           "com-base=3f8",
                                           "irq=4",
                                           "interface-level=1",
                                           "dial-count=10",
                                           "dial-tone-timeout=49.5",
                                           "busy-timeout=70.1",
                                           "hang-up-timeout=60.0",
                                           "aoh-status=1",
                                           "dial-check=on"};
    const std::vector<std::string> setB = {
        "--set",          "com-base=2e8",        "irq=3",           "interface-level=2",
        "dial-count=200", "dial-tone-timeout=5", "busy-timeout=25", "hang-up-timeout=1000",
        "aoh-status=3",   "dial-check=off"};
    std::string file = driverFile(a);
    dir_.write("ZUN01.SYS", file);
    // The fixed seed repeats the bytes and delays, but where a kill lands still depends on the
    // machine's timing.
    std::mt19937 random(22);
    int rounds = 0, killed = 0, finished = 0, mixed = 0, betweenLost = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (rounds < 400 && std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        // Another program changes the bytes between and around the fields before each run.
        for (size_t at : {645u, 650u, 651u, 652u, 653u, 655u, 660u, 661u, 664u})
            file[at] = static_cast<char>(random());
        {
            // Opening for reading and writing keeps the rest of the file; for writing alone it
            // would be emptied. The block closes the stream, so its bytes are in the file before
            // dvconf starts.
            std::fstream f(dir_ / "ZUN01.SYS", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(645);
            // Bytes 645 to 664 go out in one piece. The fields among them are those the last round
            // left, since file is set to after at its end, so only the bytes drawn above change.
            f.write(file.data() + 645, 20);
        }
        // With one set alone, the fields would hold their final values after the first full save,
        // and no torn write could show from then on. Odd rounds store b, even ones a.
        const std::vector<std::string>& args = rounds % 2 ? setB : setA;
        const pid_t pid = startDvconf(args, dir_.path(), outputs_.out(), outputs_.err());
        // Every tenth run is left to finish; the others are killed at any moment of theirs.
        if (rounds % 10 != 0) {
            // Waits 0 to 5999 microseconds. If the program has ended by then, the kill finds a
            // process that only waits to be reaped and changes nothing, so finished is counted
            // from the status, not from the round number.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
            ::kill(pid, SIGKILL);
        }
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        (WIFSIGNALED(raw) ? killed : finished) += 1;
        const std::string after = dir_.read("ZUN01.SYS");
        ASSERT_EQ(after.size(), file.size());
        // Built from this round's file, so a lost byte in a gap makes both false and counts as
        // mixed too. A killed round may leave either set, the one before or its own.
        const bool isA = after == withFields(file, a);
        const bool isB = after == withFields(file, b);
        mixed += !isA && !isB;
        for (size_t at : {645u, 650u, 651u, 652u, 653u, 655u, 660u, 661u, 664u})
            betweenLost += after[at] != file[at];
        // Only a run that ended by itself is held to its own set; a killed one may have stopped
        // before its write or after it.
        if (WIFEXITED(raw)) {
            EXPECT_EQ(WEXITSTATUS(raw), 0);
            EXPECT_TRUE(rounds % 2 ? isB : isA) << "reported saved, not on the file";
        }
        file = after;
    }
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(betweenLost, 0);
    // Had every run been killed, or none, one of the two outcomes would never have been tried;
    // these checks make that a failure.
    EXPECT_GT(killed, 0);
    EXPECT_GT(finished, 0);
    std::printf("%d rounds: %d killed, %d finished, %d mixed\n", rounds, killed, finished, mixed);
}

}  // namespace
