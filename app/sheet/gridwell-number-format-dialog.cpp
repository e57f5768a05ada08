/*
 * Presents the number format settings as a table: m_category decides which sections and rows
 * exist, rowKind turns a position into a kind of row, and labels, values, switches and pick lists
 * are answered from that kind. Choices come back through selectedRow, switchFlipped and
 * decimalPlacesEntered, which write to the engine's format object and mark the page dirty. Of the
 * format's settings only the category is cached; the texts are read from the engine again at each
 * request. Engine calls run under the file lock, and methods that hold it call others that take it
 * again, so that lock has to be re-entrant.
 */
#include "app/sheet/gridwell-number-format-dialog.h"

#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-file.h"
#include "app/ui/localized.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace {

// Capacity told to the engine for the snapshot's number format text, in 16-bit units; the buffer
// has one more for a closing zero.
constexpr uint16_t kNumberFormatTextUnits = 256;

// Indexed directly by the engine's category number, 0 to 8, so the order must match the engine's.
// The strings are keys for Localized, not text to show as it is.
const char* const kCategoryNames[9] = {"Custom",     "General",    "Number",
                                       "Currency",   "Date",       "Time",
                                       "Percentage", "Scientific", "Text"};

/// A text the engine copies into a caller's buffer, read length first: the first call with no
/// buffer gives the length, the second copies that many units into a zero-filled buffer.
template <typename Call>
std::optional<std::string> ReadText(Call call) {
    uint16_t length = 0;
    if (call(nullptr, &length) != kResultOk)
        return std::nullopt;
    // The extra unit keeps a zero after the text. It also means the vector is not empty at length
    // 0, so data() is a real pointer; a null one would turn the second call into another length
    // query.
    std::vector<uint16_t> buffer(size_t(length) + 1, 0);
    // A separate copy, because the call can write to it; the conversion below uses the length from
    // the first call.
    uint16_t capacity = length;
    if (call(buffer.data(), &capacity) != kResultOk)
        return std::nullopt;
    return GridwellDialogUtf8(buffer.data(), length);
}

} // namespace

CellNumberFormat::CellNumberFormat(std::shared_ptr<GridwellFile> file, gdw_cell_format* cellFormat,
                                   gdw_number_format* numberFormat,
                                   const GridwellDialogCalls* calls)
    : m_file(std::move(file)), m_cellFormat(cellFormat), m_numberFormat(numberFormat),
      m_calls(calls != nullptr ? calls : &GridwellEngineDialogCalls()) {
    // Held over both reads, so that the snapshot's answer and the category belong to the same
    // state of the file.
    std::lock_guard<GridwellFile> hold(*m_file);
    const ResultCode code = readNumberFormatText();
    // Success means the selection shares one number format, so its category is taken when it is in
    // range. A mixed selection starts at 0 and has Custom offered in the category list. Any other
    // code leaves category 0 with m_originalCustom false: a page of one section whose category
    // list has nothing marked.
    if (code == kResultOk) {
        uint32_t category = 0;
        if (gdw_number_format_get_category(m_numberFormat, &category) == kResultOk &&
            category <= GDW_NF_TEXT)
            m_category = int(category);
    } else if (code == kGridwellMixedAttribute) {
        m_category = 0;
        m_originalCustom = true;
    }
}

// The text itself is dropped. Callers need only the result code, which tells one shared format
// from a mixed selection or a failed read.
ResultCode CellNumberFormat::readNumberFormatText() const {
    uint16_t buffer[kNumberFormatTextUnits + 1] = {};
    uint16_t length = kNumberFormatTextUnits;
    std::lock_guard<GridwellFile> hold(*m_file);
    return gdw_cell_format_get_string_value(m_cellFormat, GDW_FMT_NUMBER_FORMAT, buffer, &length);
}

// Section 0 is the category, section 1 the sample, section 2 the settings and section 3 the
// currency symbol. Custom (0) has only the first, General (1) and Text (8) fall to the default
// with two, and Currency (3) is the one case with all four.
int CellNumberFormat::sectionCount() const {
    switch (m_category) {
    case 0:
        return 1;
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return 3;
    case 3:
        return 4;
    default:
        return 2;
    }
}

int CellNumberFormat::rowCount(int section) const {
    // With this check first, the lines below can rely on the section existing: section 3 gets past
    // it only for Currency, and section 2 only for categories 2 to 7.
    if (section < 0 || section >= sectionCount())
        return 0;
    if (section < 2)
        return 1;
    if (section == 3)
        return 1;
    switch (m_category) {
    case 2:
        return 4;
    case 3:
        return 3;
    default:
        return 1;
    }
}

CellNumberFormat::Row CellNumberFormat::rowKind(const TableIndex& index) const {
    // A section that does not exist has a row count of 0, so a bad section or row ends here and
    // the array lookups below stay in bounds. The arrays and rowCount must therefore be changed
    // together.
    if (index.row < 0 || index.row >= rowCount(index.section))
        return Row::kNone;
    if (index.section == 0)
        return Row::kCategory;
    if (index.section == 1)
        return Row::kSample;
    if (index.section == 3)
        return Row::kSymbol;
    switch (m_category) {
    case 2: {
        static const Row rows[4] = {Row::kDecimalPlaces, Row::kThousands, Row::kParenNegative,
                                    Row::kRedNegative};
        return rows[index.row];
    }
    case 3: {
        // Currency has no thousands switch, so the same position differs by category: row 1 of
        // section 2 is kThousands for Number but kParenNegative here.
        static const Row rows[3] = {Row::kDecimalPlaces, Row::kParenNegative, Row::kRedNegative};
        return rows[index.row];
    }
    case 4:
    case 5:
        return Row::kType;
    case 6:
    case 7:
        return Row::kDecimalPlaces;
    default:
        return Row::kNone;
    }
}

std::string CellNumberFormat::rowLabel(const TableIndex& index) const {
    switch (rowKind(index)) {
    case Row::kCategory:
        return Localized("Category");
    case Row::kDecimalPlaces:
        return Localized("Decimal Places");
    case Row::kThousands:
        return Localized("Thousands Seperator");
    case Row::kParenNegative:
        // Number's label has a blank between the parentheses, Currency's none.
        return Localized(m_category == 3 ? "() Negative" : "( ) Negative");
    case Row::kRedNegative:
        return Localized("Red Negative");
    case Row::kSymbol:
        return Localized("Symbol");
    case Row::kType:
        return Localized("Type");
    case Row::kSample:
    case Row::kNone:
        break;
    }
    return {};
}

std::string CellNumberFormat::sectionTitle(int section) const {
    return section == 1 && sectionCount() > 1 ? Localized("Sample") : std::string();
}

uint32_t CellNumberFormat::decimalPlaces() const {
    uint32_t places = 0;
    std::lock_guard<GridwellFile> hold(*m_file);
    if (gdw_number_format_get_decimal_places(m_numberFormat, &places) != kResultOk)
        return 0;
    return places;
}

std::string CellNumberFormat::rowValue(const TableIndex& index) const {
    switch (rowKind(index)) {
    case Row::kCategory:
        return getCategoryString().value_or(std::string());
    case Row::kSample:
        return getSampleString().value_or(std::string());
    case Row::kDecimalPlaces:
        return std::to_string(int(decimalPlaces()));
    case Row::kSymbol:
        return getCurrencyString().value_or(std::string());
    case Row::kType:
        // rowKind gives kType only for categories 4 and 5, so a category other than 5 means a date
        // here.
        return (m_category == 5 ? getTimeString() : getDateString()).value_or(std::string());
    default:
        return {};
    }
}

bool CellNumberFormat::switchValue(Row row) const {
    uint8_t value = 0;
    ResultCode code = kResultOk;
    std::lock_guard<GridwellFile> hold(*m_file);
    switch (row) {
    case Row::kThousands:
        code = gdw_number_format_get_thousand_separator(m_numberFormat, &value);
        break;
    case Row::kParenNegative:
        code = gdw_number_format_get_parenthesis_negative(m_numberFormat, &value);
        break;
    case Row::kRedNegative:
        code = gdw_number_format_get_red_negative(m_numberFormat, &value);
        break;
    default:
        return false;
    }
    return code == kResultOk && value != 0;
}

std::optional<AttributePickList> CellNumberFormat::pickListForRow(const TableIndex& index) {
    AttributePickList list;
    switch (rowKind(index)) {
    case Row::kCategory:
        list.tag = kCategoryListTag;
        list.title = Localized("Category");
        list.choices = arrayOfCategoryNames();
        // Custom without the mixed origin is not in the list: nothing is marked.
        list.selected = m_originalCustom ? m_category : m_category - 1;
        return list;
    case Row::kSymbol: {
        list.tag = kCurrencyListTag;
        list.title = Localized("Symbol");
        list.choices = arrayOfCurrencyNames();
        uint32_t row = 0;
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            // When the engine gives no currency, the first entry is marked.
            if (gdw_number_format_get_currency(m_numberFormat, &row) != kResultOk)
                row = 0;
        }
        list.selected = int(row);
        return list;
    }
    case Row::kType:
        list.title = Localized("Type");
        if (m_category == 5) {
            list.tag = kTimeListTag;
            list.choices = arrayOfTimeFormats();
            // The list already has the current text added where the defaults lacked it, so -1,
            // nothing marked, is left for a text the engine cannot give.
            list.selected = indexOf(list.choices, getTimeString());
        } else {
            list.tag = kDateListTag;
            list.choices = arrayOfDateFormats();
            list.selected = indexOf(list.choices, getDateString());
        }
        return list;
    default:
        return std::nullopt;
    }
}

void CellNumberFormat::selectedRow(int tag, int row) {
    switch (tag) {
    case kCategoryListTag: {
        // Undoes the shift pickListForRow makes. Without Custom in the list, row 2 is category 3,
        // Currency; with Custom at the top, row 3 is.
        const int category = m_originalCustom ? row : row + 1;
        if (category < 0 || category > 8)
            return;
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            (void)gdw_number_format_set_category(m_numberFormat, uint32_t(category));
        }
        // The page's sections follow the chosen category even while the Category row still
        // reads "Multiple" (the snapshot is mixed until the format is applied).
        m_category = category;
        // The call below is made for its effect, not its text: unless the snapshot is mixed, it
        // reads the category back from the engine into m_category, so the page follows what the
        // engine holds if it did not take the choice.
        m_dirty = true;
        (void)getCategoryString();
        return;
    }
    case kCurrencyListTag:
        if (row < 0)
            return;
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            (void)gdw_number_format_set_currency(m_numberFormat, uint32_t(row));
        }
        m_dirty = true;
        return;
    case kDateListTag:
    case kTimeListTag: {
        if (row < 0)
            return;
        // The row serves as the index into the engine's default list, the order in which
        // arrayForCategory builds the choices. The new object is made before the old one is freed,
        // so the current format stays in use when none can be made.
        gdw_number_format* made = nullptr;
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            if (gdw_file_number_format_create_from_default(
                    m_file->file(), tag == kDateListTag ? GDW_NF_DATE : GDW_NF_TIME,
                    uint32_t(row), &made) != kResultOk)
                made = nullptr;
        }
        m_dirty = true;
        if (made == nullptr)
            return;
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            (void)gdw_number_format_release(&m_numberFormat);
        }
        // The container's own pointer still names the freed object until setNumberFormat hands it
        // the new one, so nothing may use that pointer in between. The callback runs after the
        // lock taken above has been released.
        m_numberFormat = made;
        if (setNumberFormat)
            setNumberFormat(made);
        return;
    }
    default:
        return;
    }
}

void CellNumberFormat::switchFlipped(Row row, bool on) {
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        const uint8_t value = on ? 1 : 0;
        switch (row) {
        case Row::kThousands:
            (void)gdw_number_format_set_thousand_separator(m_numberFormat, value);
            break;
        case Row::kParenNegative:
            (void)gdw_number_format_set_parenthesis_negative(m_numberFormat, value);
            break;
        case Row::kRedNegative:
            (void)gdw_number_format_set_red_negative(m_numberFormat, value);
            break;
        default:
            // Leaves before m_dirty is set, so a row that is not a switch does not mark the page
            // as changed.
            return;
        }
    }
    m_dirty = true;
}

CellNumberFormat::DecimalPlaces CellNumberFormat::decimalPlacesEntered(const std::string& text) {
    // The field's integer value: leading blanks and a sign, then digits; anything else reads 0.
    size_t start = text.find_first_not_of(" \t");
    long long value = 0;
    if (start != std::string::npos) {
        const char* first = text.data() + start;
        // from_chars accepts a minus sign but not a plus, so the plus is stepped over by hand. A
        // lone "+" then leaves no digits and reads as 0.
        if (*first == '+')
            ++first;
        const auto parsed = std::from_chars(first, text.data() + text.size(), value);
        // from_chars leaves value untouched when the number does not fit, which would read as 0
        // without a warning. Setting -1 or 31 instead makes the range check below warn and the
        // clamp end at 0 or 30.
        if (parsed.ec == std::errc::result_out_of_range)
            value = *first == '-' ? -1 : kMaxDecimalPlaces + 1;
        else if (parsed.ec != std::errc())
            value = 0;
    }
    DecimalPlaces result;
    // Tested before the clamp hides the difference: "45" gives 30 and "-3" gives 0, both with the
    // warning, while "12" gives 12 without it. Text with no number gives 0 and no warning.
    result.warned = value < 0 || value > kMaxDecimalPlaces;
    result.value = int(std::clamp<long long>(value, 0, kMaxDecimalPlaces));
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        (void)gdw_number_format_set_decimal_places(m_numberFormat, uint32_t(result.value));
    }
    m_dirty = true;
    return result;
}

std::optional<std::string> CellNumberFormat::getCategoryString() const {
    std::lock_guard<GridwellFile> hold(*m_file);
    const ResultCode code = readNumberFormatText();
    // A mixed selection returns before the category is read, so m_category keeps the choice made
    // on the page.
    if (code == kGridwellMixedAttribute)
        return Localized("Multiple");
    if (code != kResultOk)
        return std::nullopt;
    // Although const, this brings the mutable m_category in line with the engine, and with it the
    // sections and rows the page reports. If the read fails or the value is out of range, the last
    // known category supplies the name.
    uint32_t category = 0;
    if (gdw_number_format_get_category(m_numberFormat, &category) == kResultOk &&
        category <= GDW_NF_TEXT)
        m_category = int(category);
    return getCategoryStringFromIndex(m_category);
}

std::optional<std::string> CellNumberFormat::getCategoryStringFromIndex(int index) {
    if (index < 0 || index > 8)
        return std::nullopt;
    return Localized(kCategoryNames[index]);
}

std::vector<std::string> CellNumberFormat::arrayOfCategoryNames() const {
    std::vector<std::string> names;
    // Nine names from Custom on after a mixed start, otherwise eight from General on. The index
    // stays within 0 to 8, so the optional dereferenced here has a value.
    for (int i = m_originalCustom ? 0 : 1; i <= 8; ++i)
        names.push_back(*getCategoryStringFromIndex(i));
    return names;
}

std::optional<std::string> CellNumberFormat::getCurrencyString() const {
    uint32_t row = 0;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        if (gdw_number_format_get_currency(m_numberFormat, &row) != kResultOk)
            return std::nullopt;
    }
    return getCurrencyStringFromIndex(row);
}

std::optional<std::string> CellNumberFormat::getCurrencyStringFromIndex(uint32_t index) const {
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    // ReadText runs this twice, and the lock above covers both calls, so the length and the text
    // agree.
    return ReadText([&](uint16_t* buffer, uint16_t* length) {
        return gdw_file_get_currency_description(engine, index, buffer, length);
    });
}

std::vector<std::string> CellNumberFormat::arrayOfCurrencyNames() const {
    std::vector<std::string> names;
    std::lock_guard<GridwellFile> hold(*m_file);
    uint32_t count = 0;
    if (gdw_file_get_currency_default_list_count(m_file->file(), &count) != kResultOk)
        return names;
    // A description that cannot be read becomes an empty entry and is not skipped: the position in
    // this list is the number pickListForRow marks and selectedRow gives to the engine.
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(getCurrencyStringFromIndex(i).value_or(std::string()));
    return names;
}

std::optional<std::string> CellNumberFormat::getDateString() const {
    // A type is known by its text, the fixed sample value shown in the current format, so two
    // formats that print it alike count as the same type.
    return getFormatSampleString(kDateSampleValue, m_numberFormat);
}

std::optional<std::string> CellNumberFormat::getTimeString() const {
    return getFormatSampleString(kTimeSampleValue, m_numberFormat);
}

std::vector<std::string> CellNumberFormat::typeList(uint32_t category, const char* value,
                                                    const std::optional<std::string>& current) const {
    // The defaults keep their places and an added text goes to the end, so row numbers still match
    // the engine's indexes.
    std::vector<std::string> list = arrayForCategory(category, value);
    // The current type is always offered, so that it can be marked.
    if (current && std::find(list.begin(), list.end(), *current) == list.end())
        list.push_back(*current);
    return list;
}

std::vector<std::string> CellNumberFormat::arrayOfDateFormats() const {
    return typeList(GDW_NF_DATE, kDateSampleValue, getDateString());
}

std::vector<std::string> CellNumberFormat::arrayOfTimeFormats() const {
    return typeList(GDW_NF_TIME, kTimeSampleValue, getTimeString());
}

int CellNumberFormat::indexOf(const std::vector<std::string>& list,
                              const std::optional<std::string>& text) {
    if (!text)
        return -1;
    // Where two entries read the same, the first one is found.
    const auto it = std::find(list.begin(), list.end(), *text);
    return it == list.end() ? -1 : int(it - list.begin());
}

int CellNumberFormat::getDateFormatIndex() const {
    return indexOf(arrayOfDateFormats(), getDateString());
}

int CellNumberFormat::getTimeFormatIndex() const {
    return indexOf(arrayOfTimeFormats(), getTimeString());
}

std::vector<std::string> CellNumberFormat::arrayForCategory(uint32_t category,
                                                            const std::string& value) const {
    std::vector<std::string> list;
    std::lock_guard<GridwellFile> hold(*m_file);
    uint32_t count = 0;
    if (gdw_file_get_number_format_default_list_count(m_file->file(), category, &count) !=
        kResultOk)
        return list;
    for (uint32_t i = 0; i < count; ++i) {
        gdw_number_format* format = nullptr;
        // Ends the list at the first failure; skipping the entry would shift the later ones, and
        // row i would no longer stand for default i in selectedRow.
        if (gdw_file_number_format_create_from_default(m_file->file(), category, i, &format) !=
            kResultOk)
            break;
        // Each object exists only to print its sample and is released in the same pass.
        list.push_back(getFormatSampleString(value, format).value_or(std::string()));
        (void)gdw_number_format_release(&format);
    }
    return list;
}

std::optional<std::string> CellNumberFormat::getFormatSampleString(
    const std::string& value, const gdw_number_format* format) const {
    // Lives until both calls of the lambda are done, since the lambda passes a pointer into it.
    const std::u16string units = GridwellDialogUtf16(value);
    // The engine reads the value for as many UTF-16 units as it is told: the count is in units.
    const uint32_t count = uint32_t(units.size());
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    // Samples go through the call table, so a table given to the constructor decides this result;
    // the other engine calls of the class are made directly.
    const GridwellDialogCalls* calls = m_calls;
    return ReadText([&](uint16_t* buffer, uint16_t* length) {
        return calls->generateSample(engine, format,
                                     reinterpret_cast<const uint16_t*>(units.c_str()), count,
                                     buffer, length, nullptr);
    });
}

std::optional<std::string> CellNumberFormat::getSampleString() const {
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    // Filled by the preview call and dropped here; getSampleColor is the method that returns it.
    uint8_t colour[3] = {0, 0, 0};
    return ReadText([&](uint16_t* buffer, uint16_t* length) {
        return gdw_file_generate_active_cell_number_format_preview(engine, m_numberFormat,
                                                                   buffer, length, colour);
    });
}

std::optional<AttributeColor> CellNumberFormat::getSampleColor() const {
    std::lock_guard<GridwellFile> hold(*m_file);
    uint8_t colour[3] = {0, 0, 0};
    // With a null buffer this is the length query ReadText starts with, made here for the colour
    // alone. A failed call gives none, not the black the array starts with.
    uint16_t length = 0;
    if (gdw_file_generate_active_cell_number_format_preview(m_file->file(), m_numberFormat,
                                                            nullptr, &length,
                                                            colour) != kResultOk)
        return std::nullopt;
    return AttributeColor{colour[0], colour[1], colour[2]};
}
