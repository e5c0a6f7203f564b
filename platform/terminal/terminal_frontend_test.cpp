#include "platform/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/test_support.h"

namespace platform::terminal {
namespace {

struct ColourCase {
    const char* term;
    const char* noColor;
    const char* colorTerm;
    bool colour;
};

TEST(TerminalColour, FromTermNoColorAndColorTerm) {
    const ColourCase cases[] = {
        {"xterm-256color", nullptr, nullptr, true},
        {"tmux-256color", nullptr, nullptr, true},
        {"screen", nullptr, nullptr, true},
        {"linux", nullptr, nullptr, true},
        {"xterm", "1", nullptr, false},  // NO_COLOR wins over everything
        {"xterm", "1", "truecolor", false},
        {"xterm", "", nullptr, true},        // empty NO_COLOR asks for nothing
        {"vt100", nullptr, nullptr, false},  // the vt100 family has no colours
        {"vt220", nullptr, nullptr, false},
        {"vt100-color", nullptr, nullptr, true},
        {"vt100", nullptr, "truecolor", true},  // unless the terminal says it has them
        {"dumb", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        {"vte", nullptr, nullptr, true},  // "vt" followed by no digit is another family
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(terminalHasColour(c.term, c.noColor, c.colorTerm), c.colour)
            << "TERM=" << (c.term ? c.term : "(unset)")
            << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)")
            << " COLORTERM=" << (c.colorTerm ? c.colorTerm : "(unset)");
    }
}

// A pseudo-terminal whose far end a thread reads (the screen must not fill it) and writes to.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        setSize(80, 25);
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!done_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) break;
            }
        });
    }
    ~Pty() {
        done_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    void type(const char* bytes) const {
        [[maybe_unused]] ssize_t done = ::write(master_, bytes, std::strlen(bytes));
    }
    void setSize(int columns, int rows) const {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }

  private:
    int master_ = -1, slave_ = -1;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// What a thread does to the terminal while the program waits; if the wait has not ended after
// ten seconds, a key ends it (the check after it then fails) rather than leaving the test hung.
void meanwhile(const Pty& pty, const std::atomic<bool>& waitEnded,
               const std::function<void()>& action) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    action();
    for (int i = 0; i < 1000 && !waitEnded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!waitEnded) pty.type("z");
}

// A program idle in its polling loop sleeps in the frontend until the terminal has something:
// the key typed then reaches it, and a resize wakes the wait too (through its signal).
TEST(TerminalWait, AKeyOrAResizeEndsAnIdleWait) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    testing::ScopedEnv term("TERM", "xterm");
    testing::ScopedEnv noColor("NO_COLOR", std::nullopt);
    Machine machine(std::make_unique<TerminalFrontend>(pty.slave(), pty.slave()));

    std::atomic<bool> ended{false};
    std::thread typist(meanwhile, std::cref(pty), std::cref(ended), [&] { pty.type("\t"); });
    std::optional<uint16_t> key;
    while (!(key = machine.keyboard().peekKey())) {
        uint16_t x = 0, y = 0;
        machine.mouse().getPos(&x, &y);
    }
    ended = true;
    typist.join();
    EXPECT_EQ(*key, KEY_TAB);
    machine.keyboard().takeKey();

    // The unlimited wait an idle program gets, ended by nothing but the resize.
    ended = false;
    std::thread resizer(meanwhile, std::cref(pty), std::cref(ended), [&] {
        pty.setSize(100, 30);
        // Handled on this thread, as a signal taken just before the wait began would be: the
        // wait itself is not interrupted, only told.
        ::pthread_kill(::pthread_self(), SIGWINCH);
    });
    machine.pump(-1);
    ended = true;
    resizer.join();
    EXPECT_TRUE(machine.keyboard().empty()) << "the resize did not end the wait";
    EXPECT_EQ(machine.hostScreen().columns, 100);
    EXPECT_EQ(machine.hostScreen().rows, 30);
}

}  // namespace
}  // namespace platform::terminal
