/*
 * Turns points, file signatures and the spreadsheet's own record fields into their stored form and
 * back. Numbers go through to_chars and from_chars, so their text does not depend on the locale,
 * and signatures are split by shifts, so their bytes do not depend on the machine's byte order.
 * Write and Read use the point functions for the scroll position and keep the selection as an
 * array of integers.
 */
#include "app/sheet/gridwell-records.h"

#include <charconv>
#include <cmath>

#include "appbase/property-value.h"

namespace gridwell_records {

std::optional<double> ParseReal(std::string_view text) {
    text = screen_records::TrimSpaces(text);
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12a" is refused although from_chars reads 12 from it.
    // The isfinite test is needed because from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string RealText(double value) {
    char text[64];
    // Gives the shortest text that reads back as the same double, which fits in 64 characters with
    // room to spare.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

void PutLittleEndian(uint32_t value, uint8_t* out) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian(const uint8_t* in) {
    uint32_t value = 0;
    // Widened before the shift, because a uint8_t would become a signed int, too small for a byte
    // of 0x80 or more shifted by 24.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t{in[i]} << (8 * i);
    return value;
}

} // namespace gridwell_records

std::string GridwellPointToString(GridwellPoint point) {
    using gridwell_records::RealText;
    return "{" + RealText(point.x) + ", " + RealText(point.y) + "}";
}

std::optional<GridwellPoint> GridwellPointFromString(std::string_view text) {
    const auto parts = screen_records::SplitBracedPair(text);
    if (!parts)
        return std::nullopt;
    const std::optional<double> x = gridwell_records::ParseReal(parts->first);
    const std::optional<double> y = gridwell_records::ParseReal(parts->second);
    if (!x || !y)
        return std::nullopt;
    return GridwellPoint{*x, *y};
}

std::array<uint8_t, 8> GridwellSignatureToBytes(const gdw_file_signature& signature) {
    std::array<uint8_t, 8> bytes{};
    gridwell_records::PutLittleEndian(signature.uniqueID, bytes.data());
    gridwell_records::PutLittleEndian(signature.checksum, bytes.data() + 4);
    return bytes;
}

gdw_file_signature GridwellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    gdw_file_signature signature{};
    signature.uniqueID = gridwell_records::GetLittleEndian(bytes.data());
    signature.checksum = gridwell_records::GetLittleEndian(bytes.data() + 4);
    return signature;
}

// Absent fields are erased, not skipped, so a value from an earlier write to the same dict does
// not survive.
void GridwellRecordTraits::Write(const GridwellRecord& record, PropertyValue::Dict& dict) {
    if (record.scrollPosition)
        dict[kSheetSuspendedScrollPosition] = GridwellPointToString(*record.scrollPosition);
    else
        dict.erase(kSheetSuspendedScrollPosition);
    if (record.selection) {
        PropertyValue::Array numbers;
        for (const int32_t n : *record.selection)
            numbers.emplace_back(int64_t{n});
        dict[kSheetSuspendedSelection] = PropertyValue(std::move(numbers));
    } else {
        dict.erase(kSheetSuspendedSelection);
    }
}

bool GridwellRecordTraits::Read(const PropertyValue& value, GridwellRecord& record) {
    // The common part must be filled in before this runs. This is the only check here that refuses
    // the whole record.
    if (record.base.topLeftCharacter > 0x7FFFFFFF)
        return false;
    const PropertyValue& scroll = value.Find(kSheetSuspendedScrollPosition);
    if (scroll.IsString())
        record.scrollPosition = GridwellPointFromString(scroll.AsString());
    const PropertyValue& selection = value.Find(kSheetSuspendedSelection);
    if (selection.IsArray() && selection.AsArray().size() == 4) {
        std::array<int32_t, 4> numbers{};
        bool usable = true;
        for (size_t i = 0; i < 4 && usable; ++i) {
            const PropertyValue& n = selection.AsArray()[i];
            usable = n.GetKind() == PropertyValue::Kind::kInt && n.AsInt() >= 0 &&
                     n.AsInt() <= 0x7FFFFFFF;
            if (usable)
                numbers[i] = static_cast<int32_t>(n.AsInt());
        }
        // All four numbers or none: a single bad one leaves the record's selection untouched.
        if (usable)
            record.selection = numbers;
    }
    return true;
}
