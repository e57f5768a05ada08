// Between the resolved property records and what views see: PAP and CHP to the format records
// (also merged over a selection), the paragraph and end-of-cell marks, and the tracked-change
// record the model reports.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vstring.h"

struct wdSmallPAP;
struct wdSmallCHP;
class DParaFormat;
class DCharFormat;
class IStyleInfoProvider;

/// One tracked change as the model reports it.
struct Revision {
    int32_t authorIndex = -1;
    VString author;
    uint32_t start = 0;
    uint32_t length = 0;
    /// 1 or 2, from the plex that holds the revision.
    uint32_t kind = 0;
    uint8_t minute = 0, hour = 0, day = 0, month = 0;
    /// Full year.
    uint16_t year = 0;
};

/// Without `merge`: clears the record and fills it from the PAP. With `merge`: marks
/// indeterminate each attribute in which the PAP differs from the record. Sets no changed bits.
void ConvertPapToParaFormat(const wdSmallPAP* pap, DParaFormat* format, bool merge,
                            IStyleInfoProvider* styles);
/// The same for a CHP. With `merge`, a differing on/off attribute is also set to 0.
void ConvertChpToCharFormat(const wdSmallCHP* chp, DCharFormat* format, bool merge,
                            IStyleInfoProvider* styles);

/// The paragraph mark (one character 13), narrow or UTF-16LE. A null string is ignored.
OSTX_NODISCARD ResultCode GetEop(VString* text, bool wide);
/// The end-of-cell mark (one character 7) for depth 1; the paragraph mark otherwise.
OSTX_NODISCARD ResultCode GetEoc(VString* text, unsigned depth, bool wide);
/// True when the string is exactly the paragraph mark.
bool IsEop(const VString* text);

/// kErrBadArgument for a null target.
OSTX_NODISCARD ResultCode CopyRevision(const Revision& from, Revision* to);
OSTX_NODISCARD ResultCode ClearRevision(Revision* revision);
