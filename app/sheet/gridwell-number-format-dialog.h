// The number page of the cell formatting dialog, free of the toolkit: a category and, by
// category, the decimal places, thousands separator, negatives in parentheses or red, the
// currency or a date or time type, with a sample of the active cell in the format's colour. It
// edits the dialog's number-format object through the engine's setters under the file lock and
// reads the dialog's snapshot only to learn whether the selection shares one number format.
#pragma once

#include "app/ui/table-source.h"
#include "app/views/text-attributes-pick.h"
#include "sheet/engine/gdw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GridwellFile;
struct GridwellDialogCalls;

class CellNumberFormat {
public:
    static constexpr int kCategoryListTag = 1000;
    static constexpr int kCurrencyListTag = 1001;
    static constexpr int kDateListTag = 1002;
    static constexpr int kTimeListTag = 1004;
    static constexpr int kMaxDecimalPlaces = 30;
    /// The value texts the date and time type lists show formatted.
    static constexpr char kDateSampleValue[] = "36964";
    static constexpr char kTimeSampleValue[] = "13:30";

    /// What a row of the page holds.
    enum class Row {
        kCategory,
        kSample,
        kDecimalPlaces,
        kThousands,
        kParenNegative,
        kRedNegative,
        kSymbol,
        kType,
        kNone,
    };

    /// `cellFormat` and `numberFormat` are the container's (not null); `calls` null: the
    /// engine's own.
    CellNumberFormat(std::shared_ptr<GridwellFile> file, gdw_cell_format* cellFormat,
                     gdw_number_format* numberFormat, const GridwellDialogCalls* calls = nullptr);

    /// Told with the new object when a date or time type replaces the current one (the old one
    /// is freed already).
    std::function<void(gdw_number_format*)> setNumberFormat;

    bool numberFormatDirty() const { return m_dirty; }
    bool originalNumberFormatIsCustom() const { return m_originalCustom; }
    int currentCategory() const { return m_category; }
    gdw_number_format* numberFormat() const { return m_numberFormat; }

    // The page as a table.
    int sectionCount() const;
    int rowCount(int section) const;
    Row rowKind(const TableIndex& index) const;
    /// The row's label ("Category", "Decimal Places", ...), localized.
    std::string rowLabel(const TableIndex& index) const;
    /// Section 1's header "Sample"; none for the others.
    std::string sectionTitle(int section) const;
    /// The value the row shows: the category, symbol or type text, the decimal places, the
    /// sample; empty for switch rows.
    std::string rowValue(const TableIndex& index) const;
    /// A switch row's state from the engine (off when the read fails).
    bool switchValue(Row row) const;

    /// The list a tap on the row opens; none for the other rows.
    std::optional<AttributePickList> pickListForRow(const TableIndex& index);
    /// A list's choice (tags 1000, 1001, 1002, 1004).
    void selectedRow(int tag, int row);
    /// A switch flipped.
    void switchFlipped(Row row, bool on);
    /// Return in the decimal-places field: the value used (0 to 30) and whether the "Warning"
    /// alert is due for a value outside that range.
    struct DecimalPlaces {
        int value = 0;
        bool warned = false;
    };
    DecimalPlaces decimalPlacesEntered(const std::string& text);

    // Texts; none where the engine cannot answer.
    std::optional<std::string> getCategoryString() const;
    static std::optional<std::string> getCategoryStringFromIndex(int index);
    std::vector<std::string> arrayOfCategoryNames() const;
    std::optional<std::string> getCurrencyString() const;
    std::optional<std::string> getCurrencyStringFromIndex(uint32_t index) const;
    std::vector<std::string> arrayOfCurrencyNames() const;
    std::optional<std::string> getDateString() const;
    std::optional<std::string> getTimeString() const;
    std::vector<std::string> arrayOfDateFormats() const;
    std::vector<std::string> arrayOfTimeFormats() const;
    int getDateFormatIndex() const;
    int getTimeFormatIndex() const;
    std::vector<std::string> arrayForCategory(uint32_t category, const std::string& value) const;
    std::optional<std::string> getFormatSampleString(const std::string& value,
                                                     const gdw_number_format* format) const;
    std::optional<std::string> getSampleString() const;
    std::optional<AttributeColor> getSampleColor() const;
    uint32_t decimalPlaces() const;

    /// The alert for decimal places outside 0 to 30.
    static constexpr char kDecimalWarningTitle[] = "Warning";
    static constexpr char kDecimalWarningMessage[] = "Please enter a value between 0 and 30";

private:
    /// Reads attribute 10 of the snapshot: the engine's result.
    ResultCode readNumberFormatText() const;
    std::vector<std::string> typeList(uint32_t category, const char* value,
                                      const std::optional<std::string>& current) const;
    static int indexOf(const std::vector<std::string>& list,
                       const std::optional<std::string>& text);

    std::shared_ptr<GridwellFile> m_file;
    gdw_cell_format* m_cellFormat;
    gdw_number_format* m_numberFormat;
    const GridwellDialogCalls* m_calls;
    mutable int m_category = 0;
    bool m_originalCustom = false;
    bool m_dirty = false;
};
