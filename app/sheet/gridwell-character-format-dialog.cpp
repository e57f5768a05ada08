/*
 * Backs a character format dialog: it reads attributes from a gdw_cell_format, presents them as
 * table cells and pick lists, and writes the user's choices straight back. The constructor reads
 * the font names and sizes once into lists; cell, pickListForRow and fontForRow work from those
 * lists and the selected indices, and selectedRow updates an index together with the format. Calls
 * into the format run under the lock on m_file. Writing an attribute sets m_dirty whatever result
 * the call returns.
 */
#include "app/sheet/gridwell-character-format-dialog.h"

#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-file.h"
#include "app/ui/localized.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    // The parameters are unsigned char because std::tolower does not accept negative values, which
    // UTF-8 bytes above 127 become where char is signed.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](unsigned char x, unsigned char y) {
                                            return std::tolower(x) < std::tolower(y);
                                        });
}

} // namespace

CellCharacterFormat::CellCharacterFormat(std::shared_ptr<GridwellFile> file,
                                         gdw_cell_format* format)
    : m_file(std::move(file)), m_format(format) {
    readFontNames();
    readSizes();
}

// Any result but kResultOk, a mixed attribute included, gives a default AttributeColor.
AttributeColor CellCharacterFormat::getColorAttribute(uint32_t attribute) const {
    uint8_t rgb[3] = {0, 0, 0};
    std::lock_guard<GridwellFile> hold(*m_file);
    if (gdw_cell_format_get_rgb_value(m_format, attribute, rgb) != kResultOk)
        return AttributeColor{};
    return AttributeColor{rgb[0], rgb[1], rgb[2]};
}

uint32_t CellCharacterFormat::getUIntAttribute(uint32_t attribute) const {
    uint32_t value = 0;
    std::lock_guard<GridwellFile> hold(*m_file);
    const ResultCode code = gdw_cell_format_get_uint_value(m_format, attribute, &value);
    // Mixed is reported apart from failure: callers can tell kMixedUInt from a value, whereas a
    // failed read gives 0, just like a stored 0.
    if (code == kGridwellMixedAttribute)
        return kMixedUInt;
    return code == kResultOk ? value : 0;
}

bool CellCharacterFormat::getBoolAttribute(uint32_t attribute) const {
    // Underline is stored as a number, so any nonzero kind counts as on and a mixed one as off.
    // This branch comes before the lock below because getUIntAttribute takes the lock itself.
    if (attribute == GDW_FMT_UNDERLINE) {
        const uint32_t value = getUIntAttribute(attribute);
        return value != 0 && value != kMixedUInt;
    }
    uint8_t value = 0;
    std::lock_guard<GridwellFile> hold(*m_file);
    return gdw_cell_format_get_boolean_value(m_format, attribute, &value) == kResultOk &&
           value != 0;
}

void CellCharacterFormat::setColorAttribute(uint32_t attribute,
                                            std::span<const double> components) {
    AttributeColor colour;
    if (components.size() >= 3)
        colour = AttributeColorFromComponents(components[0], components[1], components[2]);
    // Red goes in the lowest byte: (255, 128, 0) packs to 0x0080FF. With fewer than three
    // components the default colour is written; components past the third are ignored.
    const uint32_t packed = uint32_t(colour.red) | uint32_t(colour.green) << 8 |
                            uint32_t(colour.blue) << 16;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        (void)gdw_cell_format_set_rgb_value(m_format, attribute, packed);
    }
    m_dirty = true;
}

void CellCharacterFormat::setUIntAttribute(uint32_t attribute, uint32_t value) {
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        (void)gdw_cell_format_set_uint_value(m_format, attribute, value);
    }
    m_dirty = true;
}

void CellCharacterFormat::setBoolAttribute(uint32_t attribute, bool value) {
    if (attribute == GDW_FMT_UNDERLINE) {
        // Turning underline on writes kind 1, replacing whatever other kind was set.
        // setUIntAttribute does the locking and sets m_dirty.
        setUIntAttribute(attribute, value ? 1 : 0);
        return;
    }
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        (void)gdw_cell_format_set_boolean_value(m_format, attribute, value ? 1 : 0);
    }
    m_dirty = true;
}

std::string CellCharacterFormat::imageForBooleanItem(int item) const {
    static const char* const kNames[3] = {"big_bold", "big_italic", "big_underline"};
    if (item < 0 || item > 2)
        return {};
    // The item's index doubles as the attribute's number, so the order of kNames must match it.
    // Item 1 with italic on gives "big_italic_selected.png".
    const bool on = getBoolAttribute(uint32_t(item));
    return std::string(kNames[item]) + (on ? "_selected.png" : "_unselected.png");
}

void CellCharacterFormat::boldItalicUnderlineTapped(int segment) {
    if (segment < 0 || segment > 2)
        return;
    const uint32_t attribute = uint32_t(segment); // bold 0, italic 1, underline 2
    // A mixed attribute reads as off, so the first tap turns it on for the whole selection and the
    // next one turns it off.
    setBoolAttribute(attribute, !getBoolAttribute(attribute));
}

// The inverse of kValues in alignmentTapped: values 1, 2, 3, 0 are segments 0, 1, 2, 3. Change
// both together. A mixed or unlisted value gives -1, no segment.
int CellCharacterFormat::alignmentSegment() const {
    switch (getUIntAttribute(GDW_FMT_HALIGN)) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 0:
        return 3;
    default:
        return -1;
    }
}

void CellCharacterFormat::alignmentTapped(int segment) {
    static const uint32_t kValues[4] = {1, 2, 3, 0};
    if (segment < 0 || segment > 3)
        return;
    setUIntAttribute(GDW_FMT_HALIGN, kValues[segment]);
}

void CellCharacterFormat::readFontNames() {
    uint16_t buffer[kMaxFontNameUnits + 1] = {};
    // Passed in as the room available and read back as the name's length; the clamp below keeps
    // the conversion inside the buffer.
    uint16_t length = kMaxFontNameUnits;
    ResultCode code;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        code = gdw_cell_format_get_string_value(m_format, GDW_FMT_FONT_NAME, buffer, &length);
    }
    std::optional<std::string> own;
    if (code == kResultOk)
        own = GridwellDialogUtf8(buffer, std::min<size_t>(length, kMaxFontNameUnits));
    m_names = {Localized("Arial"), Localized("Courier"), Localized("Times New Roman")};
    // The format's own font joins the list unless it is there with exactly the same spelling; a
    // name differing only in case becomes a second entry.
    if (own && std::find(m_names.begin(), m_names.end(), *own) == m_names.end())
        m_names.push_back(*own);
    std::stable_sort(m_names.begin(), m_names.end(), LessIgnoringCase);
    m_selectedName = 0;
    if (own) {
        // Looked up only after the sort, which moves entries. If Localized leaves the names
        // unchanged, "Georgia" sorts between Courier and Times New Roman and gets index 2.
        const auto it = std::find(m_names.begin(), m_names.end(), *own);
        m_selectedName = int(it - m_names.begin());
    }
}

void CellCharacterFormat::readSizes() {
    const uint32_t own = getUIntAttribute(GDW_FMT_FONT_SIZE);
    m_sizes.assign(std::begin(kStandardSizes), std::end(kStandardSizes));
    // 0 (also what a failed read gives) and kMixedUInt are not real sizes: they are not added to
    // the list, and no size is selected.
    const bool single = own > 0 && own != kMixedUInt;
    if (single && std::find(m_sizes.begin(), m_sizes.end(), own) == m_sizes.end()) {
        m_sizes.push_back(own);
        std::sort(m_sizes.begin(), m_sizes.end());
    }
    m_selectedSize = kGridwellNotFound;
    if (single)
        m_selectedSize = int(std::find(m_sizes.begin(), m_sizes.end(), own) - m_sizes.begin());
    // m_sizeNames must match m_sizes index for index, since the row picked by its text is used to
    // look up the number.
    m_sizeNames.clear();
    for (uint32_t size : m_sizes)
        m_sizeNames.push_back(std::to_string(size));
}

// The row counts must agree with cell: sections 2 and 3 have two rows each there, and sections 0
// and 1 get neither text nor selection.
int CellCharacterFormat::rowCount(int section) {
    switch (section) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
        return 2;
    default:
        return 0;
    }
}

TableCell CellCharacterFormat::cell(const TableIndex& index) const {
    TableCell cell;
    cell.selectable = index.section >= 2;
    if (index.section == 2) {
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        if (index.row == 0) {
            cell.text = Localized("Font");
            if (m_selectedName >= 0 && size_t(m_selectedName) < m_names.size())
                cell.detail = m_names[size_t(m_selectedName)];
        } else {
            cell.text = Localized("Font Size");
            if (m_selectedSize != kGridwellNotFound && size_t(m_selectedSize) < m_sizeNames.size())
                cell.detail = m_sizeNames[size_t(m_selectedSize)];
        }
    } else if (index.section == 3) {
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        cell.text = Localized(index.row == 0 ? "Text Color" : "Highlight Color");
    }
    return cell;
}

std::optional<AttributePickList> CellCharacterFormat::pickListForRow(const TableIndex& index) const {
    // Only the font and size rows open a pick list; the choice returns through selectedRow with
    // the list's tag. Colours come in through colorPicked instead.
    if (index.section != 2)
        return std::nullopt;
    AttributePickList list;
    if (index.row == 0) {
        list.tag = kFontListTag;
        list.title = Localized("Font");
        list.choices = m_names;
        list.selected = m_selectedName;
    } else {
        list.tag = kSizeListTag;
        list.title = Localized("Font Size");
        list.choices = m_sizeNames;
        list.selected = m_selectedSize == kGridwellNotFound ? -1 : m_selectedSize;
    }
    return list;
}

void CellCharacterFormat::selectedRow(int tag, int row) {
    if (tag == kFontListTag) {
        if (row < 0 || size_t(row) >= m_names.size())
            return;
        m_selectedName = row;
        std::u16string units = GridwellDialogUtf16(m_names[size_t(row)]);
        // Cutting to kMaxFontNameUnits also keeps the length within what readFontNames can read
        // back. The list still shows the full name.
        if (units.size() > kMaxFontNameUnits)
            units.resize(kMaxFontNameUnits);
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            (void)gdw_cell_format_set_string_value(
                m_format, GDW_FMT_FONT_NAME, reinterpret_cast<const uint16_t*>(units.data()),
                uint16_t(units.size()));
        }
        m_dirty = true;
    } else if (tag == kSizeListTag) {
        if (row < 0 || size_t(row) >= m_sizes.size())
            return;
        m_selectedSize = row;
        // The number comes from m_sizes, so the displayed text is never parsed; setUIntAttribute
        // locks and sets m_dirty.
        setUIntAttribute(GDW_FMT_FONT_SIZE, m_sizes[size_t(row)]);
    }
}

void CellCharacterFormat::colorPicked(int tag, std::span<const double> components) {
    if (tag == kTextColorTag)
        setColorAttribute(GDW_FMT_TEXT_COLOR, components);
    else if (tag == kHighlightColorTag)
        setColorAttribute(GDW_FMT_FILL_COLOR, components);
}

std::pair<std::string, double> CellCharacterFormat::fontForRow(int tag, int row,
                                                               double labelSize) const {
    // In the font list each row is shown in its own font at the label's size. In the size list
    // each row is shown in the selected font at its own size, so with Arial selected the row for
    // 24 gives ("Arial", 24). A row out of range falls back to the label's size.
    if (tag == kFontListTag) {
        if (row < 0 || size_t(row) >= m_names.size())
            return {std::string(), labelSize};
        return {m_names[size_t(row)], labelSize};
    }
    const double size =
        row >= 0 && size_t(row) < m_sizes.size() ? double(m_sizes[size_t(row)]) : labelSize;
    if (m_selectedName < 0 || size_t(m_selectedName) >= m_names.size())
        return {std::string(), size};
    return {m_names[size_t(m_selectedName)], size};
}

// The match is case-sensitive and may fall anywhere in the name, so a longer name containing
// "Symbol" counts too.
bool CellCharacterFormat::isPictureFont(const std::string& mappedName) {
    return mappedName.find("YingyDing") != std::string::npos ||
           mappedName.find("Symbol") != std::string::npos;
}
