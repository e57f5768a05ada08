// The presentation screen's suspension records: one per document, a group in the settings named
// after the document's scratch folder, holding the seven keys below plus the folder and the
// date (DocumentRecords' common part). The signature is 8 bytes, uniqueID then checksum, each
// little-endian; the outline selection is "{location, length}" and is absent when the engine
// had no valid selection. Values read back are checked before use: a record that does not parse
// is not used, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/screen-records.h"

inline constexpr char kSlideshowSuspendedFileSignature[] = "Stagewell Suspended File Signature";
inline constexpr char kSlideshowSuspendedFilePath[] = "Stagewell Suspended File Path";
inline constexpr char kSlideshowSuspendedFileFlags[] = "Stagewell Suspended File Flags";
inline constexpr char kSlideshowSuspendedFileCurrentSlideIndex[] =
    "Stagewell Suspended File Current Slide Index";
inline constexpr char kSlideshowSuspendedFileCurrentView[] =
    "Stagewell Suspended File Current View";
inline constexpr char kSlideshowSuspendedFileOutlineViewPosition[] =
    "Stagewell Suspended File Outline View Position";
inline constexpr char kSlideshowSuspendedFileOutlineSelection[] =
    "Stagewell Suspended File Outline Selection";

inline constexpr DocumentRecordKeys kSlideshowRecordKeys{
    "kOSTXSuspendedSlides.",      "sgw_temp-",
    kSlideshowSuspendedFilePath,  kSlideshowSuspendedFileSignature,
    kSlideshowSuspendedFileFlags, kSlideshowSuspendedFileOutlineViewPosition};

/// A selection range as the record keeps it.
struct StagewellRange {
    uint32_t location = 0;
    uint32_t length = 0;
    bool operator==(const StagewellRange&) const = default;
};

/// "{location, length}".
std::string StagewellRangeToString(StagewellRange range);
/// Parses "{location, length}" (spaces allowed around the numbers; each 0 to 2^32 - 1, their
/// sum too); none for anything else.
std::optional<StagewellRange> StagewellRangeFromString(std::string_view text);

struct StagewellRecord {
    /// Path, signature, flags, outline position (topLeftCharacter), folder, date.
    DocumentRecord base;
    int64_t currentSlideIndex = 0;
    /// 1 when the outline was shown, else 0.
    int64_t currentView = 0;
    std::optional<StagewellRange> outlineSelection;
};

/// The presentation screen's own keys of a record: a slide index or view that is not a
/// non-negative integer below 2^31 makes the record unusable (absent ones read as 0, as the
/// store answers for a missing integer); a selection that does not parse is dropped.
struct StagewellRecordTraits {
    static constexpr const DocumentRecordKeys& kKeys = kSlideshowRecordKeys;
    static void Write(const StagewellRecord& record, PropertyValue::Dict& group);
    static bool Read(const PropertyValue& group, StagewellRecord& record);
};

class StagewellRecords : public ScreenRecords<StagewellRecord, StagewellRecordTraits> {
public:
    using ScreenRecords::ScreenRecords;
};
