// Wraps a file system and makes chosen operations on chosen paths fail, the way a failing disk
// would: reads and writes stop short after a given number of bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/hostfile.h"

namespace pack {

struct Fault {
    enum class Op {
        open,
        openForUpdate,
        createTemp,
        createReplacement,
        link,
        read,
        write,
        truncate,
        sync,
        writeback,
        close,
        rename,
        syncDirectory
    };
    Op op;
    // The path handed to open (open: any mode; openForUpdate: the writing ones), createTemp
    // (its `near`), createReplacement, linkTemp (its `near`), rename (its `to`),
    // syncDirectoryOf, or the path a file was opened by (a replacement: the path it replaces).
    std::string path;
    int64_t after = 0;  // read and write: bytes that still get through, in all calls together
};

class FaultFs final : public HostFs {
  public:
    FaultFs(HostFs& inner, std::vector<Fault> faults) : inner_(inner), faults_(std::move(faults)) {}

    std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) override;
    std::unique_ptr<HostFile> openOrAbsent(const std::string& path, OpenMode mode,
                                           bool* absent) override;
    std::unique_ptr<HostFile> createTemp(const std::string& near, const std::string& like,
                                         std::string* tempPath) override;
    std::unique_ptr<HostFile> createReplacement(const std::string& path,
                                                std::string* tempPath) override;
    int linkTemp(const std::string& path, const std::string& near, std::string* tempPath) override;
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int syncDirectoryOf(const std::string& path) override;
    int remove(const std::string& path) override { return inner_.remove(path); }
    bool sameFile(const std::string& a, const std::string& b) override {
        return inner_.sameFile(a, b);
    }
    bool hasOtherNames(const std::string& path) override { return inner_.hasOtherNames(path); }
    FileIdentity identityOf(const std::string& path) override { return inner_.identityOf(path); }
    int dropName(const std::string& path, const FileIdentity& of) override {
        return inner_.dropName(path, of);
    }
    int listDirectoryOf(const std::string& path, std::vector<DirectoryEntry>* entries) override {
        return inner_.listDirectoryOf(path, entries);
    }
    int64_t freeSpaceOf(const std::string& path) override {
        return freeSpace >= -1 ? freeSpace : inner_.freeSpaceOf(path);
    }

    // Reported as the free space in place of the inner file system's, unless below -1.
    int64_t freeSpace = -2;
    int removeLeftovers(const std::string& near) override { return inner_.removeLeftovers(near); }
    bool fails(Fault::Op op, const std::string& path) const { return find(op, path) != nullptr; }

  private:
    const Fault* find(Fault::Op op, const std::string& path) const;
    std::unique_ptr<HostFile> wrap(std::unique_ptr<HostFile> file, const std::string& path);

    HostFs& inner_;
    std::vector<Fault> faults_;
};

}  // namespace pack
