// The Debian package as a user gets it: built by CPack from this build tree into a temporary
// directory, its control fields and file list read with dpkg-deb, its contents unpacked, and, as
// root, installed into a scratch root with dpkg, run from there and removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

// The desktop menu entries, packaged where the window frontend is built.
std::vector<std::string> desktopEntries() {
#ifdef ZUN_WITH_DESKTOP_ENTRIES
    return {"usr/share/applications/dvconf.desktop", "usr/share/applications/dvsetup.desktop"};
#else
    return {};
#endif
}

namespace fs = std::filesystem;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

const char* const PROGRAMS[] = {"dvconf", "dvsetup", "dvpack"};

struct ProgramRun {
    std::string arguments;
    int status;
    std::string output;
};

const ProgramRun INSTALLED_DVPACK_RUN = {"--version", 0,
                                         "DVPACK " ZUN_VERSION
                                         ", the NoteBook rebuild utility of the ZUN-14 package\n"
                                         "Version " ZUN_VERSION "\n"};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a shell command, failing the test when it does not end with status 0.
std::string mustRun(const std::string& command) {
    int status = -1;
    std::string output = runShell(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string nameHeld =
            (std::filesystem::temp_directory_path() / "zun-package-XXXXXX").string();
        char* name = nameHeld.data();
        ASSERT_NE(::mkdtemp(name), nullptr);
        work_ = name;
        std::string made =
            mustRun(std::string(CPACK_COMMAND) + " -G DEB --config " +
                    shellQuoted(ZUN_CPACK_CONFIG) + " -B " + shellQuoted((work_ / "out").string()));
        for (const auto& entry : fs::directory_iterator(work_ / "out")) {
            if (entry.path().extension() == ".deb") debs_.push_back(entry.path());
        }
        ASSERT_EQ(debs_.size(), 1u) << made;
        deb_ = debs_.front();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    std::string field(const std::string& name) const {
        std::string value = mustRun("dpkg-deb -f " + shellQuoted(deb_.string()) + " " + name);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    // What the package's dvpack under `root` prints and returns.
    void expectInstalledDvpackRuns(const fs::path& root) const {
        int status = -1;
        std::string command = shellQuoted((root / "usr/bin/dvpack").string());
        if (!INSTALLED_DVPACK_RUN.arguments.empty()) {
            command += " " + INSTALLED_DVPACK_RUN.arguments;
        }
        std::string output = runShell("cd / && " + command + " 2>&1", &status);
        EXPECT_EQ(status, INSTALLED_DVPACK_RUN.status) << output;
        EXPECT_EQ(output, INSTALLED_DVPACK_RUN.output);
    }

    fs::path work_, deb_;
    std::vector<fs::path> debs_;
};

TEST_F(PackageTest, ControlFieldsNameTheProgramsAndTheLibrariesTheyNeed) {
    EXPECT_EQ(field("Package"), "zun14");
    EXPECT_EQ(field("Version"), ZUN_VERSION);
    std::string architecture = mustRun("dpkg --print-architecture");
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    EXPECT_EQ(field("Architecture"), architecture);
    EXPECT_EQ(deb_.filename().string(), "zun14_" ZUN_VERSION "_" + architecture + ".deb");
    const std::string description = field("Description");
    for (const char* program : PROGRAMS) {
        EXPECT_NE(description.find(program), std::string::npos) << program;
    }
    EXPECT_NE(description.find("ZUN-14"), std::string::npos);

    // Worked out from the binaries: the C and C++ runtimes, each with a version, each present
    // here in a version that satisfies it (what apt install checks).
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 (>= ", "libstdc++6 (>= "}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string name, relation, version;
        words >> name >> relation >> version;
        ASSERT_FALSE(name.empty()) << depends;
        int status = -1;
        std::string installed = runShell(
            "dpkg-query -W -f '${Version}' " + shellQuoted(name) + " 2>/dev/null", &status);
        ASSERT_EQ(status, 0) << name << " is not installed";
        if (!version.empty()) {
            relation = relation.substr(1);  // "(>=" -> ">="
            version.pop_back();             // "2.34)" -> "2.34"
            const std::string op = relation == ">=" ? "ge" : relation == "=" ? "eq" : "le";
            runShell("dpkg --compare-versions " + shellQuoted(installed) + " " + op + " " +
                         shellQuoted(version),
                     &status);
            EXPECT_EQ(status, 0) << name << " " << installed << " against " << entry;
        }
    }
}

TEST_F(PackageTest, HoldsTheProgramsTheirManPagesAndTheCopyrightAndNothingElse) {
    std::set<std::string> listed;
    for (const std::string& line : linesOf(mustRun("dpkg-deb -c " + shellQuoted(deb_.string())))) {
        // "-rwxr-xr-x root/root 80608 2026-12-21 03:15 ./usr/bin/dvpack": the name is last.
        std::istringstream words(line);
        std::string word, name;
        for (int i = 0; i < 6 && words >> word; ++i) name = word;
        std::string owner = line.substr(11, 9);
        EXPECT_EQ(owner, "root/root") << line;
        listed.insert(name);
    }
    std::set<std::string> expected = {"./usr/",
                                      "./usr/bin/",
                                      "./usr/share/",
                                      "./usr/share/doc/",
                                      "./usr/share/doc/zun14/",
                                      "./usr/share/doc/zun14/copyright",
                                      "./usr/share/man/",
                                      "./usr/share/man/man1/"};
    for (const char* program : PROGRAMS) {
        expected.insert(std::string("./usr/bin/") + program);
        expected.insert(std::string("./usr/share/man/man1/") + program + ".1.gz");
    }
    for (const std::string& entry : desktopEntries()) {
        expected.insert("./usr/share/applications/");
        expected.insert("./" + entry);
    }
    EXPECT_EQ(listed, expected);
}

TEST_F(PackageTest, UnpackedProgramsAreStrippedAndRunAndTheManPagesAreTheDocPagesCompressed) {
    const fs::path root = work_ / "unpacked";
    mustRun("dpkg-deb -x " + shellQuoted(deb_.string()) + " " + shellQuoted(root.string()));
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const fs::path binary = root / "usr/bin" / program;
        EXPECT_EQ(fs::status(binary).permissions(), fs::perms(0755));
        // Stripped: no symbol table and no debugging sections left.
        std::string sections = mustRun("readelf -S -W " + shellQuoted(binary.string()));
        EXPECT_EQ(sections.find(".symtab"), std::string::npos);
        EXPECT_EQ(sections.find(".debug_"), std::string::npos);

        const fs::path page = root / "usr/share/man/man1" / (std::string(program) + ".1.gz");
        EXPECT_EQ(mustRun("gzip -dc " + shellQuoted(page.string())),
                  readText(fs::path(std::getenv("ZUN_BIN_DIR")).parent_path() / "man" /
                           (std::string(program) + ".1")));
        // No file name or time in the gzip header, so that a rebuilt package holds the same page.
        const std::string header = readText(page).substr(0, 8);
        ASSERT_EQ(header.size(), 8u);
        EXPECT_EQ(header[3] & 0x08, 0) << "file name stored";
        EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << "time stored";
    }
    EXPECT_EQ(readText(root / "usr/share/doc/zun14/copyright"),
              readText(fs::path(ZUN_SOURCE_DIR) / "doc/copyright"));
    expectInstalledDvpackRuns(root);
}

// dpkg's own installation into an empty root: twice (the second an upgrade in place), run,
// removed (no file of the package left behind), and installed again after the removal.
TEST_F(PackageTest, InstallsIntoAScratchRootRunsThereAndRemovesCleanly) {
    if (::geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root";
    const fs::path root = work_ / "root";
    fs::create_directories(root / "var/lib/dpkg/info");
    fs::create_directories(root / "var/lib/dpkg/updates");
    std::ofstream(root / "var/lib/dpkg/status").flush();
    // The scratch root has no libc6 of its own: the host's libraries serve the programs, and the
    // control-field test checks that the host satisfies the dependencies.
    const std::string dpkg = "dpkg --root=" + shellQuoted(root.string()) + " --force-depends ";
    const std::string install = dpkg + "-i " + shellQuoted(deb_.string());

    auto packageFiles = [&] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string relative = fs::relative(entry.path(), root).string();
            if (!entry.is_directory() && relative.rfind("var/lib/dpkg/", 0) != 0) {
                files.insert(relative);
            }
        }
        return files;
    };
    std::set<std::string> expected = {"usr/bin/dvconf",
                                      "usr/bin/dvpack",
                                      "usr/bin/dvsetup",
                                      "usr/share/doc/zun14/copyright",
                                      "usr/share/man/man1/dvconf.1.gz",
                                      "usr/share/man/man1/dvpack.1.gz",
                                      "usr/share/man/man1/dvsetup.1.gz"};
    for (const std::string& entry : desktopEntries()) expected.insert(entry);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        mustRun(install);
        mustRun(install);
        EXPECT_NE(mustRun(dpkg + "-s zun14").find("Status: install ok installed"),
                  std::string::npos);
        EXPECT_EQ(packageFiles(), expected);
        expectInstalledDvpackRuns(root);
        mustRun(dpkg + "-r zun14");
        EXPECT_EQ(packageFiles(), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(root / "usr/share/doc/zun14"));
    }
}

// What make install does, on a copy of nothing but the sources: configured with the tests off
// and GoogleTest unfindable, built, installed stripped under DESTDIR.
// Both ways: as configured here, and with the window frontend off (as without libsdl2-dev), where
// the programs still build and install, without desktop entries, and refuse ZUN_FRONTEND=window.
TEST(InstallTest, BuildsAndInstallsStrippedProgramsWithoutGoogleTest) {
#ifdef ZUN_SANITIZE_BUILD
    GTEST_SKIP() << "the same sources are built and installed by the plain build's suite";
#endif
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "window frontend as found" : "ZUN_WINDOW=OFF");
        std::string nameHeld =
            (std::filesystem::temp_directory_path() / "zun-install-XXXXXX").string();
        char* name = nameHeld.data();
        ASSERT_NE(::mkdtemp(name), nullptr);
        const fs::path work = name;
        const fs::path build = work / "build", stage = work / "stage";
        mustRun(
            std::string(CMAKE_COMMAND) + " -S " + shellQuoted(ZUN_SOURCE_DIR) + " -B " +
            shellQuoted(build.string()) + " -G " + shellQuoted(CMAKE_GENERATOR_NAME) +
            " -DCMAKE_BUILD_TYPE=Release -DZUN_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON" +
            (window ? "" : " -DZUN_WINDOW=OFF"));
        mustRun(std::string(CMAKE_COMMAND) + " --build " + shellQuoted(build.string()) + " -j 4");
        mustRun("DESTDIR=" + shellQuoted(stage.string()) + " " + CMAKE_COMMAND + " --install " +
                shellQuoted(build.string()) + " --prefix /usr --strip");

        std::set<std::string> installed;
        for (const auto& entry : fs::recursive_directory_iterator(stage)) {
            if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), stage).string());
        }
        std::set<std::string> expected = {"usr/share/doc/zun14/copyright"};
        for (const char* program : PROGRAMS) {
            expected.insert(std::string("usr/bin/") + program);
            expected.insert(std::string("usr/share/man/man1/") + program + ".1.gz");
            std::string sections =
                mustRun("readelf -S -W " + shellQuoted((stage / "usr/bin" / program).string()));
            EXPECT_EQ(sections.find(".debug_"), std::string::npos) << program;
            EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program;
        }
        if (window) {
            for (const std::string& entry : desktopEntries()) expected.insert(entry);
        } else {
            const std::string said =
                mustRun("cd " + shellQuoted(work.string()) + " && ZUN_FRONTEND=window " +
                        shellQuoted((stage / "usr/bin/dvconf").string()) +
                        " </dev/null 2>&1; echo status $?");
            EXPECT_EQ(said,
                      "dvconf: ZUN_FRONTEND=window: this build has no window frontend (SDL2)\n"
                      "status 2\n");
        }
        EXPECT_EQ(installed, expected);
        // Nothing of the test suites was built.
        EXPECT_FALSE(fs::exists(build / "testbin"));
        EXPECT_FALSE(fs::exists(build / "tests"));
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
}

}  // namespace
