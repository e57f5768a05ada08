// The logic of the character page of the text attributes screen, free of the toolkit: a
// snapshot of the selection's character format read and changed under the file lock, the
// document's font table in engine order and sorted, the offered sizes, the page's rows and its
// pick lists. Every edit goes into the snapshot at once and marks the page changed; nothing
// reaches the document until the container applies the snapshot.
#pragma once

#include "app/ui/table-source.h"
#include "app/views/text-attributes-pick.h"
#include "wordproc/layout/pgw.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PagewellFile;

class CharacterAttributes {
public:
    /// Pick list tags.
    static constexpr int kFontListTag = 0;
    static constexpr int kSizeListTag = 1;
    /// Colour picker tags.
    static constexpr int kTextColorTag = 0;
    static constexpr int kHighlightColorTag = 1;
    /// The sizes always offered, in points.
    static constexpr uint32_t kStandardSizes[16] = {8,  9,  10, 11, 12, 14, 16, 18,
                                                    20, 22, 24, 26, 28, 36, 48, 72};

    /// `format` is borrowed (the container owns it) and may be null: reads then give their
    /// defaults and writes are refused by the engine.
    CharacterAttributes(std::shared_ptr<PagewellFile> file, pgw_char_format* format);

    bool charFormatChanged() const { return m_changed; }

    /// Underline (12) reads as on for any kind; a mixed or failed read is off.
    bool getBoolAttribute(pgw_char_format_attribute attribute) const;
    /// A mixed or failed read is 0.
    uint32_t getUIntAttribute(pgw_char_format_attribute attribute) const;
    /// A mixed or failed read is black.
    AttributeColor getColorAttribute(pgw_char_format_attribute attribute) const;
    /// Underline on writes the single kind (1), off writes 0.
    void setBoolAttribute(pgw_char_format_attribute attribute, bool value);
    void setUIntAttribute(pgw_char_format_attribute attribute, uint32_t value);
    void setColorAttribute(pgw_char_format_attribute attribute, AttributeColor colour);

    /// The segment image of a style attribute in its current state.
    std::string imageForBooleanItem(pgw_char_format_attribute attribute) const;
    /// Bold, italic, underline: segment 0 to 2 toggles its attribute.
    void toggleBasicStyle(int segment);
    /// Strike-through, double strike-through, superscript, subscript: the tapped one toggles
    /// and its partner goes off.
    void toggleAdvancedStyle(int segment);
    static pgw_char_format_attribute basicAttribute(int segment);
    static pgw_char_format_attribute advancedAttribute(int segment);

    const std::vector<std::string>& unsortedFontNames() const { return m_unsortedNames; }
    const std::vector<std::string>& fontNames() const { return m_names; }
    /// Into fontNames(); -1 when no font is current.
    int selectedFontNameIndex() const { return m_selectedName; }
    const std::vector<uint32_t>& fontSizes() const { return m_sizes; }
    const std::vector<std::string>& fontSizeNames() const { return m_sizeNames; }
    /// Into fontSizes(); -1 when no size is current (mixed sizes).
    int selectedFontSizeIndex() const { return m_selectedSize; }
    /// The current font's name, or "" when none is current.
    std::string currentFontName() const;

    // The page as a table: 4 sections; 1, 1, 2 and 2 rows.
    static int sectionCount() { return 4; }
    static int rowCount(int section);
    /// Sections 2 and 3: label and detail; the control rows are empty cells.
    TableCell cell(const TableIndex& index) const;
    /// The list that a tap on a row of section 2 opens; none for the other rows.
    std::optional<AttributePickList> pickListForRow(const TableIndex& index) const;
    void selectedRow(int tag, int row);
    /// The picker's report for a tag: 0 text colour, 1 highlight; others change nothing.
    void colorPicked(int tag, AttributeColor colour);
    /// The face and size a pick list's row is drawn in: the row's font (font list) or the
    /// current font at the row's size (size list); an empty face when none is current.
    std::pair<std::string, double> fontForRow(int tag, int row, double labelSize) const;

private:
    void readFontTable();
    void readSizes();

    std::shared_ptr<PagewellFile> m_file;
    pgw_char_format* m_format;
    bool m_changed = false;
    std::vector<std::string> m_unsortedNames;
    std::vector<std::string> m_names;
    int m_selectedName = -1;
    std::vector<uint32_t> m_sizes;
    std::vector<std::string> m_sizeNames;
    int m_selectedSize = -1;
};
