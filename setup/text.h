// A text of bounded length in place, for the installer's names and lines: the same in both builds,
// neither of which then needs the standard library's strings.
#pragma once
#include <cstddef>
#include <string_view>

namespace setup {

// A letter in upper case as DOS compares names: a to z only, whatever the locale.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <std::size_t N>
struct Text {
    char data[N + 1] = {};
    std::size_t size = 0;

    void clear() {
        size = 0;
        data[0] = '\0';
    }
    // False, and nothing added, once the text is full.
    bool push(char c) {
        if (size == N) return false;
        data[size++] = c;
        data[size] = '\0';
        return true;
    }
    // False when it did not all fit; what fitted stays.
    bool append(std::string_view text) {
        for (char c : text) {
            if (!push(c)) return false;
        }
        return true;
    }
    bool assign(std::string_view text) {
        clear();
        return append(text);
    }
    const char* c_str() const { return data; }
    std::string_view view() const { return {data, size}; }
    bool empty() const { return size == 0; }
    char back() const { return data[size - 1]; }
};

// A full DOS name, "C:\DV\ZUN01.SYS": DOS's bound for a path with its drive.
using DosName = Text<127>;

}  // namespace setup
