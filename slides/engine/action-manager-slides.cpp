// The action manager's slide commands and find and replace.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/messages.h"
#include "core/vstring.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/model-base.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/action-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace action_manager_slides {

/// The slide-id array of a reorder could not be allocated.
constexpr ResultCode kErrSlideOrderNoMemory = 0x07372901;

} // namespace action_manager_slides

// Runs slide edits and find and replace by passing each call to the model and turning its answer
// into the action manager's error policy. Slide edits send a model failure through HandleError,
// which can tear down the views and the model, while refusals found beforehand return directly and
// leave the document open. The find commands return the model's result unfiltered, so a failed
// search does not close the document. FindNext stores a slide match in m_findResults, and
// GetFoundRegion later reads its rectangles from there; outline and notes matches are announced by
// a broadcast and measured through their view instead.
ResultCode DActionManager::InsertSlideAtIndex(int32_t index) {
    if (!m_model)
        return kErrPptActionNoDocument;
    const ResultCode rc = m_model->InsertSlideAtIndex(index);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::DuplicateSlide() {
    if (!m_model)
        return kErrPptActionNoDocument;
    PptSelection selection{};
    // Without a slide to copy the request is refused; the document and its edits stay.
    if (GetValidSelection(&selection) != kResultOk)
        return kErrPptActionNoDocument;
    // The model call takes no slide argument; the selection checked above only proves that there
    // is something to copy.
    const ResultCode rc = m_model->DuplicateSlide();
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::DeleteSlide() {
    if (!m_model)
        return kErrPptActionNoDocument;
    PptSelection selection{};
    // The reason for a missing selection is replaced by kErrPptActionNoDocument and returned
    // without HandleError, so nothing is torn down.
    if (GetValidSelection(&selection) != kResultOk)
        return kErrPptActionNoDocument;
    const ResultCode rc = m_model->DeleteSlide();
    return rc == kResultOk ? rc : HandleError(rc);
}

// Turns an order given as current slide indexes into the slide ids the model expects. With three
// slides, {2, 0, 1} puts the id of slide 2 first, then those of slides 0 and 1.
ResultCode DActionManager::SetSlideOrder(const uint32_t* order) {
    if (!m_model || !order)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    // The model's count decides how many entries are read, so the caller's array must hold at
    // least that many.
    ResultCode rc = m_model->GetSlideCount(&count, true);
    if (rc != kResultOk)
        return HandleError(rc);
    // Each slide exactly once: anything else would lose or double slides. Refused as it is,
    // nothing changed.
    bool* seen = static_cast<bool*>(std::calloc(count ? count : 1, sizeof(bool)));
    // At least one element is requested because calloc may return null for a zero size, which
    // would look like a lack of memory when there are no slides.
    if (!seen)
        return action_manager_slides::kErrSlideOrderNoMemory;
    bool permutation = true;
    for (uint16_t i = 0; i < count && permutation; ++i) {
        // The range test must come first, since it keeps seen from being indexed past its end.
        // With three slides, {0, 0, 2} fails at the second entry as a repeat and {0, 1, 3} at the
        // third as out of range.
        if (order[i] >= count || seen[order[i]])
            permutation = false;
        else
            seen[order[i]] = true;
    }
    std::free(seen);
    if (!permutation)
        return kErrBadArgument;
    auto* ids = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (count ? count : 1)));
    if (!ids)
        return action_manager_slides::kErrSlideOrderNoMemory;
    // The cast to 16 bits loses nothing because each entry was checked to be below count. The loop
    // stops at the first failure, so a partly filled array never reaches the model.
    for (uint16_t i = 0; i < count && rc == kResultOk; ++i)
        rc = m_model->GetSlideID(uint16_t(order[i]), &ids[i], true);
    if (rc == kResultOk)
        rc = m_model->SetSlideOrder(ids);
    // Freed whether or not the model accepted the order, so the model must not hold on to this
    // array.
    std::free(ids);
    return rc == kResultOk ? rc : HandleError(rc);
}

// ---------------------------------------------------------------------------------------------
// Find and replace

ResultCode DActionManager::InitializeFindReplace(sgw_view_mode mode, int32_t slide,
                                                 uint32_t flags) {
    if (!m_model)
        return kErrNotInitialised;
    return m_model->InitializeFindReplace(mode, slide, flags);
}

ResultCode DActionManager::SetFindReplaceParameters(const VString* find, const VString* replace,
                                                    uint32_t flags) {
    if (!m_model)
        return kErrNotInitialised;
    return m_model->SetFindReplaceParameters(find, replace, flags);
}

ResultCode DActionManager::EndFindReplace() {
    if (!m_model)
        return kErrNotInitialised;
    return m_model->EndFindReplace();
}

ResultCode DActionManager::BroadcastShowSelection() {
    // Having no platform binding or listener manager counts as success: there is nobody to tell,
    // and the find itself has worked.
    DListenerManager* listeners = m_platform ? m_platform->GetListenerManager() : nullptr;
    if (!listeners)
        return kResultOk;
    auto* message = new (std::nothrow) DShowSelectionMessage(kPptShowSelectionAfterFind);
    if (!message)
        return kErrNoMemory;
    const ResultCode rc = listeners->BroadcastMessage(kPptSelectionChannel, message);
    // Gives up this method's reference once the broadcast has returned, whatever its result; the
    // message must not be touched afterwards.
    message->Release();
    return rc;
}

ResultCode DActionManager::FindNext(sgw_find_status* status, sgw_find_result* result) {
    if (!m_model)
        return kErrNotInitialised;
    // The model fills locals, so callers may pass null for either output, and those they do pass
    // get defined values even when the search fails.
    sgw_find_status st = kSgwFindFinished;
    sgw_find_result found{kSgwFindNone, 0, 0, 0};
    ResultCode rc = m_model->FindNext(&st, &found);
    if (rc == kResultOk && found.kind == kSgwFindInSlide) {
        DPresFindResult* match = m_model->GetFindResult();
        if (match && match->IsFound()) {
            // Emptying the list first leaves the new match as its only entry, which is why
            // GetFoundRegion needs to look only at region 0.
            m_findResults.Reset();
            FindResultData data{};
            data.kind = kFindResultSlideText;
            data.slideIndex = match->slide;
            data.textBlock = match->block;
            data.offset = match->offset;
            uint32_t id = 0;
            rc = m_model->GetSlideID(uint16_t(match->slide), &id, true);
            data.slideId = id;
            // The match is added only when its slide id could be read, so the list gets no entry
            // with a made-up id of 0.
            if (rc == kResultOk)
                rc = m_findResults.AddFindResult(data);
            VString* search = m_model->GetSearchString();
            if (rc == kResultOk && search)
                rc = m_findResults.SetSearchString(*search);
        }
    } else if (rc == kResultOk && st == kSgwFindFound &&
               (found.kind == kSgwFindInOutline || found.kind == kSgwFindInNotes)) {
        // Outline and notes matches add nothing to m_findResults; listeners are told to show the
        // selection instead.
        rc = BroadcastShowSelection();
    }
    if (status)
        *status = st;
    if (result)
        *result = found;
    return rc;
}

ResultCode DActionManager::Replace(sgw_find_status* status, sgw_find_result* result) {
    if (!m_model)
        return kErrNotInitialised;
    sgw_find_status st = kSgwFindFinished;
    sgw_find_result found{kSgwFindNone, 0, 0, 0};
    // DoReplace requires this flag, but callers learn the outcome only through the status and the
    // next match.
    bool replaced = false;
    ResultCode rc = m_model->DoReplace(&st, &found, &replaced);
    if (rc == kResultOk && st == kSgwFindFound &&
        (found.kind == kSgwFindInOutline || found.kind == kSgwFindInNotes))
        rc = BroadcastShowSelection();
    if (status)
        *status = st;
    if (result)
        *result = found;
    return rc;
}

ResultCode DActionManager::ReplaceAll(sgw_find_status* status, uint32_t* count) {
    if (!m_model)
        return kErrNotInitialised;
    sgw_find_status st = kSgwFindFinished;
    uint32_t replaced = 0;
    ResultCode rc = m_model->DoReplaceAll(&st, &replaced);
    // Listeners are told only when some text changed. The count is stored below even if this
    // broadcast fails, so a caller can receive an error together with, say, 3 replacements.
    if (rc == kResultOk && replaced > 0)
        rc = BroadcastShowSelection();
    if (count)
        *count = replaced;
    if (status)
        *status = st;
    return rc;
}

// Returns the rectangles of the current match in an array the caller frees. Both outputs are
// cleared before the model is checked, so the early successful returns all mean an empty region.
ResultCode DActionManager::GetFoundRegion(DRect** rects, uint32_t* count) {
    if (!rects || !count)
        return kErrBadArgument;
    *rects = nullptr;
    *count = 0;
    if (!m_model)
        return kErrNotInitialised;
    DPresFindResult* match = m_model->GetFindResult();
    // No current match is a normal answer, reported as success with zero rectangles.
    if (!match || !match->IsFound())
        return kResultOk;
    if (match->kind == kSgwFindInOutline || match->kind == kSgwFindInNotes) {
        const uint32_t mode = match->kind == kSgwFindInNotes ? kSgwViewNotes : kSgwViewOutline;
        DPowerPointFlattener* flattener = mode == kSgwViewNotes
                                              ? m_model->GetNotesViewFlattener()
                                              : m_model->GetOutlineViewFlattener();
        // Without an open view for the match's mode there is no layout to measure, so the region
        // stays empty and the call succeeds.
        if (!flattener || !m_views[mode])
            return kResultOk;
        uint32_t first = 0;
        uint32_t last = 0;
        OSTX_TRY(flattener->MapSlideIdToCharOffset(match->slide, match->block, &first, &last));
        unsigned n = 0;
        OSTX_TRY(m_views[mode]->GetCharOffsetSelectionRegion({first, last}, rects, &n));
        *count = n;
        return kResultOk;
    }
    FindRegion* regions = nullptr;
    int32_t regionCount = 0;
    OSTX_TRY(m_findResults.GetFindResultRegions(&regions, &regionCount));
    if (regionCount < 1 || !regions || regions[0].count == 0)
        return kResultOk;
    // The caller gets its own malloc block, because it frees the result while the rectangles in
    // the list stay in place. The count was checked to be nonzero, so the size is never zero.
    auto* copy = static_cast<DRect*>(std::malloc(sizeof(DRect) * regions[0].count));
    if (!copy)
        return kErrNoMemory;
    std::memcpy(copy, regions[0].rects, sizeof(DRect) * regions[0].count);
    *rects = copy;
    *count = regions[0].count;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
