/*
 * Runs Xvfb as a child process and takes snapshots of windows. The constructor forks, reads the
 * display number the server writes to a pipe, then probes with a shell command until a client gets
 * in, so a caller waits there and not later. Failure is told through why_, with pid_ kept, so the
 * destructor ends the child in that case too. pictureOf needs only a display and a window and does
 * not depend on the class.
 */
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/tmux_session.h"

namespace zun::x {

PrivateXServer::PrivateXServer(const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // -noreset: a server that resets once its last client leaves (the readiness probe
        // below) may turn away whoever connects during the reset.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // Without Xvfb the child exits with 127, which closes the last write end, so read meets the
    // end of the pipe and number stays empty.
    if (number.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    // The display number comes before the server takes clients: wait until one gets in.
    // Generous: a loaded machine may take long to start a server.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (zun::tmux::runShell("DISPLAY=" + display_ + " xdotool getdisplaygeometry 2>/dev/null")
               .empty()) {
        if (std::chrono::steady_clock::now() > until) {
            why_ = "Xvfb took no client";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Picture pictureOf(const std::string& display, const std::string& window) {
    const std::string ppm =
        zun::tmux::runShell("DISPLAY=" + zun::tmux::shellQuoted(display) + " import -window " +
                            zun::tmux::shellQuoted(window) + " -depth 8 ppm:- 2>/dev/null");
    Picture picture;
    int width = 0, height = 0, maximum = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 ||
        maximum != 255 || width <= 0 || height <= 0) {
        return picture;
    }
    // Pixels start after the single whitespace byte that ends the header: for "P6\n2 1\n255\n"
    // consumed is 10, start 11 and size 2 * 1 * 3 = 6.
    const size_t start = static_cast<size_t>(consumed) + 1;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (ppm.size() < start + size) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb = ppm.substr(start, size);
    return picture;
}

PrivateXServer::~PrivateXServer() {
    // pid_ is -1 when no child exists, and kill(-1) would signal every process this one may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace zun::x
