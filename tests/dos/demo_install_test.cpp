// The demo diskette carries the real DOS DVPACK as DVPACK.EXE: dvsetup installs it from there
// onto drive C:, and in DOSBox it rebuilds the installed notebook as the host's dvpack does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/pack/child_process.h"
#include "tests/support/dosbox_run.h"

namespace {

namespace fs = std::filesystem;

using zun::dosbox::slurp;

// The file in `dir` whose name is `name` in any case; empty when there is none.
fs::path findName(const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (n == name) return e.path();
    }
    return {};
}

std::string withoutCarriageReturns(std::string s) {
    std::erase(s, '\r');
    return s;
}

TEST(DemoInstall, PutsTheRealDvpackOnTheDosDrive) {
    if (!zun::dosbox::available()) GTEST_SKIP() << "dosbox is not installed";
    const std::string bin = std::getenv("ZUN_BIN_DIR") ? std::getenv("ZUN_BIN_DIR") : "build/bin";
    packtest::TempDir temp;
    const fs::path demo = fs::path(temp.path()) / "demo";
    const std::string make = "MKDEMO=" + std::string(MKDEMO) + " DOS_PROGRAMS=" DOS_DIR " " +
                             ZUN_SOURCE_DIR "/demo/setup_tree.sh " + demo.string() + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string install = "ZUN_DRIVE_A=" + (demo / "A").string() +
                                " ZUN_DRIVE_C=" + (demo / "C").string() + " " + bin +
                                "/dvsetup --destination C --source A >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;

    const fs::path dv = findName(demo / "C", "DV");
    ASSERT_FALSE(dv.empty());
    const fs::path program = findName(dv, "DVPACK.EXE"), book = findName(dv, "DVTR.DVB");
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(book.empty());
    EXPECT_EQ(slurp(program), slurp(fs::path(DOS_DIR) / "DVPACK.COM"));

    // The host's dvpack on a copy of the installed notebook.
    const fs::path host = fs::path(temp.path()) / "host";
    fs::create_directories(host);
    fs::copy_file(book, host / "DVTR.DVB");
    const packtest::Finished onHost = packtest::runDvpack({"DVTR.DVB"}, host.string());
    ASSERT_EQ(onHost.status, 0) << onHost.output;

    const std::string before = slurp(book);
    std::ofstream(demo / "C" / "RUN.BAT")
        << "@ECHO OFF\r\nCD \\DV\r\nDVPACK.EXE DVTR.DVB > \\OUT.TXT\r\n"
           "IF ERRORLEVEL 1 GOTO FAILED\r\nECHO 0 > \\ST.TXT\r\nGOTO END\r\n"
           ":FAILED\r\nECHO failed > \\ST.TXT\r\n:END\r\nCD \\\r\n";
    const zun::dosbox::Run run = zun::dosbox::runBatch((demo / "C").string(), "RUN.BAT");
    ASSERT_EQ(run.status, 0) << run.messages;
    EXPECT_EQ(slurp(demo / "C" / "ST.TXT").substr(0, 1), "0");
    EXPECT_EQ(withoutCarriageReturns(slurp(demo / "C" / "OUT.TXT")), onHost.output);
    EXPECT_EQ(slurp(book), slurp(host / "DVTR.DVB"));
    const fs::path backup = findName(dv, "DVTR.BAK");
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(slurp(backup), before);
}

}  // namespace
