/*
 * Turns the presentation screen's own part of a suspension record into settings values and back.
 * Values read back go through strict number checks first. A bad slide index or view refuses the
 * whole record, while a bad selection costs only the selection.
 */
#include "app/slides/stagewell-records.h"

#include <charconv>

#include "appbase/property-value.h"

namespace stagewell_records {

// A plain decimal 0 .. 2^32 - 1: digits only, no sign.
std::optional<uint32_t> ParseNumber(std::string_view text) {
    text = screen_records::TrimSpaces(text);
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit value; 9999999999 gets
    // past this test and falls to the range check below.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "12a" would give 12 without the test
    // that it reached the end.
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Slide index and view: non-negative and below 2^31, so that they fit the engine's int.
std::optional<int64_t> SmallCount(const PropertyValue& value) {
    if (value.GetKind() != PropertyValue::Kind::kInt)
        return std::nullopt;
    const int64_t n = value.AsInt();
    if (n < 0 || n > 0x7FFFFFFF)
        return std::nullopt;
    return n;
}

} // namespace stagewell_records

std::string StagewellRangeToString(StagewellRange range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

std::optional<StagewellRange> StagewellRangeFromString(std::string_view text) {
    const auto parts = screen_records::SplitBracedPair(text);
    if (!parts)
        return std::nullopt;
    const std::optional<uint32_t> location = stagewell_records::ParseNumber(parts->first);
    const std::optional<uint32_t> length = stagewell_records::ParseNumber(parts->second);
    // Summed in 64 bits, because in 32 bits {4294967295, 1} would wrap to 0 and pass.
    if (!location || !length || uint64_t{*location} + *length > 0xFFFFFFFFull)
        return std::nullopt;
    return StagewellRange{*location, *length};
}

void StagewellRecordTraits::Write(const StagewellRecord& record, PropertyValue::Dict& dict) {
    dict[kSlideshowSuspendedFileCurrentSlideIndex] = record.currentSlideIndex;
    dict[kSlideshowSuspendedFileCurrentView] = record.currentView;
    // The dictionary may still hold a selection from an earlier write, so a record without one
    // removes the key.
    if (record.outlineSelection)
        dict[kSlideshowSuspendedFileOutlineSelection] =
            StagewellRangeToString(*record.outlineSelection);
    else
        dict.erase(kSlideshowSuspendedFileOutlineSelection);
}

bool StagewellRecordTraits::Read(const PropertyValue& value, StagewellRecord& record) {
    // Absent keys read as 0, as the store answers for a missing integer.
    const PropertyValue& slide = value.Find(kSlideshowSuspendedFileCurrentSlideIndex);
    const PropertyValue& view = value.Find(kSlideshowSuspendedFileCurrentView);
    // A missing key leaves the field as the caller passed it, 0 in a fresh record. The slide index
    // is stored before the view is checked, so a record refused for its view is already partly
    // changed.
    if (!slide.IsNull()) {
        const std::optional<int64_t> n = stagewell_records::SmallCount(slide);
        if (!n)
            return false;
        record.currentSlideIndex = *n;
    }
    if (!view.IsNull()) {
        const std::optional<int64_t> n = stagewell_records::SmallCount(view);
        if (!n)
            return false;
        record.currentView = *n;
    }
    const PropertyValue& selection = value.Find(kSlideshowSuspendedFileOutlineSelection);
    // Text that does not parse clears the selection; a value of another kind leaves it untouched.
    if (selection.IsString())
        record.outlineSelection = StagewellRangeFromString(selection.AsString());
    return true;
}
