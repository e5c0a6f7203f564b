// The Debian packages as a user gets them (zun14, and zun14-window where the window frontend is
// built): built by CPack from this build tree into a temporary directory, their control fields and
// file lists read with dpkg-deb, their contents unpacked, and, as root, installed into a scratch
// root with dpkg, run from there and removed; and checked with lintian where it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using zun::tmux::runShell;
using zun::tmux::shellQuoted;

const char* const PROGRAMS[] = {"dvconf", "dvsetup", "dvpack"};
const std::string DEBIAN_VERSION = ZUN_VERSION "-1";
const std::string MAINTAINER = "ZUN-14 maintainers <zun14@example.org>";

// The window frontend's package, made where the window frontend is built.
bool withWindow() {
#ifdef ZUN_WITH_DESKTOP_ENTRIES
    return true;
#else
    return false;
#endif
}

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

// The files each package holds, under /usr: the programs' package and the window's.
std::set<std::string> filesOf(const std::string& package) {
    std::set<std::string> files = {"usr/share/doc/" + package + "/copyright",
                                   "usr/share/doc/" + package + "/changelog.Debian.gz",
                                   "usr/share/lintian/overrides/" + package};
    if (package == "zun14") {
        for (const char* program : PROGRAMS) {
            files.insert(std::string("usr/bin/") + program);
            files.insert(std::string("usr/share/man/man1/") + program + ".1.gz");
            files.insert(std::string("usr/share/bash-completion/completions/") + program);
        }
    } else {
        files.insert("usr/" ZUN_WINDOW_MODULE);
        files.insert("usr/share/applications/dvconf.desktop");
        files.insert("usr/share/applications/dvsetup.desktop");
    }
    return files;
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
        architecture_ = mustRun("dpkg --print-architecture");
        architecture_.erase(architecture_.find_last_not_of('\n') + 1);
        packages_ = {"zun14"};
        if (withWindow()) packages_.push_back("zun14-window");
        std::set<std::string> made_names, expected_names;
        for (const auto& entry : fs::directory_iterator(work_ / "out")) {
            if (entry.path().extension() == ".deb") made_names.insert(entry.path().filename());
        }
        for (const std::string& package : packages_) {
            expected_names.insert(package + "_" + DEBIAN_VERSION + "_" + architecture_ + ".deb");
        }
        ASSERT_EQ(made_names, expected_names) << made;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fs::path deb(const std::string& package) const {
        return work_ / "out" / (package + "_" + DEBIAN_VERSION + "_" + architecture_ + ".deb");
    }

    std::string field(const std::string& package, const std::string& name) const {
        std::string value =
            mustRun("dpkg-deb -f " + shellQuoted(deb(package).string()) + " " + name);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    fs::path work_;
    std::string architecture_;
    std::vector<std::string> packages_;
};

TEST_F(PackageTest, ControlFieldsNameTheProgramsTheMaintainerAndWhatEachNeeds) {
    for (const std::string& package : packages_) {
        SCOPED_TRACE(package);
        EXPECT_EQ(field(package, "Package"), package);
        EXPECT_EQ(field(package, "Version"), DEBIAN_VERSION);
        EXPECT_EQ(field(package, "Architecture"), architecture_);
        EXPECT_EQ(field(package, "Maintainer"), MAINTAINER);
        EXPECT_EQ(field(package, "Section"), "utils");
        const std::string description = field(package, "Description");
        EXPECT_NE(description.find("ZUN-14"), std::string::npos);
        EXPECT_NE(description.find('\n'), std::string::npos) << "no extended description";

        // Worked out from the binaries: the C and C++ runtimes, each with a version, each present
        // here in a version that satisfies it (what apt install checks).
        const std::string depends = field(package, "Depends");
        for (const char* library : {"libc6 (>= ", "libstdc++6 (>= "}) {
            EXPECT_NE(depends.find(library), std::string::npos) << depends;
        }
        std::istringstream entries(depends);
        for (std::string entry; std::getline(entries, entry, ',');) {
            std::istringstream words(entry);
            std::string name, relation, version;
            words >> name >> relation >> version;
            ASSERT_FALSE(name.empty()) << depends;
            if (name == "zun14") continue;  // the other package of this build, checked below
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
    const std::string description = field("zun14", "Description");
    for (const char* program : PROGRAMS) {
        EXPECT_NE(description.find(program), std::string::npos) << program;
    }
    EXPECT_EQ(field("zun14", "Recommends"), "mtools");
    if (withWindow()) {
        EXPECT_EQ(field("zun14", "Suggests"), "zun14-window");
        // The module belongs to the very build of the programs; it draws with the console font.
        const std::string depends = field("zun14-window", "Depends");
        EXPECT_EQ(depends.rfind("zun14 (= " + DEBIAN_VERSION + "), console-data, ", 0), 0u)
            << depends;
        EXPECT_NE(depends.find("libsdl2-2.0-0 (>= "), std::string::npos) << depends;
        // The programs' package needs none of the window's libraries.
        EXPECT_EQ(field("zun14", "Depends").find("sdl"), std::string::npos);
    }
}

TEST_F(PackageTest, EachPackageHoldsItsFilesAndNothingElse) {
    for (const std::string& package : packages_) {
        SCOPED_TRACE(package);
        std::set<std::string> listed, expected;
        for (const std::string& line :
             linesOf(mustRun("dpkg-deb -c " + shellQuoted(deb(package).string())))) {
            // "-rwxr-xr-x root/root 80608 2026-12-21 03:15 ./usr/bin/dvpack": the name is last.
            std::istringstream words(line);
            std::string word, name;
            for (int i = 0; i < 6 && words >> word; ++i) name = word;
            EXPECT_EQ(line.substr(11, 9), "root/root") << line;
            if (name.back() != '/') listed.insert(name.substr(2));
        }
        EXPECT_EQ(listed, filesOf(package));
    }
}

TEST_F(PackageTest, UnpackedFilesAreStrippedTheManPagesAndChangelogCompressedAsTheSources) {
    const fs::path root = work_ / "unpacked";
    for (const std::string& package : packages_) {
        mustRun("dpkg-deb -x " + shellQuoted(deb(package).string()) + " " +
                shellQuoted(root.string()));
    }
    auto compressedLikeTheSource = [&](const fs::path& packed, const fs::path& source) {
        EXPECT_EQ(mustRun("gzip -dc " + shellQuoted(packed.string())), readText(source));
        // No file name or time in the gzip header, so that a rebuilt package holds the same file.
        const std::string header = readText(packed).substr(0, 8);
        ASSERT_EQ(header.size(), 8u);
        EXPECT_EQ(header[3] & 0x08, 0) << "file name stored";
        EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << "time stored";
    };
    auto expectStripped = [&](const fs::path& binary) {
        std::string sections = mustRun("readelf -S -W " + shellQuoted(binary.string()));
        EXPECT_EQ(sections.find(".symtab"), std::string::npos);
        EXPECT_EQ(sections.find(".debug_"), std::string::npos);
    };
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const fs::path binary = root / "usr/bin" / program;
        EXPECT_EQ(fs::status(binary).permissions(), fs::perms(0755));
        expectStripped(binary);
        // The page as the build made it from doc/, with the version filled in.
        compressedLikeTheSource(root / "usr/share/man/man1" / (std::string(program) + ".1.gz"),
                                fs::path(std::getenv("ZUN_BIN_DIR")).parent_path() / "man" /
                                    (std::string(program) + ".1"));
    }
    for (const std::string& package : packages_) {
        SCOPED_TRACE(package);
        const fs::path doc = root / "usr/share/doc" / package;
        EXPECT_EQ(readText(doc / "copyright"),
                  readText(fs::path(ZUN_SOURCE_DIR) / "doc/copyright"));
        compressedLikeTheSource(doc / "changelog.Debian.gz",
                                fs::path(ZUN_SOURCE_DIR) / "cmake/debian/changelog");
    }
    // The newest changelog entry is this version.
    EXPECT_EQ(readText(fs::path(ZUN_SOURCE_DIR) / "cmake/debian/changelog")
                  .rfind("zun14 (" + DEBIAN_VERSION + ") ", 0),
              0u);
    if (withWindow()) {
        // A shared object: stripped, and not executable.
        const fs::path module = root / "usr" / ZUN_WINDOW_MODULE;
        EXPECT_EQ(fs::status(module).permissions(), fs::perms(0644));
        expectStripped(module);
    }
}

// The programs from a root holding the packages: each one runs; the window is refused in one
// line without zun14-window, and with it gets as far as looking for a display.
void expectInstalledProgramsRun(const fs::path& root, bool window) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        int status = -1;
        const std::string output = runShell(
            "cd / && " + shellQuoted((root / "usr/bin" / program).string()) + " --version 2>&1",
            &status);
        EXPECT_EQ(status, 0) << output;
        std::string upper;
        for (const char* c = program; *c; ++c) upper += static_cast<char>(std::toupper(*c));
        const std::string said = output.find(program) != std::string::npos ? program : upper;
        EXPECT_NE(output.find(ZUN_VERSION), std::string::npos) << output;
        EXPECT_NE(output.find(said), std::string::npos) << output;
    }
    if (!withWindow()) return;
    int status = -1;
    const std::string output = runShell(
        "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZUN_FRONTEND=window "
        "ZUN_DRIVE_C=/ " +
            shellQuoted((root / "usr/bin/dvconf").string()) + " </dev/null 2>&1",
        &status);
    EXPECT_EQ(status, 2) << output;
    if (window) {
        EXPECT_EQ(output,
                  "dvconf: no display for the window (DISPLAY and WAYLAND_DISPLAY unset)\n");
    } else {
        EXPECT_EQ(output.rfind("dvconf: ZUN_FRONTEND=window: cannot load the window frontend (" +
                                   (root / "usr" / ZUN_WINDOW_MODULE).string() + ": ",
                               0),
                  0u)
            << output;
    }
}

// dpkg's own installation into an empty root: twice (the second an upgrade in place), run,
// removed (no file of the packages left behind), and installed again after the removal. The
// programs' package alone first, then the window's beside it.
TEST_F(PackageTest, InstallIntoAScratchRootRunThereAndRemoveCleanly) {
    if (::geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root";
    const fs::path root = work_ / "root";
    fs::create_directories(root / "var/lib/dpkg/info");
    fs::create_directories(root / "var/lib/dpkg/updates");
    std::ofstream(root / "var/lib/dpkg/status").flush();
    // The scratch root has no libc6 of its own: the host's libraries serve the programs, and the
    // control-field test checks that the host satisfies the dependencies.
    const std::string dpkg = "dpkg --root=" + shellQuoted(root.string()) + " --force-depends ";
    auto install = [&](const std::string& package) {
        const std::string command = dpkg + "-i " + shellQuoted(deb(package).string());
        mustRun(command);
        mustRun(command);
        EXPECT_NE(mustRun(dpkg + "-s " + package).find("Status: install ok installed"),
                  std::string::npos);
    };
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

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        install("zun14");
        EXPECT_EQ(packageFiles(), filesOf("zun14"));
        expectInstalledProgramsRun(root, false);
        if (withWindow()) {
            install("zun14-window");
            std::set<std::string> both = filesOf("zun14");
            for (const std::string& file : filesOf("zun14-window")) both.insert(file);
            EXPECT_EQ(packageFiles(), both);
            expectInstalledProgramsRun(root, true);
            // The module needs the very programs: they cannot go while it stays.
            int status = -1;
            runShell(dpkg.substr(0, dpkg.find(" --force")) + " -r zun14 >/dev/null 2>&1", &status);
            EXPECT_NE(status, 0);
            mustRun(dpkg + "-r zun14-window");
            EXPECT_FALSE(fs::exists(root / "usr/share/doc/zun14-window"));
        }
        mustRun(dpkg + "-r zun14");
        EXPECT_EQ(packageFiles(), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(root / "usr/share/doc/zun14"));
    }
}

// Debian's own checker of packages finds no error and no warning in either (where it is installed:
// Debian package lintian). Run on the plain build's packages: those of a sanitizer build are no
// release.
TEST_F(PackageTest, LintianFindsNoErrorOrWarning) {
#ifdef ZUN_SANITIZE_BUILD
    GTEST_SKIP() << "the plain build's packages are checked";
#endif
    int status = -1;
    runShell("command -v lintian >/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "no lintian (Debian package lintian)";
    std::string debs;
    for (const std::string& package : packages_) debs += " " + shellQuoted(deb(package).string());
    // Its scratch files in the test's folder: lintian leaves some of them behind.
    const fs::path scratch = work_ / "lintian";
    fs::create_directories(scratch);
    const std::string said = runShell("TMPDIR=" + shellQuoted(scratch.string()) +
                                          " lintian --tag-display-limit 0" + debs + " 2>&1",
                                      &status);
    EXPECT_EQ(status, 0) << said;
    for (const std::string& line : linesOf(said)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    }
}

// The tree of the programs alone, built with the tests off as make install builds it: the one make
// test built for the way (named in the environment), or else the test's own, configured from the
// sources in `work`: one tree for both ways, the second only reconfigures it and rebuilds what
// changes.
fs::path releaseTree(bool window, const fs::path& work) {
    const char* given =
        std::getenv(window ? "ZUN_RELEASE_TREE" : "ZUN_RELEASE_TREE_WITHOUT_WINDOW");
    if (given != nullptr && *given != '\0') return given;
    const fs::path build = work / "build";
    mustRun(std::string(CMAKE_COMMAND) + " -S " + shellQuoted(ZUN_SOURCE_DIR) + " -B " +
            shellQuoted(build.string()) + " -G " + shellQuoted(CMAKE_GENERATOR_NAME) +
            " -DCMAKE_BUILD_TYPE=Release -DZUN_TESTS=OFF" + (window ? "" : " -DZUN_WINDOW=OFF"));
    mustRun(std::string(CMAKE_COMMAND) + " --build " + shellQuoted(build.string()) + " -j 8");
    return build;
}

// What make install does: a tree configured with the tests off, where GoogleTest is never looked
// for, installed stripped under DESTDIR.
// Both ways: as configured here, and with the window frontend off (as without libsdl2-dev), where
// the programs still build and install, without desktop entries, and refuse ZUN_FRONTEND=window.
TEST(InstallTest, BuildsAndInstallsStrippedProgramsWithoutGoogleTest) {
#ifdef ZUN_SANITIZE_BUILD
    GTEST_SKIP() << "the same sources are built and installed by the plain build's suite";
#endif
    std::string nameHeld = (std::filesystem::temp_directory_path() / "zun-install-XXXXXX").string();
    char* name = nameHeld.data();
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path work = name;
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "window frontend as found" : "ZUN_WINDOW=OFF");
        const fs::path build = releaseTree(window, work);
        SCOPED_TRACE(build.string());
        const std::string cache = readText(build / "CMakeCache.txt");
        EXPECT_NE(cache.find("\nCMAKE_BUILD_TYPE:STRING=Release\n"), std::string::npos);
        EXPECT_NE(cache.find("\nZUN_TESTS:BOOL=OFF\n"), std::string::npos);
        EXPECT_NE(cache.find(std::string("\nZUN_WINDOW:BOOL=") + (window ? "ON" : "OFF") + "\n"),
                  std::string::npos);
        // A search for GoogleTest, found or not, leaves its GTest_DIR in the cache.
        EXPECT_EQ(cache.find("\nGTest_DIR:"), std::string::npos);
        const fs::path stage = work / (window ? "stage" : "stage-without-window");
        // A reused tree holds what another install put there: only this way's files count.
        fs::remove(build / "install_manifest.txt");
        mustRun("DESTDIR=" + shellQuoted(stage.string()) + " " + CMAKE_COMMAND + " --install " +
                shellQuoted(build.string()) + " --prefix /usr --strip");

        std::set<std::string> installed;
        for (const auto& entry : fs::recursive_directory_iterator(stage)) {
            if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), stage).string());
        }
        std::set<std::string> expected = filesOf("zun14");
        for (const char* program : PROGRAMS) {
            std::string sections =
                mustRun("readelf -S -W " + shellQuoted((stage / "usr/bin" / program).string()));
            EXPECT_EQ(sections.find(".debug_"), std::string::npos) << program;
            EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program;
        }
        if (window) {
            if (withWindow()) {
                for (const std::string& file : filesOf("zun14-window")) expected.insert(file);
            }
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
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace
