// Test support for the box kit: a headless machine per test, the kit reset, screen helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/machine.h"
#include "setup/screen/box.h"
#include "setup/screen/input.h"

namespace setup::testing {

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override { startMachine(3); }

    // A fresh machine in the given video mode, the kit as at program start, screenInit not yet run.
    void startMachine(int mode, bool mousePresent = true) {
        machine_.reset();
        unsetenv("ZUN_VIDEO_MODE");
        platform::HostScreen host;
        host.colour = mode != 7;
        host.mousePresent = mousePresent;
        auto frontend = std::make_unique<platform::HeadlessFrontend>(host);
        host_ = frontend.get();
        machine_ = std::make_unique<platform::Machine>(std::move(frontend));
        machine_->video().setMode(mode);
        resetKitForTests();
    }

    platform::HeadlessFrontend& host() { return *host_; }
    platform::Machine& pc() { return *machine_; }
    platform::Video& video() { return machine_->video(); }

    uint8_t charAt(int column, int row) { return video().charAt(column, row); }
    uint8_t attrAt(int column, int row) { return video().attrAt(column, row); }

    // Characters of columns first..last of one row, as raw bytes.
    std::string chars(int row, int first = 0, int last = 79) {
        std::string text;
        for (int column = first; column <= last; ++column)
            text += static_cast<char>(charAt(column, row));
        return text;
    }

    // Every cell different from its neighbours, characters and attributes alike.
    void paintPattern() {
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                putCell(column, row, 'A' + (column * 3 + row) % 26,
                        (column * 7 + row * 13 + 1) & 0xFF);
            }
        }
    }

    std::vector<uint8_t> cells() {
        const uint8_t* memory = video().cells();
        return std::vector<uint8_t>(memory, memory + 80 * 25 * 2);
    }

    // Runs body and reports the exit code it ended the program with (-1 when it returned).
    template <typename Body>
    int exitCodeOf(Body body) {
        try {
            body();
        } catch (const platform::ProgramExit& exit) {
            return exit.code;
        }
        return -1;
    }

    // Sounded tones as (hz, ms) pairs, rests left out.
    std::vector<std::pair<int, int>> tonesSounded() {
        std::vector<std::pair<int, int>> tones;
        for (const platform::SpeakerInterval& interval : pc().speaker().history()) {
            if (interval.hz > 0) tones.emplace_back(interval.hz, interval.ms);
        }
        return tones;
    }

  private:
    std::unique_ptr<platform::Machine> machine_;
    platform::HeadlessFrontend* host_ = nullptr;
};

// A box record with its own item texts, as the program declares its static boxes.
struct TestBox {
    explicit TestBox(Box declared, std::vector<std::string> texts, size_t room = 81) {
        for (const std::string& text : texts) {
            storage.emplace_back(std::max(room, text.size() + 1), '\0');
            std::copy(text.begin(), text.end(), storage.back().begin());
        }
        for (std::vector<char>& text : storage) pointers.push_back(text.data());
        box = declared;
        box.count = static_cast<int16_t>(texts.size());
        box.items = pointers.data();
    }
    std::string text(int item) const { return std::string(storage[item].data()); }

    std::vector<std::vector<char>> storage;
    std::vector<char*> pointers;
    Box box{};
};

// Declared values: corners and attributes, saveBuffer and saved at 0.
inline Box declare(int left, int top, int right, int bottom, int normal = 0x71,
                   int highlight = 0x2F, int frame = 0x74, int current = 0) {
    Box box{};
    box.current = static_cast<int16_t>(current);
    box.normalAttr = static_cast<int16_t>(normal);
    box.highlightAttr = static_cast<int16_t>(highlight);
    box.frameAttr = static_cast<int16_t>(frame);
    box.left = static_cast<int16_t>(left);
    box.top = static_cast<int16_t>(top);
    box.right = static_cast<int16_t>(right);
    box.bottom = static_cast<int16_t>(bottom);
    return box;
}

}  // namespace setup::testing
