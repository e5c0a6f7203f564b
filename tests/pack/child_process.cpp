#include "tests/pack/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace packtest {

std::string dvpackBinary() {
    const char* dir = std::getenv("ZUN_BIN_DIR");
    return std::string(dir ? dir : "build/bin") + "/dvpack";
}

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, int outFd) {
    std::vector<std::string> all{dvpackBinary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        dup2(outFd, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(121);
    }
    return pid;
}

}  // namespace

Finished runDvpack(const std::vector<std::string>& args, const std::string& cwd) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(args, cwd, fds[1]);
    close(fds[1]);
    Finished f;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) f.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

pid_t startDvpack(const std::vector<std::string>& args) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(args, ".", null);
    close(null);
    return pid;
}

TempDir::TempDir() {
    char name[] = "/tmp/dvpack-e2e-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace packtest
