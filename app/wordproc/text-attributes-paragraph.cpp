/*
 * Turns the numbers of a paragraph format into table text and pick lists, and picks back into
 * numbers. Lengths are in twips, 1440 to the inch and 20 to the point, and pairs of key and value
 * tables tie a list row to its number by position. A tapped row goes to pickListForRow, and the
 * row picked there goes with the list's tag to selectedRow, which stores a value or answers with a
 * second list. The engine is reached only through the small getters and setters, which hold the
 * file lock for one call each; the setters also mark the format as changed.
 */
#include "app/wordproc/text-attributes-paragraph.h"

#include "app/ui/localized.h"
#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace text_attributes_paragraph {

// Answers -1 when the value is not in the table. A left indent of 500 twips, for example, opens
// its list with no row marked.
template <typename T> int PositionOf(const std::vector<T>& values, T value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it != values.end() ? int(it - values.begin()) : -1;
}

std::vector<std::string> Inches(const std::vector<const char*>& numbers) {
    std::vector<std::string> out;
    for (const char* n : numbers)
        out.push_back(std::string(n) + "\"");
    return out;
}

} // namespace text_attributes_paragraph

using text_attributes_paragraph::PositionOf;

// These nineteen labels and indentValues run in parallel, so an entry added to one needs its
// partner at the same place in the other. Row 4 is -1.5 inches, stored as -1.5 * 1440 = -2160.
const std::vector<std::string>& ParagraphAttributes::indentKeys() {
    static const std::vector<std::string> keys = text_attributes_paragraph::Inches(
        {"-5.0", "-4.0", "-3.0", "-2.0", "-1.5", "-1.0", "-0.75", "-0.5", "-0.25", "0", "0.25",
         "0.5", "0.75", "1.0", "1.5", "2.0", "3.0", "4.0", "5.0"});
    return keys;
}
// The values are signed because left and right indents may be negative.
const std::vector<int32_t>& ParagraphAttributes::indentValues() {
    static const std::vector<int32_t> values = {-7200, -5760, -4320, -2880, -2160, -1440, -1080,
                                                -720,  -360,  0,     360,   720,   1080,  1440,
                                                2160,  2880,  4320,  5760,  7200};
    return values;
}
// There are no negative entries: the direction comes from the choice between First Line and
// Hanging, and the amount is stored unsigned.
const std::vector<std::string>& ParagraphAttributes::advancedIndentKeys() {
    static const std::vector<std::string> keys = text_attributes_paragraph::Inches(
        {"0", "0.25", "0.5", "0.75", "1.0", "1.5", "2.0", "3.0", "4.0", "5.0"});
    return keys;
}
const std::vector<uint32_t>& ParagraphAttributes::advancedIndentValues() {
    static const std::vector<uint32_t> values = {0,    360,  720,  1080, 1440,
                                                 2160, 2880, 4320, 5760, 7200};
    return values;
}
// Paired by position with spaceValues. The At Least and Exactly lists use these labels too, so a
// change here reaches them as well.
const std::vector<std::string>& ParagraphAttributes::spaceKeys() {
    static const std::vector<std::string> keys = {"0 pt",  "6 pt",  "12 pt", "18 pt", "24 pt",
                                                  "30 pt", "36 pt", "48 pt", "60 pt"};
    return keys;
}
// Twenty twips make a point, so the 6 pt row holds 120 and the 60 pt row 1200.
const std::vector<uint32_t>& ParagraphAttributes::spaceValues() {
    static const std::vector<uint32_t> values = {0, 120, 240, 360, 480, 600, 720, 960, 1200};
    return values;
}
const std::vector<std::string>& ParagraphAttributes::spacingLineKeys() {
    static const std::vector<std::string> keys = {"0.5 li", "0.75 li", "1.0 li", "1.5 li",
                                                  "2.0 li", "3.0 li",  "4.0 li", "5.0 li"};
    return keys;
}
// Here 240 stands for one line, so 0.75 li is 180 and 5.0 li is 1200. The same 1200 means 60 pt
// under At Least or Exactly, so a spacing value can be read only together with its two flags.
const std::vector<uint32_t>& ParagraphAttributes::spacingLineValues() {
    static const std::vector<uint32_t> values = {120, 180, 240, 360, 480, 720, 960, 1200};
    return values;
}

ParagraphAttributes::ParagraphAttributes(std::shared_ptr<PagewellFile> file,
                                         pgw_para_format* format)
    : m_file(std::move(file)), m_format(format) {}

// A value the engine cannot give reads as 0, which callers cannot tell from a stored 0. A first
// line indent that fails to read therefore counts as no indent.
uint32_t ParagraphAttributes::getUIntAttribute(pgw_para_format_attribute attribute) const {
    uint32_t value = 0;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_para_format_get_uint_value(m_format, attribute, &value) != kResultOk)
        return 0;
    return value;
}

// The signed counterpart, needed for the left and right indents. A failed read gives 0 here too.
int32_t ParagraphAttributes::getIntAttribute(pgw_para_format_attribute attribute) const {
    int32_t value = 0;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_para_format_get_int_value(m_format, attribute, &value) != kResultOk)
        return 0;
    return value;
}

AttributeLineSpacing ParagraphAttributes::getLineSpacing() const {
    AttributeLineSpacing spacing{0, false, false};
    std::lock_guard<PagewellFile> hold(*m_file);
    const ResultCode rc = pgw_para_format_get_line_spacing(m_format, &spacing.value,
                                                           &spacing.atLeast, &spacing.exactly);
    // A selection with differing spacings gets the struct's own default values, while other
    // failures get zero with both flags off. Neither path returns what the engine may have written
    // before it failed.
    if (rc == kErrMixedAttribute)
        return AttributeLineSpacing{};
    if (rc != kResultOk)
        return AttributeLineSpacing{0, false, false};
    return spacing;
}

// The changed mark is set before the engine is called and whatever it answers, even when the new
// value equals the old one.
void ParagraphAttributes::setUIntAttribute(pgw_para_format_attribute attribute, uint32_t value) {
    m_changed = true;
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_para_format_set_uint_value(m_format, attribute, value);
}

void ParagraphAttributes::setIntAttribute(pgw_para_format_attribute attribute, int32_t value) {
    m_changed = true;
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_para_format_set_int_value(m_format, attribute, value);
}

// With both flags off the value counts in 240ths of a line; with one of them on it is a length in
// twips. No caller here sets both.
void ParagraphAttributes::setLineSpacing(uint32_t value, bool atLeast, bool exactly) {
    m_changed = true;
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_para_format_set_line_spacing(m_format, value, atLeast, exactly);
}

std::string ParagraphAttributes::twipsToPointString(int64_t twips) {
    if (twips == 0)
        return "0 pt";
    char text[48];
    // Rounds to whole points, so 125 twips, or 6.25 points, shows as 6 pt.
    std::snprintf(text, sizeof text, "%.0f pt", double(twips) / 20.0);
    return text;
}

std::string ParagraphAttributes::twipsToInchString(int64_t twips) {
    // Without this case zero would come out with two decimals, unlike the plain 0 in the pick
    // lists.
    if (twips == 0)
        return "0\"";
    char text[48];
    // Two decimals are enough for the quarter inch steps of the lists: 1080 twips gives 0.75 and
    // -360 gives -0.25.
    std::snprintf(text, sizeof text, "%.2f\"", double(twips) / 1440.0);
    return text;
}

int ParagraphAttributes::alignmentSegment() const {
    const uint32_t value = getUIntAttribute(kPgwParaAlignment);
    // The control has five segments for the values 0 to 4; a larger value selects none.
    return value <= 4 ? int(value) : -1;
}

void ParagraphAttributes::alignmentSelected(int segment) {
    // A negative number means that no segment is selected, so nothing is stored and the format is
    // not marked as changed.
    if (segment < 0)
        return;
    setUIntAttribute(kPgwParaAlignment, uint32_t(segment));
}

int ParagraphAttributes::rowCount(int section) {
    // The first section has the single row of the alignment control, and the indents and the
    // spacings have three rows each.
    return section == 0 ? 1 : section == 1 || section == 2 ? 3 : 0;
}

namespace text_attributes_paragraph {

// The pattern is looked up with its placeholder still in it, so a translation may put the value
// anywhere. Only the first placeholder is filled, and a translation without one is returned
// without the value.
std::string Format(const std::string& pattern, const std::string& value) {
    const std::string localized = Localized(pattern);
    const size_t at = localized.find("%@");
    if (at == std::string::npos)
        return localized;
    return localized.substr(0, at) + value + localized.substr(at + 2);
}

// The flags are tested before the number, because 240 means 12 pt when one is set and a single
// line when none is. Thus 240 with atLeast reads "At least 12 pt", not "Single".
std::string LineSpacingText(const AttributeLineSpacing& s) {
    if (s.atLeast)
        return Format("At least %@", ParagraphAttributes::twipsToPointString(s.value));
    if (s.exactly)
        return Format("Exactly %@", ParagraphAttributes::twipsToPointString(s.value));
    switch (s.value) {
    case 240:
        return Localized("Single");
    case 360:
        return Localized("1.5 Lines");
    case 480:
        return Localized("Double");
    default:
        return Localized("Multiple");
    }
}

// The numbers are rows of the Line Spacing list, so they must follow the order of choices in
// pickListForRow. A spacing of 720 with no flag is three lines and falls to row 5, Multiple.
int LineSpacingRow(const AttributeLineSpacing& s) {
    if (s.atLeast)
        return 3;
    if (s.exactly)
        return 4;
    switch (s.value) {
    case 240:
        return 0;
    case 360:
        return 1;
    case 480:
        return 2;
    default:
        return 5;
    }
}

} // namespace text_attributes_paragraph

TableCell ParagraphAttributes::cell(const TableIndex& index) const {
    using namespace text_attributes_paragraph;
    TableCell cell;
    if (index.section == 0) {
        // The alignment control is hosted in this row, so the cell has no text and takes no taps.
        cell.selectable = false;
        return cell;
    }
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    if (index.section == 1) {
        switch (index.row) {
        case 0:
            cell.text = Localized("Left Indent");
            cell.detail = twipsToInchString(getIntAttribute(kPgwParaLeftIndent));
            break;
        case 1:
            cell.text = Localized("Right Indent");
            cell.detail = twipsToInchString(getIntAttribute(kPgwParaRightIndent));
            break;
        default: {
            cell.text = Localized("Advanced");
            const uint32_t first = getUIntAttribute(kPgwParaFirstLineIndent);
            const uint32_t hanging = getUIntAttribute(kPgwParaHangingIndent);
            // The first line indent wins when both are nonzero. pickListForRow and selectedRow
            // test in the same order, so the detail text and the marked row agree.
            if (first != 0)
                cell.detail = Format("First line by %@", twipsToInchString(first));
            else if (hanging != 0)
                cell.detail = Format("Hanging by %@", twipsToInchString(hanging));
            else
                cell.detail = Localized("None");
            break;
        }
        }
    } else if (index.section == 2) {
        switch (index.row) {
        case 0:
            cell.text = Localized("Line Spacing");
            cell.detail = LineSpacingText(getLineSpacing());
            break;
        case 1:
            cell.text = Localized("Space Before");
            cell.detail = twipsToPointString(getUIntAttribute(kPgwParaSpaceBefore));
            break;
        default:
            cell.text = Localized("Space After");
            cell.detail = twipsToPointString(getUIntAttribute(kPgwParaSpaceAfter));
            break;
        }
    }
    return cell;
}

std::optional<AttributePickList> ParagraphAttributes::pickListForRow(
    const TableIndex& index) const {
    using namespace text_attributes_paragraph;
    AttributePickList list;
    // The title is the row's own label. For the alignment row it is empty, but that row ends in
    // nullopt below.
    list.title = cell(index).text;
    if (index.section == 1 && (index.row == 0 || index.row == 1)) {
        list.tag = index.row == 0 ? kLeftIndentTag : kRightIndentTag;
        list.choices = indentKeys();
        list.selected = PositionOf(
            indentValues(), getIntAttribute(index.row == 0 ? kPgwParaLeftIndent : kPgwParaRightIndent));
        return list;
    }
    if (index.section == 1 && index.row == 2) {
        list.tag = kAdvancedTag;
        list.title = Localized("Advanced");
        list.choices = {Localized("None"), Localized("First Line"), Localized("Hanging")};
        // These numbers are positions in the choices above, and selectedRow works out the same
        // numbers for the kind in force.
        list.selected = getUIntAttribute(kPgwParaFirstLineIndent) != 0  ? 1
                        : getUIntAttribute(kPgwParaHangingIndent) != 0 ? 2
                                                                        : 0;
        return list;
    }
    if (index.section == 2 && index.row == 0) {
        list.tag = kLineSpacingTag;
        list.title = Localized("Line Spacing");
        list.choices = {Localized("Single"),   Localized("1.5 Lines"), Localized("Double"),
                        Localized("At Least"), Localized("Exactly"),   Localized("Multiple")};
        list.selected = LineSpacingRow(getLineSpacing());
        return list;
    }
    if (index.section == 2 && (index.row == 1 || index.row == 2)) {
        list.tag = index.row == 1 ? kSpaceBeforeTag : kSpaceAfterTag;
        list.choices = spaceKeys();
        list.selected = PositionOf(
            spaceValues(),
            getUIntAttribute(index.row == 1 ? kPgwParaSpaceBefore : kPgwParaSpaceAfter));
        return list;
    }
    return std::nullopt;
}

// Handles the first and second lists alike, told apart by tag. A row outside its list returns the
// step as constructed and stores nothing.
AttributePickStep ParagraphAttributes::selectedRow(int tag, int row) {
    using Kind = AttributePickStep::Kind;
    AttributePickStep step;
    // The sign is tested before the cast, since -1 as a size_t would be a huge number.
    auto in = [row](size_t size) { return row >= 0 && size_t(row) < size; };
    switch (tag) {
    case kLeftIndentTag:
    case kRightIndentTag:
        if (!in(indentValues().size()))
            return step;
        setIntAttribute(tag == kLeftIndentTag ? kPgwParaLeftIndent : kPgwParaRightIndent,
                        indentValues()[size_t(row)]);
        step.kind = Kind::Back;
        return step;
    case kSpaceBeforeTag:
    case kSpaceAfterTag:
        if (!in(spaceValues().size()))
            return step;
        setUIntAttribute(tag == kSpaceBeforeTag ? kPgwParaSpaceBefore : kPgwParaSpaceAfter,
                         spaceValues()[size_t(row)]);
        step.kind = Kind::Back;
        return step;
    case kLineSpacingTag: {
        // The first three rows are complete choices and are stored at once; the other three need
        // an amount from a second list.
        if (row >= 0 && row <= 2) {
            static constexpr uint32_t kFixed[3] = {240, 360, 480};
            setLineSpacing(kFixed[row], false, false);
            step.kind = Kind::Back;
            return step;
        }
        if (row < 3 || row > 5)
            return step;
        const AttributeLineSpacing current = getLineSpacing();
        AttributePickList next;
        if (row == 5) {
            next.tag = kMultipleTag;
            next.title = Localized("Multiple");
            next.choices = spacingLineKeys();
            next.selected = PositionOf(spacingLineValues(), current.value);
        } else {
            next.tag = row == 3 ? kAtLeastTag : kExactlyTag;
            next.title = Localized(row == 3 ? "At Least" : "Exactly");
            next.choices = spaceKeys();
            // A row is marked only if its mode is already in force. With Exactly 12 pt stored, the
            // At Least list opens with no mark although 240 is in its table.
            const bool mode = row == 3 ? current.atLeast : current.exactly;
            next.selected = mode ? PositionOf(spaceValues(), current.value) : -1;
        }
        // Nothing has been stored yet, so leaving the second list without a pick keeps the old
        // spacing.
        step.kind = Kind::Push;
        step.next = std::move(next);
        return step;
    }
    case kAtLeastTag:
    case kExactlyTag:
        if (!in(spaceValues().size()))
            return step;
        // The tag supplies the mode and the row the amount: row 2 of the Exactly list stores 240
        // with exactly set, shown as "Exactly 12 pt".
        setLineSpacing(spaceValues()[size_t(row)], tag == kAtLeastTag, tag == kExactlyTag);
        step.kind = Kind::BackToPage;
        return step;
    case kMultipleTag:
        if (!in(spacingLineValues().size()))
            return step;
        // A pick here can land on a named spacing: 1.0 li stores 240, which the page then shows as
        // Single rather than Multiple.
        setLineSpacing(spacingLineValues()[size_t(row)], false, false);
        step.kind = Kind::BackToPage;
        return step;
    case kAdvancedTag: {
        const uint32_t first = getUIntAttribute(kPgwParaFirstLineIndent);
        const uint32_t hanging = getUIntAttribute(kPgwParaHangingIndent);
        const int kind = first != 0 ? 1 : hanging != 0 ? 2 : 0;
        if (row == 0) {
            // Only a nonzero indent is cleared, so choosing None where there is none does not mark
            // the format as changed.
            if (first != 0)
                setUIntAttribute(kPgwParaFirstLineIndent, 0);
            if (hanging != 0)
                setUIntAttribute(kPgwParaHangingIndent, 0);
            step.kind = Kind::BackToPage;
            return step;
        }
        if (row != 1 && row != 2)
            return step;
        AttributePickList next;
        next.tag = row == 1 ? kFirstLineTag : kHangingTag;
        next.title = Localized(row == 1 ? "First Line" : "Hanging");
        next.choices = advancedIndentKeys();
        // The amount is marked only in the list of the kind in force. With a first line indent of
        // 720, First Line opens on row 2 and Hanging opens unmarked.
        next.selected =
            row == kind ? PositionOf(advancedIndentValues(), row == 1 ? first : hanging) : -1;
        step.kind = Kind::Push;
        step.next = std::move(next);
        // Coming back without a pick still shows the kind in force.
        step.currentSelection = kind;
        return step;
    }
    case kFirstLineTag:
    case kHangingTag:
        if (!in(advancedIndentValues().size()))
            return step;
        // The row gives the amount in twips, so row 4, one inch, stores 1440.
        setUIntAttribute(tag == kFirstLineTag ? kPgwParaFirstLineIndent : kPgwParaHangingIndent,
                         advancedIndentValues()[size_t(row)]);
        step.kind = Kind::BackToPage;
        return step;
    default:
        return step;
    }
}

TableCell::Accessory ParagraphAttributes::accessoryForRow(int tag, int selected, int row) {
    // The checkmark comes before the arrow, so a row that opens a second list loses its arrow
    // while it is selected. With Exactly in force, row 4 is ticked and rows 3 and 5 keep their
    // arrows.
    if (row == selected)
        return TableCell::Accessory::Checkmark;
    if ((tag == kAdvancedTag && (row == 1 || row == 2)) ||
        (tag == kLineSpacingTag && row >= 3 && row <= 5))
        return TableCell::Accessory::DisclosureIndicator;
    return TableCell::Accessory::None;
}
