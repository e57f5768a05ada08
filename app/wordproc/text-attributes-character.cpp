/*
 * Reads and edits one character format and prepares the lists that the page offers for it. The
 * constructor reads the font table and the sizes once; after that, taps and picks arrive as
 * segment, row or tag numbers, are mapped to an engine attribute and go through the three setters,
 * which mark the page changed. Fonts live in two orders, the engine's and the sorted one, and the
 * code converts between them by name. Each engine call is made under the file lock, which is held
 * for that access only.
 */
#include "app/wordproc/text-attributes-character.h"

#include "app/ui/localized.h"
#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cmath>
#include <mutex>

AttributeColor AttributeColorFromComponents(double red, double green, double blue) {
    // A hair above the truncation keeps 1/3 (stored as 85/255 by a colour type of limited
    // precision) at 85 rather than 84; 0.5 still gives 127.
    auto byte = [](double c) -> uint8_t {
        // Written as a negation so that NaN also lands here; converting NaN to an integer further
        // down would be undefined.
        if (!(c > 0))
            return 0;
        if (c >= 1)
            return 255;
        return uint8_t(std::min(255.0, std::trunc(c * 255.0 + 1e-4)));
    };
    return AttributeColor{byte(red), byte(green), byte(blue)};
}

// Stops at count or at the first zero unit, whichever comes first, so it takes both counted text
// and terminated buffers.
std::string AttributeUtf16ToUtf8(const uint16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && units[i] != 0; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, which is written below as the four bytes F0 9F 98 80. The extra
            // step of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its other half has no valid UTF-8 form, so the replacement
            // character stands in for it.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

CharacterAttributes::CharacterAttributes(std::shared_ptr<PagewellFile> file,
                                         pgw_char_format* format)
    : m_file(std::move(file)), m_format(format) {
    // Both readers use m_file and m_format, so they run after the initialisers. The lists are not
    // read again later: a direct setUIntAttribute for font or size leaves the selected indexes as
    // they are, while selectedRow updates both.
    readFontTable();
    readSizes();
}

bool CharacterAttributes::getBoolAttribute(pgw_char_format_attribute attribute) const {
    // Underline is stored as a number for its kind, not as a boolean. This branch returns before
    // the lock below is taken, so the file is locked once on either path.
    if (attribute == kPgwCharUnderline)
        return getUIntAttribute(kPgwCharUnderline) != 0;
    bool value = false;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_char_format_get_boolean_value(m_format, attribute, &value) != kResultOk)
        return false;
    return value;
}

uint32_t CharacterAttributes::getUIntAttribute(pgw_char_format_attribute attribute) const {
    uint32_t value = 0;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_char_format_get_uint_value(m_format, attribute, &value) != kResultOk)
        return 0;
    return value;
}

AttributeColor CharacterAttributes::getColorAttribute(pgw_char_format_attribute attribute) const {
    ost_rgb_value rgb{0, 0, 0};
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_char_format_get_rgb_value(m_format, attribute, &rgb) != kResultOk)
        return AttributeColor{};
    return AttributeColor{rgb.red, rgb.green, rgb.blue};
}

void CharacterAttributes::setBoolAttribute(pgw_char_format_attribute attribute, bool value) {
    if (attribute == kPgwCharUnderline) {
        setUIntAttribute(kPgwCharUnderline, value ? 1 : 0);
        return;
    }
    // The flag records that an edit was asked for; the engine's answer to the write is not
    // consulted.
    m_changed = true;
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_char_format_set_boolean_value(m_format, attribute, value);
}

void CharacterAttributes::setUIntAttribute(pgw_char_format_attribute attribute, uint32_t value) {
    m_changed = true;
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_char_format_set_uint_value(m_format, attribute, value);
}

void CharacterAttributes::setColorAttribute(pgw_char_format_attribute attribute,
                                            AttributeColor colour) {
    m_changed = true;
    // Red goes in the lowest byte: red 0x11, green 0x22 and blue 0x33 pack to 0x332211. The read
    // side gets separate components instead.
    const uint32_t packed =
        uint32_t(colour.red) | (uint32_t(colour.green) << 8) | (uint32_t(colour.blue) << 16);
    std::lock_guard<PagewellFile> hold(*m_file);
    (void)pgw_char_format_set_rgb_value(m_format, attribute, packed);
}

std::string CharacterAttributes::imageForBooleanItem(pgw_char_format_attribute attribute) const {
    // Subscript has no case of its own: it is the starting stem, and so is what an attribute
    // outside the switch gets. Bold that is on gives "big_bold_selected.png".
    const char* stem = "subscript";
    switch (attribute) {
    case kPgwCharBold:
        stem = "big_bold";
        break;
    case kPgwCharItalic:
        stem = "big_italic";
        break;
    case kPgwCharStrike:
        stem = "strikethrough";
        break;
    case kPgwCharDoubleStrike:
        stem = "double_strikethrough";
        break;
    case kPgwCharSuperscript:
        stem = "superscript";
        break;
    case kPgwCharUnderline:
        stem = "big_underline";
        break;
    default:
        break;
    }
    return std::string(stem) + (getBoolAttribute(attribute) ? "_selected.png" : "_unselected.png");
}

// A segment other than 0 or 1 gives underline, so a caller that must ignore bad segments checks
// the range first, as toggleBasicStyle does.
pgw_char_format_attribute CharacterAttributes::basicAttribute(int segment) {
    switch (segment) {
    case 0:
        return kPgwCharBold;
    case 1:
        return kPgwCharItalic;
    default:
        return kPgwCharUnderline;
    }
}

pgw_char_format_attribute CharacterAttributes::advancedAttribute(int segment) {
    // The order matters: attributes that exclude each other sit side by side at 0 and 1 and at 2
    // and 3, which lets toggleAdvancedStyle find the partner by flipping the lowest bit.
    static constexpr pgw_char_format_attribute kOrder[4] = {kPgwCharStrike, kPgwCharDoubleStrike,
                                                            kPgwCharSuperscript, kPgwCharSubscript};
    return kOrder[std::clamp(segment, 0, 3)];
}

void CharacterAttributes::toggleBasicStyle(int segment) {
    if (segment < 0 || segment > 2)
        return;
    const pgw_char_format_attribute attribute = basicAttribute(segment);
    // A mixed selection reads as off, so the first tap turns the style on for the whole selection
    // and the next one turns it off.
    setBoolAttribute(attribute, !getBoolAttribute(attribute));
}

void CharacterAttributes::toggleAdvancedStyle(int segment) {
    if (segment < 0 || segment > 3)
        return;
    const pgw_char_format_attribute attribute = advancedAttribute(segment);
    // Flipping the lowest bit swaps 0 with 1 and 2 with 3: superscript (2) finds subscript (3) and
    // the other way round.
    const pgw_char_format_attribute partner = advancedAttribute(segment ^ 1);
    setBoolAttribute(attribute, !getBoolAttribute(attribute));
    // The partner goes off on every tap, also when the toggle turned its own attribute off.
    setBoolAttribute(partner, false);
}

void CharacterAttributes::readFontTable() {
    std::vector<std::u16string> names16;
    {
        // The lock covers only the engine calls of this block. It is released before
        // getUIntAttribute below takes it for itself.
        std::lock_guard<PagewellFile> hold(*m_file);
        uint32_t count = 0;
        if (pgw_file_get_num_fonts(m_file->file(), &count) != kResultOk)
            count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t buffer[256] = {};
            int32_t needed = 0;
            std::u16string name;
            if (pgw_file_get_font_name(m_file->file(), i, buffer, 256, &needed) == kResultOk) {
                // The engine reports the whole length; the buffer holds at most 255 units and
                // a terminator, so the name is taken up to the terminator within it.
                for (size_t k = 0; k < 255 && buffer[k] != 0; ++k)
                    name.push_back(char16_t(buffer[k]));
            }
            // Runs also when the name could not be read, adding an empty one. A position in the
            // unsorted list must stay equal to the engine's font index, and skipping an entry
            // would shift those after it.
            names16.push_back(std::move(name));
        }
    }
    for (const std::u16string& name : names16)
        m_unsortedNames.push_back(
            AttributeUtf16ToUtf8(reinterpret_cast<const uint16_t*>(name.data()), name.size()));
    // Sorted by plain comparison of the UTF-16 units, case-sensitive.
    std::vector<size_t> order(names16.size());
    // Sorts positions rather than the names, so that the UTF-16 order can be applied to the list
    // already converted to UTF-8. Equal names keep their engine order.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return names16[a] < names16[b]; });
    for (size_t i : order)
        m_names.push_back(m_unsortedNames[i]);
    const uint32_t current = getUIntAttribute(kPgwCharFont);
    // The attribute holds an engine index, so it is turned into a name and then into a place in
    // the sorted list. An index beyond the table leaves the selection at -1.
    if (current < m_unsortedNames.size()) {
        const auto it = std::find(m_names.begin(), m_names.end(), m_unsortedNames[current]);
        m_selectedName = it != m_names.end() ? int(it - m_names.begin()) : -1;
    }
}

void CharacterAttributes::readSizes() {
    m_sizes.assign(std::begin(kStandardSizes), std::end(kStandardSizes));
    // The engine counts in half points: 24 reads as 12. A size outside the standard ones joins the
    // list for this page, so 30 reads as 15 and ends up between 14 and 16, at index 6.
    const uint32_t current = getUIntAttribute(kPgwCharFontSize) >> 1;
    if (current > 0 && std::find(m_sizes.begin(), m_sizes.end(), current) == m_sizes.end())
        m_sizes.push_back(current);
    std::sort(m_sizes.begin(), m_sizes.end());
    for (uint32_t size : m_sizes)
        m_sizeNames.push_back(std::to_string(size));
    const auto it = std::find(m_sizes.begin(), m_sizes.end(), current);
    // Zero stands for no single size, so nothing is selected then.
    m_selectedSize = current > 0 && it != m_sizes.end() ? int(it - m_sizes.begin()) : -1;
}

std::string CharacterAttributes::currentFontName() const {
    if (m_selectedName < 0 || size_t(m_selectedName) >= m_names.size())
        return {};
    return m_names[size_t(m_selectedName)];
}

int CharacterAttributes::rowCount(int section) {
    return section == 0 || section == 1 ? 1 : section == 2 || section == 3 ? 2 : 0;
}

TableCell CharacterAttributes::cell(const TableIndex& index) const {
    TableCell cell;
    if (index.section == 0 || index.section == 1) {
        // Sections 0 and 1 hold the segment controls, so a tap on the row itself must do nothing.
        cell.selectable = false;
        return cell;
    }
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    if (index.section == 2 && index.row == 0) {
        cell.text = Localized("Font");
        cell.detail = currentFontName();
    } else if (index.section == 2 && index.row == 1) {
        cell.text = Localized("Font Size");
        if (m_selectedSize >= 0 && size_t(m_selectedSize) < m_sizeNames.size())
            cell.detail = m_sizeNames[size_t(m_selectedSize)];
    } else if (index.section == 3) {
        // The colour rows show their name and swatch in a hosted cell.
        cell.text.clear();
    }
    return cell;
}

std::optional<AttributePickList> CharacterAttributes::pickListForRow(
    const TableIndex& index) const {
    if (index.section != 2 || index.row < 0 || index.row > 1)
        return std::nullopt;
    AttributePickList list;
    if (index.row == 0) {
        // The tag comes back to selectedRow and fontForRow with a row number, and tells them which
        // of the two lists the row belongs to.
        list.tag = kFontListTag;
        list.title = Localized("Font");
        list.choices = m_names;
        list.selected = m_selectedName;
    } else {
        list.tag = kSizeListTag;
        list.title = Localized("Font Size");
        list.choices = m_sizeNames;
        list.selected = m_selectedSize;
    }
    return list;
}

void CharacterAttributes::selectedRow(int tag, int row) {
    if (tag == kFontListTag) {
        if (row < 0 || size_t(row) >= m_names.size())
            return;
        m_selectedName = row;
        // The document's own index of the name, not its place in the sorted list.
        const auto it =
            std::find(m_unsortedNames.begin(), m_unsortedNames.end(), m_names[size_t(row)]);
        // The search always finds the name, because the sorted list holds exactly the strings of
        // the unsorted one.
        setUIntAttribute(kPgwCharFont, uint32_t(it - m_unsortedNames.begin()));
    } else if (tag == kSizeListTag) {
        if (row < 0 || size_t(row) >= m_sizes.size())
            return;
        m_selectedSize = row;
        // Back to half points, the reverse of the shift in readSizes: 12 is written as 24.
        setUIntAttribute(kPgwCharFontSize, m_sizes[size_t(row)] * 2);
    }
}

// Colour tags use the same numbers, 0 and 1, as the pick list tags, so a colour report must come
// here and never go to selectedRow.
void CharacterAttributes::colorPicked(int tag, AttributeColor colour) {
    if (tag == kTextColorTag)
        setColorAttribute(kPgwCharTextColor, colour);
    else if (tag == kHighlightColorTag)
        setColorAttribute(kPgwCharHighlightColor, colour);
}

std::pair<std::string, double> CharacterAttributes::fontForRow(int tag, int row,
                                                               double labelSize) const {
    if (tag == kFontListTag) {
        if (row < 0 || size_t(row) >= m_names.size())
            return {std::string(), labelSize};
        return {m_names[size_t(row)], labelSize};
    }
    // A row outside the list falls back to the label's own size.
    const double size =
        row >= 0 && size_t(row) < m_sizes.size() ? double(m_sizes[size_t(row)]) : labelSize;
    return {currentFontName(), size};
}
