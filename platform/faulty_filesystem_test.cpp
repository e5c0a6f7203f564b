#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using Op = FileFault::Op;
const std::string NEW_FILE = FileFault::NEW_FILE;

class FaultsByName : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = layer_.openDirectory(temp_.path());
        ASSERT_GE(dir_, 0);
    }
    void TearDown() override {
        for (const int fd : opened_) layer_.close(fd);
        layer_.close(dir_);
    }
    int opened(int fd) {
        EXPECT_GE(fd, 0);
        if (fd >= 0) opened_.push_back(fd);
        return fd;
    }

    testing::TempDir temp_;
    FaultyFileSystem layer_{makeHostFileSystem()};
    int dir_ = -1;
    std::vector<int> opened_;
};

// A descriptor goes by every name its file was opened, created, linked or renamed under, and
// its duplicates and reopened copies go by them too; a name it never had leaves it alone.
TEST_F(FaultsByName, AFaultReachesEveryDescriptorThatWentByItsName) {
    temp_.write("A", "a");
    temp_.write("X", "x");
    temp_.write("Y", "y");
    const int a = opened(layer_.openAt(dir_, "A", O_RDWR, 0));
    const int duplicate = opened(layer_.duplicate(a));
    const int reopened = opened(layer_.reopen(a, O_RDONLY));
    const int unnamed = opened(layer_.createUnnamedAt(dir_, 0600));
    ASSERT_EQ(layer_.linkFdAt(unnamed, dir_, "B"), 0);
    ASSERT_EQ(layer_.renameBetween(dir_, "B", dir_, "C", 0), 0);
    const int x = opened(layer_.openAt(dir_, "X", O_RDONLY, 0));
    ASSERT_EQ(layer_.renameBetween(dir_, "X", dir_, "Y", RENAME_EXCHANGE), 0);
    const int exclusive = opened(layer_.openAt(dir_, "E", O_RDWR | O_CREAT | O_EXCL, 0600));
    const int pathOnly = opened(layer_.openAt(dir_, "Y", O_PATH, 0));
    const std::vector<std::pair<const char*, int>> all = {
        {"a", a}, {"duplicate", duplicate}, {"reopened", reopened}, {"unnamed", unnamed},
        {"x", x}, {"exclusive", exclusive}, {"path only", pathOnly}};
    struct Case {
        std::string name;
        std::set<int> failing;
    };
    const Case cases[] = {
        {"A", {a, duplicate, reopened}},
        {NEW_FILE, {unnamed, exclusive}},
        {"B", {unnamed}},
        {"C", {unnamed}},
        {"X", {x}},
        {"Y", {x, pathOnly}},  // exchanged: X's file now also goes by Y
        {"E", {exclusive}},
        {"Z", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer_.faults = {{Op::attributes, c.name, std::nullopt, -EACCES}};
        for (const auto& [what, fd] : all) {
            const int rc = layer_.hasExtendedAttributes(fd);
            if (c.failing.count(fd))
                EXPECT_EQ(rc, -EACCES) << what;
            else
                EXPECT_NE(rc, -EACCES) << what;
        }
    }
}

// Each call that takes a name meets the faults on that name and its kind of call only.
TEST_F(FaultsByName, CallsByNameFailOnlyForTheirOperation) {
    temp_.write("A", "a");
    temp_.mkdir("sub");
    const int a = opened(layer_.openAt(dir_, "A", O_PATH, 0));
    uint64_t free = 0;
    struct Case {
        FileFault fault;
        std::function<int()> fails, passes;
    };
    // An open's result as a call's: its error, or 0 with the descriptor closed again.
    const auto closed = [&](int fd) {
        if (fd >= 0) layer_.close(fd);
        return fd < 0 ? fd : 0;
    };
    const auto openA = [&](int flags) {
        return [&, flags] { return closed(layer_.openAt(dir_, "A", flags, 0)); };
    };
    const auto reopenA = [&](int flags) {
        return [&, flags] { return closed(layer_.reopen(a, flags)); };
    };
    const Case cases[] = {
        {{Op::open, "A"}, openA(O_RDONLY), openA(O_PATH)},
        {{Op::open, "A"},
         [&] { return closed(layer_.openFollowingAt(dir_, "A", O_WRONLY, 0)); },
         openA(O_PATH)},
        {{Op::open, "A"}, reopenA(O_RDONLY), openA(O_PATH)},
        {{Op::openForUpdate, "A"}, openA(O_RDWR), openA(O_WRONLY)},
        {{Op::openForUpdate, "A"}, reopenA(O_WRONLY), reopenA(O_RDONLY)},
        {{Op::create, NEW_FILE},
         [&] { return closed(layer_.createUnnamedAt(dir_, 0600)); },
         openA(O_RDWR | O_CREAT)},
        {{Op::create, NEW_FILE}, openA(O_RDWR | O_CREAT | O_EXCL), openA(O_RDWR)},
        {{Op::link, "L"},
         [&] { return layer_.linkFdAt(a, dir_, "L"); },
         [&] { return layer_.linkFdAt(a, dir_, "M"); }},
        {{Op::rename, "T"},
         [&] { return layer_.renameBetween(dir_, "M", dir_, "T", 0); },
         [&] { return layer_.renameAt(dir_, "M", "N"); }},
        {{Op::rename, "T"},
         [&] { return layer_.renameAt(dir_, "N", "T"); },
         [&] { return layer_.renameBetween(dir_, "N", dir_, "M", 0); }},
        {{Op::syncDirectory, temp_.path()},
         [&] { return layer_.syncDirectoryAt(dir_, ""); },
         [&] { return layer_.syncDirectoryAt(dir_, "sub"); }},
        {{Op::syncDirectory, temp_ / "sub"},
         [&] { return layer_.syncDirectoryAt(dir_, "sub"); },
         [&] { return layer_.syncDirectoryAt(dir_, ""); }},
        {{Op::freeSpace, temp_.path()},
         [&] { return layer_.freeBytes(dir_, &free); },
         [&] { return layer_.syncDirectoryAt(dir_, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.fault.op)) + " " + c.fault.name);
        layer_.faults = {c.fault};
        EXPECT_EQ(c.fails(), -EIO);
        EXPECT_EQ(c.passes(), 0);
    }
    layer_.faults.clear();
    EXPECT_EQ(layer_.freeBytes(dir_, &free), 0);
    EXPECT_TRUE(temp_.exists("M"));
}

// A budget counts the bytes of all calls on one open file together, whichever call moves them:
// the call that reaches it is cut short, the next fails. Another open of the name starts afresh;
// a duplicate spends the same budget.
TEST_F(FaultsByName, BudgetsCountTheBytesOfAllCallsOnAnOpenFile) {
    temp_.write("R", std::string(20, 'r'));
    layer_.faults = {{Op::read, "R", 8}, {Op::write, "W", 10}};
    const int r = opened(layer_.openAt(dir_, "R", O_RDONLY, 0));
    const int w = opened(layer_.openAt(dir_, "W", O_RDWR | O_CREAT, 0600));
    char buffer[32] = {};
    EXPECT_EQ(layer_.readAt(r, buffer, 3, 0), 3);
    EXPECT_EQ(layer_.read(r, buffer, 10), 5);  // 8 - 3
    EXPECT_EQ(layer_.readAt(r, buffer, 1, 0), -EIO);
    const int again = opened(layer_.openAt(dir_, "R", O_RDONLY, 0));
    const int sharing = opened(layer_.duplicate(again));
    EXPECT_EQ(layer_.copyRange(again, w, 0, 20), 8);  // the read budget is the smaller
    EXPECT_EQ(layer_.readAt(sharing, buffer, 1, 0), -EIO);
    const ConstBuffer pieces[] = {{"abc", 3}};
    EXPECT_EQ(layer_.writeGatheredAt(w, pieces, 8), 2);  // 10 - 8
    EXPECT_EQ(layer_.writeAt(w, "x", 1, 10), -ENOSPC);
    EXPECT_EQ(temp_.read("W"), std::string(8, 'r') + "ab");
    // The bytes of a mapping could not be counted: a file with a read fault offers none.
    const void* at = nullptr;
    const int fresh = opened(layer_.openAt(dir_, "R", O_RDONLY, 0));
    EXPECT_LT(layer_.mapRead(fresh, 0, 4096, false, &at), 0);
    EXPECT_EQ(layer_.readAt(fresh, buffer, 20, 0), 8);
}

// Faults on a descriptor by its name: the call fails with the fault's error, a close still
// closes, and the same calls on a descriptor of another name go through.
TEST_F(FaultsByName, DescriptorCallsFailByName) {
    temp_.write("F", "f");
    temp_.write("G", "g");
    const Op ops[] = {Op::truncate, Op::sync, Op::writeback, Op::map, Op::close};
    for (const Op op : ops) {
        SCOPED_TRACE(static_cast<int>(op));
        layer_.faults = {{op, "F", std::nullopt, -EROFS}};
        const int f = layer_.openAt(dir_, "F", O_RDWR, 0);
        const int g = layer_.openAt(dir_, "G", O_RDWR, 0);
        ASSERT_GE(f, 0);
        ASSERT_GE(g, 0);
        const auto call = [&](int fd) {
            const void* at = nullptr;
            switch (op) {
                case Op::truncate:
                    return layer_.truncate(fd, 1);
                case Op::sync:
                    return layer_.sync(fd);
                case Op::writeback:
                    return layer_.startWriteback(fd, 0, 0);
                case Op::map: {
                    const int rc = layer_.mapRead(fd, 0, 4096, false, &at);
                    if (rc == 0) layer_.unmap(at, 4096);
                    return rc;
                }
                default:
                    return layer_.close(fd);
            }
        };
        EXPECT_EQ(call(f), -EROFS);
        EXPECT_EQ(call(g), 0);
        if (op == Op::close) {
            EXPECT_EQ(::fcntl(f, F_GETFD), -1) << "closed all the same";
        } else {
            layer_.close(f);
            layer_.close(g);
        }
    }
}

}  // namespace
}  // namespace platform
