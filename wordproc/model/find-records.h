// Records that the search services hand to the engine's flat interface: the views (one per
// story) and one found range. The model fills them, so they live here; pgw.h takes them over.
#pragma once

#include <cstdint>

#include "wordproc/store/domain-type.h"

/// The views of a document, each showing one story.
enum pgw_view_mode : int32_t {
    kPgwViewMain = 0,
    kPgwViewFootnotes = 1,
    kPgwViewComments = 2,
    kPgwViewEndnotes = 3,
    kPgwViewTextBoxes = 4,
    kPgwViewNone = 5,
};

/// One hit of a multi-find, or the word a spell-check step found: CPs of the view's story,
/// the end exclusive.
struct pgw_find_result {
    pgw_view_mode view;
    uint32_t start;
    uint32_t end;
};

/// The view showing a story: 0->0, 1->1, 3->2, 4->3, 5->4; stories without a view -> 5.
pgw_view_mode MapDomainToViewMode(DomainType domain);
/// The story a view shows: 0->0, 1->1, 2->3, 3->4, 4->5; any other value -> 7 (no story).
DomainType MapViewModeToDomain(pgw_view_mode view);
