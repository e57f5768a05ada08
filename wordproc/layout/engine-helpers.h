// Free functions that the facade, the view, the pagination and the canvas manager share: the
// mapping between views and stories, range clipping, the visible word and paragraph around a
// position, and fraction scaling.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/domain-type.h"

class IDataProvider;

/// Bit v of the mask for the views 0 to 4; false for any other view.
bool IsViewSpecified(int32_t viewMask, pgw_view_mode view);

/// The inclusive span of characters of [start, end): start and end - 1. An empty range at s
/// gives s and s, or s - 1 and s - 1 when `backward` (s above 0). Null outputs are skipped.
void GetAdjustedRange(uint32_t start, uint32_t end, bool backward, uint32_t* first, uint32_t* last);
/// Raises *start to `low` and lowers *end to `high`; a bound of kNoBound or a null pointer
/// leaves its side alone.
void RestrictVisibleBounds(uint32_t low, uint32_t high, uint32_t* start, uint32_t* end);

/// part / whole of scale in 32-bit arithmetic without overflow: 0 when whole or scale is 0 or
/// part exceeds whole; large fractions are first taken in 1024ths.
uint32_t ConvertFraction(uint32_t part, uint32_t whole, uint32_t scale);

/// The text box range around `cp` of a text box story; a position at its end gives
/// [end, end + 1). The provider's failure is returned.
OSTX_NODISCARD ResultCode GetAdjustedTextboxRange(IDataProvider* provider, DomainType domain,
                                                  uint32_t cp, uint32_t* start, uint32_t* end);
/// The visible word around `cp`, cut to its block at the table depth (and, in the text box
/// story, to its text box). The outputs are 0 on entry; the first failing query is returned.
OSTX_NODISCARD ResultCode GetRestrictedVisibleWordBounds(IDataProvider* provider, DomainType domain,
                                                         uint32_t depth, uint32_t cp,
                                                         bool takeTrailingSpaces, uint32_t* start,
                                                         uint32_t* end);
/// The visible paragraph around `cp`, cut to its block and then to its text box (text box
/// story) or its story. When the block or paragraph query fails, the story's range is read
/// instead and that query's result returned; callers use the outputs only on success.
OSTX_NODISCARD ResultCode GetRestrictedVisibleParagraphBounds(IDataProvider* provider,
                                                              DomainType domain, uint32_t depth,
                                                              uint32_t cp, uint32_t* start,
                                                              uint32_t* end);

/// The bound of a range that leaves its side unlimited.
constexpr uint32_t kNoBound = 0x7FFE7FFE;
