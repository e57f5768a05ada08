// The logic of the paragraph page of the text attributes screen, free of the toolkit: a
// snapshot of the selected paragraphs' format read and changed under the file lock, the page's
// rows and its pick lists (indents, the first-line or hanging amount, line spacing, space
// before and after). Values come from fixed lists in twips; every pick is written into the
// snapshot at once and marks the page changed.
#pragma once

#include "app/ui/table-source.h"
#include "app/views/text-attributes-pick.h"
#include "wordproc/layout/pgw.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PagewellFile;

/// Line spacing as the page reads it: 240ths of a line, or twips with a flag set.
struct AttributeLineSpacing {
    uint32_t value = 240;
    bool atLeast = false;
    bool exactly = false;
};

class ParagraphAttributes {
public:
    // Pick list tags.
    static constexpr int kLeftIndentTag = 1000;
    static constexpr int kRightIndentTag = 1001;
    static constexpr int kSpaceBeforeTag = 1010;
    static constexpr int kSpaceAfterTag = 1011;
    static constexpr int kLineSpacingTag = 1012;
    static constexpr int kAtLeastTag = 1016;
    static constexpr int kExactlyTag = 1017;
    static constexpr int kMultipleTag = 1018;
    static constexpr int kAdvancedTag = 1020;
    static constexpr int kFirstLineTag = 1021;
    static constexpr int kHangingTag = 1022;

    /// `format` is borrowed (the container owns it) and may be null.
    ParagraphAttributes(std::shared_ptr<PagewellFile> file, pgw_para_format* format);

    bool paraFormatChanged() const { return m_changed; }

    /// A mixed or failed read is 0.
    uint32_t getUIntAttribute(pgw_para_format_attribute attribute) const;
    int32_t getIntAttribute(pgw_para_format_attribute attribute) const;
    /// Mixed spacing reads as single (240, no flags); a failed read as 0 with no flags.
    AttributeLineSpacing getLineSpacing() const;
    void setUIntAttribute(pgw_para_format_attribute attribute, uint32_t value);
    void setIntAttribute(pgw_para_format_attribute attribute, int32_t value);
    void setLineSpacing(uint32_t value, bool atLeast, bool exactly);

    /// "0 pt" or "%.0f pt" of twips / 20.
    static std::string twipsToPointString(int64_t twips);
    /// 0 and the inch sign, or "%.2f" of twips / 1440 and the inch sign.
    static std::string twipsToInchString(int64_t twips);

    /// The alignment segment to show: 0 to 4, -1 for a value outside them.
    int alignmentSegment() const;
    void alignmentSelected(int segment);

    // The page as a table: 3 sections; 1, 3 and 3 rows.
    static int sectionCount() { return 3; }
    static int rowCount(int section);
    TableCell cell(const TableIndex& index) const;
    std::optional<AttributePickList> pickListForRow(const TableIndex& index) const;
    /// A pick on the list tagged `tag`: what the page writes and where it goes next.
    AttributePickStep selectedRow(int tag, int row);
    /// The accessory of a row of a list: the checked row a check mark, the rows that open a
    /// further list a disclosure indicator.
    static TableCell::Accessory accessoryForRow(int tag, int selected, int row);

    static const std::vector<std::string>& indentKeys();
    static const std::vector<int32_t>& indentValues();
    static const std::vector<std::string>& advancedIndentKeys();
    static const std::vector<uint32_t>& advancedIndentValues();
    static const std::vector<std::string>& spaceKeys();
    static const std::vector<uint32_t>& spaceValues();
    static const std::vector<std::string>& spacingLineKeys();
    static const std::vector<uint32_t>& spacingLineValues();

private:
    std::shared_ptr<PagewellFile> m_file;
    pgw_para_format* m_format;
    bool m_changed = false;
};
