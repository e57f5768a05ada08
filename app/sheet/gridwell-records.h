// The spreadsheet screen's suspension records: one per document, a group in the settings named
// after the document's scratch folder, holding the six keys below plus the folder and the date
// (DocumentRecords' common part; the active sheet rides in its top-left slot). The signature is
// 8 bytes, uniqueID then checksum, each little-endian; the scroll position is a point string
// "{x, y}"; the selection an array of four integers (first row, first column, second row,
// second column). Values read back are checked before use: a record whose common part does not
// parse is not used, and a scroll position or selection that does not parse is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/screen-records.h"
#include "sheet/engine/gdw-file.h"

inline constexpr char kSheetSuspendedFileSignature[] = "Gridwell Suspended File Signature";
inline constexpr char kSheetSuspendedFilePath[] = "Gridwell Suspended File Path";
inline constexpr char kSheetSuspendedFileFlags[] = "Gridwell Suspended File Flags";
inline constexpr char kSheetSuspendedActiveSheet[] = "Gridwell Suspended Active Sheet";
inline constexpr char kSheetSuspendedScrollPosition[] = "Gridwell Suspended Scroll Position";
inline constexpr char kSheetSuspendedSelection[] = "Gridwell Suspended Selection";

inline constexpr DocumentRecordKeys kSheetRecordKeys{
    "kOSTXSuspendedSheet.",   "gdw_",
    kSheetSuspendedFilePath,  kSheetSuspendedFileSignature,
    kSheetSuspendedFileFlags, kSheetSuspendedActiveSheet};

/// A point of the grid's content offset, in view points.
struct GridwellPoint {
    double x = 0;
    double y = 0;
    bool operator==(const GridwellPoint&) const = default;
};

/// "{x, y}", numbers in their shortest form.
std::string GridwellPointToString(GridwellPoint point);
/// Parses "{x, y}" (spaces allowed around the numbers; finite numbers only); none otherwise.
std::optional<GridwellPoint> GridwellPointFromString(std::string_view text);

/// The signature as the record keeps it, and back.
std::array<uint8_t, 8> GridwellSignatureToBytes(const gdw_file_signature& signature);
gdw_file_signature GridwellSignatureFromBytes(const std::array<uint8_t, 8>& bytes);

struct GridwellRecord {
    /// Path, signature, flags, active sheet (topLeftCharacter), folder, date.
    DocumentRecord base;
    std::optional<GridwellPoint> scrollPosition;
    /// First row, first column, second row, second column; each 0 .. 2^31 - 1.
    std::optional<std::array<int32_t, 4>> selection;
    int64_t activeSheet() const { return base.topLeftCharacter; }
};

/// The spreadsheet screen's own keys of a record: Read drops a scroll position or selection
/// that does not parse and refuses an active sheet beyond the engine's int.
struct GridwellRecordTraits {
    static constexpr const DocumentRecordKeys& kKeys = kSheetRecordKeys;
    static void Write(const GridwellRecord& record, PropertyValue::Dict& group);
    static bool Read(const PropertyValue& group, GridwellRecord& record);
};

class GridwellRecords : public ScreenRecords<GridwellRecord, GridwellRecordTraits> {
public:
    using ScreenRecords::ScreenRecords;
};
