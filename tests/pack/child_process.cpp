/*
 * Forks and executes dvpack, takes its standard output through a pipe and turns the wait status
 * into a Finished. The caller closes its own copy of the pipe's write end after spawn(), because a
 * reader sees the end of the output only once no write end is left open. Started::finish() and
 * runDvpack() drain the pipe on a thread while they poll waitpid(), and kill the child after a
 * minute. runTogether() has no such limit and reads each output after its child has ended.
 */
#include "tests/pack/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace packtest {

std::string dvpackBinary() {
    const char* dir = std::getenv("ZUN_BIN_DIR");
    return std::string(dir ? dir : "build/bin") + "/dvpack";
}

namespace {

// Forks dvpack with its standard output on `outFd`; the child waits for the end of the pipe
// `go` (when given) before it starts the program.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, int outFd,
            const std::function<void()>& inChild = {}, const int* go = nullptr) {
    // The pointers in argv point into these strings, so the vector has to be complete before the
    // first one is taken.
    std::vector<std::string> all{dvpackBinary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // This precedes execv, so a relative program path is looked up from `cwd`. Statuses 120
        // and 121 mark a child that never became dvpack; _exit keeps it from flushing buffers
        // copied from the test process.
        if (chdir(cwd.c_str()) != 0) _exit(120);
        // The copy made by dup2 lacks close-on-exec, so it stays open in dvpack while the
        // O_CLOEXEC pipe ends vanish.
        dup2(outFd, STDOUT_FILENO);
        if (inChild) inChild();
        if (go) {
            // Nothing is written to this pipe: read returns 0 once the last write end closes, and
            // the child's own copy would prevent that.
            close(go[1]);
            char c;
            while (read(go[0], &c, 1) > 0) {
            }
        }
        execv(argv[0], argv.data());
        _exit(121);
    }
    return pid;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

Finished finished(int status, std::string output) {
    Finished f;
    // An exit with 255 gives status 255 and signal 0; a SIGKILL gives status -1 and signal 9.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    f.output = std::move(output);
    return f;
}

}  // namespace

Started::Started(const std::vector<std::string>& args, const std::string& cwd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(args, cwd, fds[1]);
    close(fds[1]);
    out_ = fds[0];
}

Started::~Started() {
    // After reaping, the process id may belong to another process, so it must not be signalled.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
}

bool Started::ended() {
    // A child can be reaped only once, so reaped_ and status_ keep the answer for later calls.
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

void Started::waitForFirstLine() {
    char c;
    while (early_.find('\n') == std::string::npos && read(out_, &c, 1) == 1) early_ += c;
}

Finished Started::finish() {
    // Output first: a child blocked on a full pipe would never end.
    std::string output = early_;
    // Until the join, only this thread touches `output`, which already begins with what
    // waitForFirstLine() took.
    std::thread reader([&] { output += readAll(out_); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ended()) {
        if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    return finished(status_, std::move(output));
}

Finished runDvpack(const std::vector<std::string>& args, const std::string& cwd,
                   const std::function<void()>& inChild) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(args, cwd, fds[1], inChild);
    close(fds[1]);
    std::string output;
    std::thread reader([&] { output = readAll(fds[0]); });
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    close(fds[0]);
    return finished(status, std::move(output));
}

// Nothing here reaps the child; waiting for the returned id is left to the caller.
pid_t startDvpack(const std::vector<std::string>& args) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(args, ".", null);
    close(null);
    return pid;
}

std::vector<Finished> runTogether(const std::vector<std::vector<std::string>>& argsOfEach) {
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::pair<pid_t, int>> children;
    for (const auto& args : argsOfEach) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        children.emplace_back(spawn(args, ".", fds[1], {}, go), fds[0]);
        close(fds[1]);
    }
    close(go[0]);
    close(go[1]);  // all of them start now
    std::vector<Finished> results;
    // Results follow the order of argsOfEach, whichever child ends first.
    for (const auto& [pid, out] : children) {
        // Each prints a line or two, far less than a pipe holds: waiting first cannot block.
        int status = 0;
        waitpid(pid, &status, 0);
        results.push_back(finished(status, readAll(out)));
        close(out);
    }
    return results;
}

TempDir::TempDir() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer.
    std::string nameHeld = (std::filesystem::temp_directory_path() / "dvpack-e2e-XXXXXX").string();
    char* name = nameHeld.data();
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string afterBanner(const std::string& output) {
    EXPECT_EQ(output.rfind("DVPACK ", 0), 0u) << output;
    const auto end = output.find('\n');
    // Output without a newline comes back whole.
    return end == std::string::npos ? output : output.substr(end + 1);
}

std::vector<uint8_t> rebuiltOf(const std::vector<uint8_t>& original) {
    TempDir dir;
    writeBytes(dir.path() + "/B.DVB", original);
    EXPECT_EQ(runDvpack({dir.path() + "/B.DVB"}).status, 0);
    return readBytes(dir.path() + "/B.DVB");
}

}  // namespace packtest
