// The character page of the cell formatting dialog, free of the toolkit: bold, italic and
// underline, the horizontal alignment, the font name and size lists, and the text and fill
// colours of the selection's format snapshot. Every read and write goes into the snapshot under
// the file lock; nothing reaches the workbook until the screen applies the snapshot. A value the
// selected cells disagree on (the engine's mixed answer, 0x07370014) reads as no value: black,
// all bits set, NO.
#pragma once

#include "app/sheet/gridwell-dialog-calls.h"
#include "app/ui/table-source.h"
#include "app/views/text-attributes-pick.h"
#include "sheet/engine/gdw.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class GridwellFile;


class CellCharacterFormat {
public:
    static constexpr int kFontListTag = 100;
    static constexpr int kSizeListTag = 101;
    static constexpr int kTextColorTag = 1000;
    static constexpr int kHighlightColorTag = 1001;
    /// What getUIntAttribute answers for a mixed attribute.
    static constexpr uint32_t kMixedUInt = 0xFFFFFFFF;
    /// The longest font name the page reads or writes, in UTF-16 units.
    static constexpr uint16_t kMaxFontNameUnits = 256;
    /// The sizes always offered, in points.
    static constexpr uint32_t kStandardSizes[13] = {8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 48, 72};

    /// `format` is the container's snapshot (borrowed, not null).
    CellCharacterFormat(std::shared_ptr<GridwellFile> file, gdw_cell_format* format);

    bool charFormatIsDirty() const { return m_dirty; }

    // The six wrappers, each under the file lock.
    AttributeColor getColorAttribute(uint32_t attribute) const;
    uint32_t getUIntAttribute(uint32_t attribute) const;
    /// Underline (2) is YES for a number other than 0 and all bits set.
    bool getBoolAttribute(uint32_t attribute) const;
    /// Components from 0 to 1; fewer than three write black.
    void setColorAttribute(uint32_t attribute, std::span<const double> components);
    void setUIntAttribute(uint32_t attribute, uint32_t value);
    /// Underline (2) writes the number 1 or 0.
    void setBoolAttribute(uint32_t attribute, bool value);

    /// The segment image of bold (0), italic (1) or underline (2) in its current state.
    std::string imageForBooleanItem(int item) const;
    /// A tap on segment 0 to 2 writes the opposite of what the attribute reads.
    void boldItalicUnderlineTapped(int segment);
    /// The alignment segment the snapshot selects: left 0, centre 1, right 2, general 3; -1 for
    /// a mixed or unknown value.
    int alignmentSegment() const;
    /// A tap on alignment segment 0 to 3 writes left, centre, right or general.
    void alignmentTapped(int segment);

    const std::vector<std::string>& fontNameArray() const { return m_names; }
    int selectedFontNameIndex() const { return m_selectedName; }
    const std::vector<uint32_t>& fontSizeArray() const { return m_sizes; }
    const std::vector<std::string>& fontSizeNameArray() const { return m_sizeNames; }
    /// kGridwellNotFound when the selection has no single size.
    int selectedFontSizeIndex() const { return m_selectedSize; }

    // The page as a table: 4 sections of 1, 1, 2 and 2 rows.
    static int sectionCount() { return 4; }
    static int rowCount(int section);
    /// Sections 2 and 3: label, detail and disclosure; the control rows are plain cells.
    TableCell cell(const TableIndex& index) const;
    /// The list a tap on a row of section 2 opens.
    std::optional<AttributePickList> pickListForRow(const TableIndex& index) const;
    /// A list's choice (tags 100 and 101).
    void selectedRow(int tag, int row);
    /// The colour grid's choice: tag 1000 text colour, 1001 fill; others change nothing.
    void colorPicked(int tag, std::span<const double> components);
    /// The colour tag and attribute of a row of section 3.
    static int colorTagForRow(int row) { return row == 0 ? kTextColorTag : kHighlightColorTag; }
    static uint32_t colorAttributeForRow(int row) {
        return row == 0 ? GDW_FMT_TEXT_COLOR : GDW_FMT_FILL_COLOR;
    }
    /// The face and size a list row is drawn in: the row's own name at `labelSize` (font list),
    /// else the current font at the row's size.
    std::pair<std::string, double> fontForRow(int tag, int row, double labelSize) const;
    /// Whether a mapped face name must give way to the system font (picture fonts).
    static bool isPictureFont(const std::string& mappedName);

private:
    void readFontNames();
    void readSizes();

    std::shared_ptr<GridwellFile> m_file;
    gdw_cell_format* m_format;
    bool m_dirty = false;
    std::vector<std::string> m_names;
    int m_selectedName = 0;
    std::vector<uint32_t> m_sizes;
    std::vector<std::string> m_sizeNames;
    int m_selectedSize = kGridwellNotFound;
};
