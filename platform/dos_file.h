// The C runtime's buffered file streams over DOS handles, with DOS text mode:
// reading drops every CR and stops at the first Ctrl-Z; writing turns each LF into CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos.h"

namespace platform {

class DosFile {
  public:
    // fopen modes: "r", "w", "a", "r+", "w+", "a+", each with an optional "b" (binary) or "t",
    // in either order ("r+b" and "rb+" are the same). Null on failure; *error gets the DOS code.
    static std::unique_ptr<DosFile> open(Dos& dos, std::string_view path, std::string_view mode,
                                         int* error = nullptr);
    // fdopen: a stream over a handle that DOS opened for reading and writing (createTemporary);
    // mode as above, a "w" mode truncating nothing. Null for a bad mode or handle.
    static std::unique_ptr<DosFile> adopt(Dos& dos, int handle, std::string_view mode);
    ~DosFile();  // closes (result lost: call close() to see it)
    // fread / fwrite: whole items transferred.
    size_t read(void* buffer, size_t size, size_t count);
    size_t write(const void* buffer, size_t size, size_t count);
    int getc();  // EOF (-1) at the end or on error
    // fseek / ftell: 0 or -1.
    int seek(int32_t offset, DosSeek origin);
    int32_t tell();
    int flush();  // 0 or -1
    // Flushes, then has DOS commit the file (68h): 0 once its data and name are on the disk.
    int commit();
    // Flushes, then closes the handle: 0, or -1 when some written data never reached the file (a
    // full disk) or the close failed. The handle is closed either way.
    int close();
    bool eof() const;
    bool error() const;
    // The DOS handle under the stream (-1 once closed), for services that take one.
    int handle() const;

    struct Mode;

  private:
    DosFile() = default;
    static std::unique_ptr<DosFile> over(Dos& dos, int handle, const Mode& mode);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
