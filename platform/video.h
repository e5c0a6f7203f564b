// BIOS video service (INT 10h) and the text video memory, two bytes a cell.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

constexpr uint16_t SEG_COLOUR_TEXT = 0xB800;
constexpr uint16_t SEG_MONO_TEXT = 0xB000;

class Video {
  public:
    // An 80 x 25 screen of blanks on light grey (20h, 07h), mode 3, cursor at (0, 0), shown.
    Video();
    // Mode the BIOS reports (INT 10h AH=0Fh): 3 colour, 7 monochrome, 2 grey, 1 when the host
    // screen is no 80-column text mode; ZUN_VIDEO_MODE overrides.
    int getVideoMode() const { return mode_; }
    // Text memory of the given segment, page 0; nullptr unless the segment is the one the current
    // mode displays (0xB000 in mode 7, 0xB800 otherwise). Row stride is columns() * 2 bytes.
    uint8_t* memory(uint16_t segment);
    const uint8_t* cells() const { return cells_.data(); }
    int columns() const { return cols_; }
    int rows() const { return rows_; }
    // Resizes the text screen (the dialog framework may use the whole host screen); the kit stays
    // at 80 x 25, the start size. Contents are kept where they fit, new cells are blank on 07h.
    void setSize(int columns, int rows);

    // INT 10h AH=02h, page 0.
    void setCursorPos(int column, int row);
    int cursorColumn() const { return cursorCol_; }
    int cursorRow() const { return cursorRow_; }
    // INT 10h AH=01h: start/end scan lines; start bit 5 hides the cursor.
    void setCursorShape(uint8_t start, uint8_t end);
    bool cursorVisible() const { return cursorVisible_; }
    uint8_t cursorStart() const { return cursorStart_; }
    uint8_t cursorEnd() const { return cursorEnd_; }

    // Character and attribute of one cell (for frontends and tests); out of range gives 0.
    uint8_t charAt(int column, int row) const;
    uint8_t attrAt(int column, int row) const;
    // Set by the machine at start (frontend facts or ZUN_VIDEO_MODE).
    void setMode(int mode);
    // The segment the current mode displays: 0xB000 in mode 7, 0xB800 otherwise.
    uint16_t segment() const { return mode_ == 7 ? SEG_MONO_TEXT : SEG_COLOUR_TEXT; }

  private:
    int mode_ = 3;
    int cols_ = 80, rows_ = 25;
    std::vector<uint8_t> cells_;
    int cursorCol_ = 0, cursorRow_ = 0;
    bool cursorVisible_ = true;
    uint8_t cursorStart_ = 6, cursorEnd_ = 7;
};

}  // namespace platform
