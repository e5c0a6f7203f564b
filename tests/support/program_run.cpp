/*
 * Starts programs with a prepared environment and working directory, then polls them until they
 * end or a deadline kills them. runSetup drives a Child in a loop: it reads new lines of the log
 * named by ZUN_SPEAKER_LOG, turns certain tones into box counts, and answers through the child's
 * input pipe. runCommand sends output to files instead and reads them back after the end. A Child
 * records its exit status once, when it is reaped, and later calls rely on that record. Swapper
 * and Watch work beside such runs, one on its own thread, the other on an inotify descriptor.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/process_wait.h"

extern char** environ;

namespace zun::run {

namespace {

// openat2 fails with ENOSYS; every other call goes through.
bool denyOpenat2() {
    // The jump compares the call number just loaded: on a match it skips 0 instructions and
    // reaches the ENOSYS return, otherwise it skips 1 and reaches the allow. Adding an instruction
    // means recounting these offsets.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, hence the
    // order. Both settings survive execve, so the child can apply them to itself before it becomes
    // the program.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

uint64_t nowMs() {
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the wall clock is adjusted during a run.
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string binary(const std::string& name) {
    const char* dir = std::getenv("ZUN_BIN_DIR");
    if (!dir) return "";
    const std::string path = std::string(dir) + "/" + name;
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

namespace {
// Where the suite keeps its files, as it was when the test started: a test may point TMPDIR at a
// place meant only for the program (a disk too small to hold anything more).
const std::filesystem::path SUITE_TEMPORARY = std::filesystem::temp_directory_path();

// The environment a program starts with: the suite's own without any ZUN_ setting, then the
// test's settings, which replace the inherited ones (getenv sees the first entry of a name).
std::vector<std::string> childEnvironment(const Options& options) {
    std::vector<std::string> env;
    auto setHere = [&](const char* entry) {
        for (const auto& [name, value] : options.env) {
            // The '=' test makes the whole name match: a setting HOME replaces "HOME=/x" but
            // leaves "HOMEPAGE=y" alone.
            if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
                return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZUN_", 4) != 0 && !setHere(*e)) env.emplace_back(*e);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}
}  // namespace

// Everything that allocates memory (environment, argv, paths) is built before fork. The test
// process may have other threads, such as a Swapper's, and a lock one of them held at the fork
// would stay locked in the child.
Child::Child(const Options& options) {
    std::string patternHeld = (SUITE_TEMPORARY / "zun-speaker-XXXXXX").string();
    char* pattern = patternHeld.data();
    // mkstemp creates the log at once, which reserves its unique name and lets newLogLines() open
    // it before the program has written anything.
    const int logFd = ::mkstemp(pattern);
    if (logFd < 0) throw std::runtime_error("no speaker log");
    ::close(logFd);
    log_ = pattern;

    std::vector<std::string> env = childEnvironment(options);
    env.push_back("ZUN_SPEAKER_LOG=" + log_);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program;
    char* argv[] = {program.data(), nullptr};

    const std::string errorsPath = log_ + ".err";
    int fds[2];
    // Close-on-exec shuts the pipe's original ends in the program, while the copy dup2 makes on
    // standard input stays open. If the program kept the write end, it would never see end of file
    // on its own input.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fds[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(errors >= 0 ? errors : null, STDERR_FILENO);
        // Codes 120, 121 and 122 mark a start that failed at chdir, execve or the openat2 filter.
        // _exit leaves the parent's exit handlers and buffered output alone. As chdir comes first,
        // a relative program path is resolved from the new directory.
        if (::chdir(options.cwd.c_str()) != 0) ::_exit(120);
        if (options.withoutOpenat2 && !denyOpenat2()) ::_exit(122);
        ::execve(argv[0], argv, envp.data());
        ::_exit(121);
    }
    ::close(fds[0]);
    // With the read end closed here, a write after the child's end fails with an error instead of
    // filling a pipe nobody reads.
    input_ = fds[1];
    ::signal(SIGPIPE, SIG_IGN);  // typing into a program that has ended
}

Child::~Child() {
    // An unset status means the child was not reaped yet. kill() also waits for it, so it has
    // ended before its files are removed.
    if (!status_) {
        kill();
    }
    if (input_ >= 0) ::close(input_);
    std::filesystem::remove(log_);
    std::filesystem::remove(log_ + ".err");
}

void Child::type(const std::string& bytes) {
    // status_ holds only what poll() or wait() has seen, so the child may have ended already; the
    // write then simply fails.
    if (input_ < 0 || status_) return;
    const ssize_t written = ::write(input_, bytes.data(), bytes.size());
    (void)written;  // a program that has ended takes no keys, and that is no error here
}

std::string Child::errors() const {
    std::ifstream in(log_ + ".err", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Child::newLogLines() {
    std::ifstream in(log_, std::ios::binary);
    // logRead_ is the offset just past the last complete line. With "ab\ncd" in the file it moves
    // from 0 to 3 and only "ab" is returned; "cd" comes whole from a later call, once its line end
    // is there.
    in.seekg(static_cast<std::streamoff>(logRead_));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        logRead_ += line.size() + 1;
        lines.push_back(line);
    }
    return lines;
}

std::optional<int> Child::poll() {
    // After waitpid has reaped the child its number may go to another process, so a recorded
    // status is returned without asking the system again.
    if (status_) return status_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // An exit with 3 gives 3, an end by SIGKILL gives -9; a negative status therefore always
        // means a signal.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return status_;
}

void Child::kill() {
    // The poll keeps the signal from going to a process number that has already been reaped. A
    // child that ends just after it still holds its number until wait() collects it.
    if (poll()) return;
    ::kill(pid_, SIGKILL);
    wait();
}

// Blocks without a deadline; callers that need one poll first, as runSetup does.
int Child::wait() {
    if (status_) return *status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return *status_;
}

namespace {

// Whether the child sits in its wait for input (where this host cannot tell: after a while).
bool waitsForAKey(const Child& child) {
    // An empty answer means the platform cannot tell, and then the silence measured in runSetup
    // decides alone.
    const std::optional<bool> waits = zun::proc::waitsWithoutATimer(child.pid());
    return !waits || *waits;
}

}  // namespace

SetupRun runSetup(const Options& options,
                  const std::function<bool(int box, bool error, Child& child)>& onBox,
                  const std::string& answers) {
    constexpr int NUDGE_MS = 400;
    SetupRun run;
    Child child(options);
    child.type(answers);
    const uint64_t start = nowMs();
    uint64_t lastSeen = start;
    while (!child.poll()) {
        // On this path ended stays false and standardError empty. The status is usually -9, but a
        // child that ended just before the kill keeps its own.
        if (nowMs() - start > static_cast<uint64_t>(options.deadlineMs)) {
            child.kill();
            run.status = child.wait();
            return run;
        }
        bool acted = false;
        for (const std::string& line : child.newLogLines()) {
            // A box waits once its last tone is over: the tune's third note, or the error tone.
            const bool message = line.rfind("tone 1480 ", 0) == 0;
            // The space after the number keeps a tone such as 5870 from matching 587.
            const bool error = line.rfind("tone 587 ", 0) == 0;
            if (!message && !error) continue;
            run.messages += message;
            run.errors += error;
            acted = true;
            // The counts are raised before this call, so the first box is number 1. Without onBox,
            // or when it returns false, the box gets its Enter.
            if (!onBox || !onBox(run.messages + run.errors, error, child)) child.type("\r");
        }
        const uint64_t now = nowMs();
        // Both a box and a nudge restart the 400 ms of silence, so nudges are at least that far
        // apart. Being busy does not restart it: a child silent for 900 ms gets Enter as soon as
        // it is seen waiting.
        if (acted) {
            lastSeen = now;
        } else if (now - lastSeen > NUDGE_MS && waitsForAKey(child)) {
            child.type("\r");
            lastSeen = now;
        }
        sleepMs(2);
    }
    run.status = *child.poll();
    // A child that onBox killed has a negative status and so does not count as ended by itself.
    run.ended = run.status >= 0;
    run.standardError = child.errors();
    return run;
}

// Output goes to files because nobody reads while the command runs: a pipe would fill up and block
// a command that writes much.
CommandRun runCommand(const Options& options, const std::vector<std::string>& args) {
    std::string patternHeld = (SUITE_TEMPORARY / "zun-command-XXXXXX").string();
    char* pattern = patternHeld.data();
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no directory for the output");
    const std::string dir = pattern, outPath = dir + "/out", errPath = dir + "/err";
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {options.program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(STDIN_FILENO);
        if (::chdir(options.cwd.c_str()) != 0) ::_exit(120);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(121);
    }
    CommandRun run;
    const uint64_t start = nowMs();
    int status = 0;
    // waitpid returns 0 only while the command still runs.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (nowMs() - start > static_cast<uint64_t>(options.deadlineMs)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking waitpid has filled status, so a killed command is decoded below like
            // any other (-9), and what it wrote until then is still returned.
            break;
        }
        sleepMs(2);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    std::filesystem::remove_all(dir);
    return run;
}

Swapper::Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    // The thread starts in the body, after all members are initialised, since it uses the names,
    // the flag and the counter at once.
    thread_ = std::thread([this] {
        while (running_) {
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
                ++swaps_;
            }
        }
        // Only successful exchanges are counted, so an odd count means the names are swapped:
        // after 3, one more makes 4 and puts them back.
        if (swaps_ % 2 != 0 &&
            ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
            ++swaps_;
        }
    });
}

Swapper::~Swapper() { stop(); }

void Swapper::stop() {
    running_ = false;
    // The join makes the final exchange complete before stop() returns. The joinable test lets the
    // destructor run after an explicit stop().
    if (thread_.joinable()) thread_.join();
}

Watch::Watch(const std::string& directory) {
    // Non-blocking, because drain() reads until nothing is left and would otherwise hang on its
    // last read.
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // inotify does not descend: accesses inside a subdirectory's own entries are not reported.
    if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_ALL_EVENTS) < 0) {
        throw std::runtime_error("cannot watch " + directory);
    }
}

Watch::~Watch() {
    if (fd_ >= 0) ::close(fd_);
}

// Waits up to timeoutMs for a first event, then empties the queue and returns the running total.
// *matched is only ever set here, so the caller must start it at false.
long Watch::drain(int timeoutMs, uint32_t mask, bool* matched) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return events_;
    alignas(struct inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(at);
            ++events_;
            if (event->mask & mask) *matched = true;
            // Events vary in length: len is the padded size of the name that follows the header,
            // and 0 when there is none.
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    return events_;
}

long Watch::events() {
    bool matched = false;
    // Mask 0 matches nothing; this call only counts what is queued, without waiting.
    return drain(0, 0, &matched);
}

bool Watch::waitFor(uint32_t mask, int timeoutMs) {
    const uint64_t until = nowMs() + static_cast<uint64_t>(timeoutMs);
    bool matched = false;
    while (!matched) {
        const uint64_t now = nowMs();
        if (now >= until) break;
        // Events outside the mask also wake the poll, so each round waits only for the time that
        // remains. An event drained by an earlier call is gone and cannot match here.
        drain(static_cast<int>(until - now), mask, &matched);
    }
    return matched;
}

}  // namespace zun::run
