/*
 * Passes file system calls on to inner_, and answers with a failure instead where a fault is
 * listed for that operation and path. Opened, temporary and replacement files come back through
 * wrap() inside a FaultFile, which carries its own copies of the faults for its path and so
 * decides most failures without knowing that path. Only addName() asks the FaultFs again, with the
 * path it is given. Each FaultFile refers to the FaultFs that made it, which must therefore
 * outlive it.
 */
#include "pack/testing/faultfs.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace pack {
namespace {

// A file opened through the fault layer, with the faults meant for its path.
class FaultFile final : public HostFile {
  public:
    FaultFile(const FaultFs& fs, std::unique_ptr<HostFile> inner, std::vector<Fault> faults)
        : fs_(fs),
          inner_(std::move(inner)),
          faults_(std::move(faults)),
          readBudget_(budget(Fault::Op::read)),
          writeBudget_(budget(Fault::Op::write)) {}

    // With `after` at 10, two reads of 8 bytes return 8 and then 2, and a third returns -1. An
    // empty read still reaches the inner file once the budget is down to 0.
    long long readAt(int64_t offset, void* buffer, std::size_t size) override {
        if (readBudget_ <= 0 && size > 0) return -1;
        const auto allowed = static_cast<std::size_t>(std::min<int64_t>(size, readBudget_));
        const long long n = inner_->readAt(offset, buffer, allowed);
        // Charges what was really read, not what was asked for, so an error or the end of the file
        // costs nothing.
        if (n > 0) readBudget_ -= n;
        return n;
    }

    // Keeps a budget of its own, so reads never use up what is left for writes.
    long long writeAt(int64_t offset, const void* buffer, std::size_t size) override {
        if (writeBudget_ <= 0 && size > 0) return -1;
        const auto allowed = static_cast<std::size_t>(std::min<int64_t>(size, writeBudget_));
        const long long n = inner_->writeAt(offset, buffer, allowed);
        if (n > 0) writeBudget_ -= n;
        return n;
    }

    int truncate(int64_t size) override {
        return fails(Fault::Op::truncate) ? -1 : inner_->truncate(size);
    }
    int sync() override { return fails(Fault::Op::sync) ? -1 : inner_->sync(); }
    int startWriteback() override {
        return fails(Fault::Op::writeback) ? -1 : inner_->startWriteback();
    }
    int close() override {
        // The inner file is closed even when a fault is due, so that the failure reported does not
        // leave it open.
        const int rc = inner_->close();
        return fails(Fault::Op::close) ? -1 : rc;
    }
    std::unique_ptr<FileLock> lock() override { return inner_->lock(); }
    FileIdentity identity() override { return inner_->identity(); }
    int64_t bytesOnDisk() override { return inner_->bytesOnDisk(); }
    int name(const std::string& near, std::string* tempPath) override {
        return inner_->name(near, tempPath);
    }
    // A link fault names the path the new name is made beside.
    int addName(const std::string& path, bool unique, std::string* tempPath) override {
        return fs_.fails(Fault::Op::link, path) ? -1 : inner_->addName(path, unique, tempPath);
    }

  private:
    const Fault* fault(Fault::Op op) const {
        // The first match counts: a second fault for the same operation has no effect.
        const auto it = std::find_if(faults_.begin(), faults_.end(),
                                     [op](const Fault& f) { return f.op == op; });
        return it == faults_.end() ? nullptr : &*it;
    }
    bool fails(Fault::Op op) const { return fault(op) != nullptr; }
    int64_t budget(Fault::Op op) const {
        const Fault* f = fault(op);
        // Without a fault the budget is the largest int64_t, so one code path serves both limited
        // and unlimited files.
        return f ? f->after : std::numeric_limits<int64_t>::max();
    }

    const FaultFs& fs_;
    std::unique_ptr<HostFile> inner_;
    // Must stay declared ahead of the budgets: members are initialized in this order, and budget()
    // searches faults_.
    const std::vector<Fault> faults_;
    int64_t readBudget_;
    int64_t writeBudget_;
};

}  // namespace

const Fault* FaultFs::find(Fault::Op op, const std::string& path) const {
    // Paths are compared as plain strings, so another spelling of the same file, such as one with
    // "./" in front, does not match.
    const auto it = std::find_if(faults_.begin(), faults_.end(),
                                 [&](const Fault& f) { return f.op == op && f.path == path; });
    return it == faults_.end() ? nullptr : &*it;
}

std::unique_ptr<HostFile> FaultFs::wrap(std::unique_ptr<HostFile> file, const std::string& path) {
    // A failed open stays a null pointer rather than becoming a FaultFile with nothing inside.
    if (!file) return file;
    std::vector<Fault> mine;
    std::copy_if(faults_.begin(), faults_.end(), std::back_inserter(mine),
                 [&](const Fault& f) { return f.path == path; });
    return std::make_unique<FaultFile>(*this, std::move(file), std::move(mine));
}

std::unique_ptr<HostFile> FaultFs::open(const std::string& path, OpenMode mode) {
    if (find(Fault::Op::open, path)) return nullptr;
    if (mode == OpenMode::update && find(Fault::Op::openForUpdate, path)) return nullptr;
    return wrap(inner_.open(path, mode), path);
}

std::unique_ptr<HostFile> FaultFs::openOrAbsent(const std::string& path, OpenMode mode,
                                                bool* absent) {
    // On a fault the base class's version answers and deals with `absent`; the inner
    // openOrAbsent() is not asked.
    if (find(Fault::Op::open, path) ||
        (mode == OpenMode::update && find(Fault::Op::openForUpdate, path)))
        return HostFs::openOrAbsent(path, mode, absent);
    return wrap(inner_.openOrAbsent(path, mode, absent), path);
}

std::unique_ptr<HostFile> FaultFs::createTemp(const std::string& near, const std::string& like,
                                              std::string* tempPath) {
    if (find(Fault::Op::createTemp, near)) return nullptr;
    // The temporary file takes the faults listed for `near`, since its own name is not known
    // beforehand.
    return wrap(inner_.createTemp(near, like, tempPath), near);
}

// A NoteBook file that cannot be opened for writing cannot be replaced either.
std::unique_ptr<HostFile> FaultFs::createReplacement(const std::string& path,
                                                     std::string* tempPath) {
    if (find(Fault::Op::createReplacement, path) || find(Fault::Op::openForUpdate, path))
        return nullptr;
    return wrap(inner_.createReplacement(path, tempPath), path);
}

int FaultFs::linkTemp(const std::string& path, const std::string& near, std::string* tempPath) {
    return find(Fault::Op::link, near) ? -1 : inner_.linkTemp(path, near, tempPath);
}

int FaultFs::rename(const std::string& from, const std::string& to) {
    return find(Fault::Op::rename, to) ? -1 : inner_.rename(from, to);
}

int FaultFs::renameNoReplace(const std::string& from, const std::string& to) {
    // Shares Op::rename with rename(), so one fault on `to` stops both.
    return find(Fault::Op::rename, to) ? -1 : inner_.renameNoReplace(from, to);
}

int FaultFs::syncDirectoryOf(const std::string& path) {
    return find(Fault::Op::syncDirectory, path) ? -1 : inner_.syncDirectoryOf(path);
}

}  // namespace pack
