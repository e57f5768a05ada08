// The records of the engine's find interface that the models fill: view modes, find and
// procedure flags, statuses, the result of one find, and the search and replacement texts.
#pragma once

#include <cstdint>

#include "core/vstring.h"

namespace Brommel_Ostrane_Stagewell {

enum sgw_view_mode : int32_t {
    kSgwViewSlide = 0,
    kSgwViewOutline = 1,
    kSgwViewNotes = 2,
};

enum sgw_find_replace_flags : uint32_t {
    kSgwFindMatchCase = 0x01,
    kSgwFindWholeWord = 0x02,
};

/// Limits of a search, given when it starts.
enum sgw_find_procedure_flags : uint32_t {
    kSgwFindSkipType3 = 0x01,
    /// Text boxes are neither added as blocks nor searched (blocks of type 4).
    kSgwFindSkipTextBoxes = 0x02,
    /// Notes blocks (type 2) and the slide's note.
    kSgwFindSkipNotes = 0x04,
    /// The first pass ends at the start of the slide after the starting slide.
    kSgwFindStopAtSlideEnd = 0x08,
    /// The first pass ends at the end of the selection when that is a range.
    kSgwFindStopAtSelectionEnd = 0x10,
    /// At the end of the document stop and report; go on from the start on the next call.
    kSgwFindAskAtDocumentEnd = 0x20,
};

enum sgw_find_status : int32_t {
    kSgwFindFound = 0,
    kSgwFindEndOfSlide = 1,
    kSgwFindEndOfSelection = 2,
    kSgwFindEndOfDocument = 3,
    kSgwFindNotFound = 4,
    kSgwFindFinished = 5,
};

/// Kinds of a match: in slide text, in the outline, in notes, none.
enum sgw_find_kind : int32_t {
    kSgwFindInSlide = 0,
    kSgwFindInOutline = 1,
    kSgwFindInNotes = 2,
    kSgwFindNone = 3,
};

/// One match as the screen sees it: start and end in the flattened text of the view (not
/// written for a match in slide text), and the slide.
struct sgw_find_result {
    int32_t kind;
    uint32_t start;
    uint32_t end;
    uint32_t slide;
};

struct SgwFindReplaceParams {
    VString find;
    VString replace;
    uint32_t flags = 0;
};

} // namespace Brommel_Ostrane_Stagewell
