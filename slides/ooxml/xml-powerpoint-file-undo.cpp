// Undo and redo of the package model: the change log walks back or forward one run, every data
// object plays its part of each change on the model's channel, the selection returns to where
// the change found (or left) it, and the views hear one message for the whole step. Slides whose
// text changes were undone are listed, so that a new change can cut their change files later.

#include <algorithm>

#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_undo {

constexpr uint8_t kChangeTypeMask = 0x1F;

bool IsSlideTextChange(uint8_t typeByte) {
    const uint8_t type = typeByte & kChangeTypeMask;
    return type == DXmlGenericChange::kTextEdit || type == DXmlGenericChange::kPromoteDemote;
}

struct HeldSlideRef {
    ISlide* slide = nullptr;
    HeldSlideRef() = default;
    HeldSlideRef(const HeldSlideRef&) = delete;
    HeldSlideRef& operator=(const HeldSlideRef&) = delete;
    ~HeldSlideRef() {
        if (slide)
            slide->Release();
    }
};

} // namespace xml_powerpoint_file_undo

ResultCode DXmlPowerPointFile::GetChangeInfo(PptSelection* before, PptSelection* after,
                                             ISlide** slide, uint32_t* slideId,
                                             bool* slideTextChange, bool* titleChange) {
    if (slide)
        *slide = nullptr;
    if (slideId)
        *slideId = 0;
    if (slideTextChange)
        *slideTextChange = false;
    if (titleChange)
        *titleChange = false;
    if (!m_change)
        return kErrRefusedInState;
    if (before)
        *before = m_change->GetSelectionBefore();
    if (after)
        *after = m_change->GetSelectionAfter();
    if (!xml_powerpoint_file_undo::IsSlideTextChange(m_change->GetChangeTypeByte()))
        return kResultOk;
    const PptSelection& place = m_change->GetSelectionAfter();
    // A step closed before the selection reached any slide (opened, then closed by the first
    // move of the selection) changed no slide's text: nothing to load or count.
    if (!IsValidSelection(place))
        return kResultOk;
    if (slideTextChange)
        *slideTextChange = true;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(place.start.slide, &id, false));
    if (slideId)
        *slideId = id;
    ISlide* loaded = nullptr;
    ResultCode rc = GetSlide(id, &loaded);
    if (rc != kResultOk) {
        if (loaded)
            loaded->Release();
        return rc;
    }
    uint32_t title = 0;
    if (titleChange && loaded->GetTitleTextBlock(&title) == kResultOk)
        *titleChange = title == place.start.block;
    if (slide)
        *slide = loaded;
    else
        loaded->Release();
    return kResultOk;
}

namespace xml_powerpoint_file_undo {

/// One more undone text change of the slide.
ResultCode CountUndone(std::vector<TruncItem>* list, uint32_t slideId) {
    auto item = std::find_if(list->begin(), list->end(),
                             [slideId](const TruncItem& i) { return i.slideId == slideId; });
    if (item != list->end()) {
        if (item->count < 0xFFFF)
            ++item->count;
        return kResultOk;
    }
    try {
        list->push_back(TruncItem{slideId, 1});
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

/// One undone text change of the slide redone again.
void CountRedone(std::vector<TruncItem>* list, uint32_t slideId) {
    auto item = std::find_if(list->begin(), list->end(),
                             [slideId](const TruncItem& i) { return i.slideId == slideId; });
    if (item == list->end())
        return;
    if (item->count <= 1)
        list->erase(item);
    else
        --item->count;
}

} // namespace xml_powerpoint_file_undo

ResultCode DXmlPowerPointFile::Undo() {
    using namespace xml_powerpoint_file_undo;
    if (!m_change)
        return kResultOk;
    OSTX_TRY(BreakChangesRun());
    if (!m_change->CheckUndo())
        return kResultOk;
    OSTX_TRY(BroadcastSelectionClearMessage());
    uint8_t typeByte = 0;
    bool textChange = false;
    PptSelection before;
    InvalidateSelection(&before);
    do {
        if (!m_change->CheckUndo())
            return kResultOk;
        OSTX_TRY(m_change->LoadPreviousChange());
        typeByte = m_change->GetChangeTypeByte();
        HeldSlideRef held;
        uint32_t slideId = 0;
        bool title = false;
        OSTX_TRY(GetChangeInfo(&before, nullptr, &held.slide, &slideId, &textChange, &title));
        OSTX_TRY(BroadcastModelChange(kXmlUndoChange));
        if (textChange)
            OSTX_TRY(CountUndone(&m_truncations, slideId));
        OSTX_TRY(m_change->ClearLoadedChange());
        // A place the document no longer has (its slide went with a later change) leaves no
        // selection rather than a stale one.
        if (SetModelSelection(&before, false) != kResultOk)
            InvalidateModelSelection();
        if (title && held.slide)
            OSTX_TRY(UpdateCachedTitle(slideId, held.slide));
    } while (!(typeByte & DXmlGenericChange::kRunStart));
    if (textChange && (typeByte & DXmlGenericChange::kRunEnd))
        return BroadcastFullDataChangeMessage(before, 0);
    return BroadcastDataRedrawMessage();
}

ResultCode DXmlPowerPointFile::Redo() {
    using namespace xml_powerpoint_file_undo;
    if (!m_change)
        return kResultOk;
    OSTX_TRY(BreakChangesRun());
    if (!m_change->CheckRedo())
        return kResultOk;
    OSTX_TRY(BroadcastSelectionClearMessage());
    uint8_t typeByte = 0;
    bool textChange = false;
    PptSelection after;
    InvalidateSelection(&after);
    do {
        if (!m_change->CheckRedo())
            return kResultOk;
        OSTX_TRY(m_change->LoadNextChange());
        typeByte = m_change->GetChangeTypeByte();
        HeldSlideRef held;
        uint32_t slideId = 0;
        bool title = false;
        OSTX_TRY(GetChangeInfo(nullptr, &after, &held.slide, &slideId, &textChange, &title));
        OSTX_TRY(BroadcastModelChange(kXmlRedoChange));
        if (textChange)
            CountRedone(&m_truncations, slideId);
        OSTX_TRY(m_change->ClearLoadedChange());
        if (SetModelSelection(&after, false) != kResultOk)
            InvalidateModelSelection();
        if (title && held.slide)
            OSTX_TRY(UpdateCachedTitle(slideId, held.slide));
    } while (!(typeByte & DXmlGenericChange::kRunEnd));
    if (textChange && (typeByte & DXmlGenericChange::kRunStart))
        return BroadcastFullDataChangeMessage(after, 0);
    return BroadcastDataRedrawMessage();
}

ResultCode DXmlPowerPointFile::GetFileEdited(bool* edited) {
    if (!edited)
        return kErrBadArgument;
    *edited = false;
    OSTX_TRY(Flush());
    *edited = m_change && m_change->CheckUndo();
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
