// Arbitrary bytes as a NoteBook file: the rebuild must not crash, hang or leak, must end in a
// complete rebuild or one of its failures, and must leave exactly what the reference rebuild
// leaves, and the length found without writing must be the one it leaves. A complete rebuild,
// rebuilt again, must come out the same.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "pack/notebook.h"
#include "pack/rebuild.h"
#include "pack/testing/memfile.h"
#include "pack/testing/model_rebuild.h"
#include "pack/testing/string_output.h"

namespace {

const std::string NAME = "FUZZ.DVB";

struct Outcome {
    int16_t status;
    std::string messages;
    std::vector<uint8_t> bytes;
};

Outcome rebuild(const std::vector<uint8_t>& source, const pack::PackLimits& limits) {
    auto in = std::make_shared<std::vector<uint8_t>>(source);
    auto out = std::make_shared<std::vector<uint8_t>>();
    pack::MemFile sourceFile(in), targetFile(out);
    pack::StringOutput messages;
    const int16_t status = pack::rebuildStreams(sourceFile, targetFile, NAME, messages, limits);
    return {status, messages.text_, *out};
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small bounds keep every input fast: shared sub-folders can multiply a file.
    pack::PackLimits limits;
    limits.maxDepth = 64;
    limits.maxEnd = 1 << 20;
    const std::vector<uint8_t> source(data, data + size);
    const Outcome r = rebuild(source, limits);
    static const std::set<std::string> failures = {
        "",
        "\n**Error** Can't read a header from file",
        "\n**Error** Specifyed file isn't Dorvane NoteBook file",
        "\n**Error** Incorrected version of Dorvane NoteBook file",
        "\n**Error** " + NAME + " is destroyed. I can't help you.",
        "Stack overflow!\n",
    };
    check(failures.count(r.messages) == 1, "unexpected message");
    check(r.status == 0 ? r.messages.empty() : r.status == -1, "status and message disagree");

    const pack::ModelResult m = pack::modelRebuild(source, NAME, limits);
    check(r.status == m.status, "status differs from the reference");
    check(r.messages == m.messages, "message differs from the reference");
    check(r.bytes == m.target, "bytes differ from the reference");

    // The length found without writing is what the rebuild left, wherever it ended, unless it
    // ran into the offset limit, which the length then passes.
    if (!r.bytes.empty()) {
        pack::MemFile sourceFile(std::make_shared<std::vector<uint8_t>>(source));
        const int64_t length = pack::rebuiltLength(sourceFile, limits);
        check(length == static_cast<int64_t>(r.bytes.size()) ||
                  (length > limits.maxEnd && r.status != 0),
              "rebuilt length differs from the rebuild");
    }

    if (r.status == 0) {
        check(r.bytes.size() >= pack::HEADER_SIZE + pack::FOLDER_BLOCK_SIZE, "too short");
        check(pack::loadI32(&r.bytes[82]) == 86, "root not at 86");
        const Outcome again = rebuild(r.bytes, limits);
        check(again.status == 0 && again.bytes == r.bytes, "a second rebuild differs");
    }
    return 0;
}
