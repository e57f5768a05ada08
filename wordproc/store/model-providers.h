// What the data objects ask of the document model that owns them. The model implements these
// (mostly as adapters forwarding to itself) and hands them to the objects that need them.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "wordproc/store/domain-type.h"

class VString;
class DStream;
class DParaFormat;
class DCharFormat;

/// Sprm interpretation's view of the model.
class ISprmInfoProvider {
public:
    virtual ~ISprmInfoProvider() = default;
    /// The document's Data stream, created when it has none; null when it cannot be made.
    virtual DStream* CreateDataStream() = 0;
    /// The document's Data stream, or null.
    virtual DStream* GetDataStream() = 0;
    /// The list manager's number of list format overrides.
    virtual unsigned GetMaxILfo() = 0;
    /// The number of styles of the style sheet.
    virtual unsigned GetMaxStyleIndex() = 0;
    /// Looks the name up in the font table: 0 with its index, else the table's failure.
    OSTX_NODISCARD virtual ResultCode FindFont(VString* name, unsigned* index) = 0;
    virtual unsigned GetIstdFromStyleIndex(unsigned index) = 0;
};

class IStyleInfoProvider {
public:
    virtual ~IStyleInfoProvider() = default;
    /// True with the style's index when `istd` names a style of the style sheet.
    virtual bool GetStyleIndexFromIstd(unsigned istd, unsigned* index) = 0;
    virtual unsigned GetIstdFromStyleIndex(unsigned index) = 0;
};

/// Converts between list-level grpprls and format records. Grpprl errors are handed up.
class IListInfoProvider {
public:
    virtual ~IListInfoProvider() = default;
    /// From the model's default paragraph properties, with `grpprl` applied when given.
    OSTX_NODISCARD virtual ResultCode CreateParaFormat(char* grpprl, uint16_t length,
                                                       DParaFormat* format) = 0;
    /// From the model's default character properties (the style sheet's default fonts), with
    /// `grpprl` applied when given; also sets the font name from the font table.
    OSTX_NODISCARD virtual ResultCode CreateCharFormat(char* grpprl, uint16_t length,
                                                       DCharFormat* format) = 0;
    /// Writes the grpprl giving `format` into `buffer` (255 bytes) and its length.
    OSTX_NODISCARD virtual ResultCode CreateChpx(DCharFormat* format, char* buffer,
                                                 uint16_t* length) = 0;
    /// Writes the grpprl giving `format` into `buffer` (488 bytes) and its length.
    OSTX_NODISCARD virtual ResultCode CreatePapx(DParaFormat* format, char* buffer,
                                                 uint16_t* length) = 0;
};

/// Answers the text-box story range holding a CP, for the bookmark manager.
class ITextBoxBoundsHelper {
public:
    virtual ~ITextBoxBoundsHelper() = default;
    /// Either out pointer may be null.
    OSTX_NODISCARD virtual ResultCode GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                              unsigned* start, unsigned* end) = 0;
};

/// Positions and lengths of the engine's own plexes that no FIB pair of the file holds:
/// type 0 stands for structure 96 (tracked insertions), type 1 for 97 (tracked deletions).
class INonWordFibInfoProvider {
public:
    enum NonWordPlexTypes : uint32_t { kTrackedInsertions = 0, kTrackedDeletions = 1 };

    virtual ~INonWordFibInfoProvider() = default;
    virtual unsigned GetDataPos(NonWordPlexTypes type) = 0;
    virtual unsigned GetDataLength(NonWordPlexTypes type) = 0;
    virtual void SetDataPos(NonWordPlexTypes type, unsigned value) = 0;
    virtual void SetDataLength(NonWordPlexTypes type, unsigned value) = 0;
};
