// Free functions that the facade, the view, the pagination and the canvas manager share: the
// mapping between views and stories, range clipping, the visible word and paragraph around a
// position, and fraction scaling.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/domain-type.h"

/// The view showing a story: 0->0, 1->1, 3->2, 4->3, 5->4; stories without a view -> 5.
pgw_view_mode MapDomainToViewMode(DomainType domain);
/// The story a view shows: 0->0, 1->1, 2->3, 3->4, 4->5; any other value -> 7 (no story).
DomainType MapViewModeToDomain(pgw_view_mode view);
/// Bit v of the mask for the views 0 to 4; false for any other view.
bool IsViewSpecified(int32_t viewMask, pgw_view_mode view);

/// The inclusive span of characters of [start, end): start and end - 1. An empty range at s
/// gives s and s, or s - 1 and s - 1 when `backward` (s above 0). Null outputs are skipped.
void GetAdjustedRange(uint32_t start, uint32_t end, bool backward, uint32_t* first,
                      uint32_t* last);
/// Raises *start to `low` and lowers *end to `high`; a bound of kNoBound or a null pointer
/// leaves its side alone.
void RestrictVisibleBounds(uint32_t low, uint32_t high, uint32_t* start, uint32_t* end);

/// part / whole of scale in 32-bit arithmetic without overflow: 0 when whole or scale is 0 or
/// part exceeds whole; large fractions are first taken in 1024ths.
uint32_t ConvertFraction(uint32_t part, uint32_t whole, uint32_t scale);

/// The bound of a range that leaves its side unlimited.
constexpr uint32_t kNoBound = 0x7FFE7FFE;
