// The presentation screen's suspension record and the suspension of its document.
#include "app/slides/stagewell-document-view-controller.h"

#include <algorithm>

std::optional<StagewellRange> StagewellDocumentViewController::EngineSelection() {
    std::lock_guard<StagewellFile> hold(*m_file);
    uint32_t start = 0;
    uint32_t end = 0;
    if (m_file->engine().getSelection(m_file->file(), nullptr, nullptr, &start, &end) !=
        kResultOk)
        return std::nullopt;
    // The moving end may lie before the anchor: the record keeps the range it covers.
    const uint32_t low = std::min(start, end);
    return StagewellRange{low, std::max(start, end) - low};
}

void StagewellDocumentViewController::saveSuspensionPrefs() {
    StagewellRecord record;
    record.base.path = filePath();
    record.base.signature = StagewellSignatureToBytes(m_file->fileSignature());
    record.base.flags = m_flags;
    record.base.folder = m_file->folder();
    const bool outline = m_view != nullptr && m_view->inOutline();
    record.base.topLeftCharacter = m_view != nullptr ? m_view->lastTopLeftCharacter() : 0;
    record.currentSlideIndex = std::max(0, m_currentSlideIndex);
    record.currentView = outline ? 1 : 0;
    record.outlineSelection = EngineSelection();
    (void)Records().Save(record);
}

void StagewellDocumentViewController::resetSuspensionPrefs() {
    Records().Remove(m_file->folder());
}

void StagewellDocumentViewController::restoreSuspendedState() {
    const std::optional<StagewellRecord> record = Records().ForFolder(m_file->folder());
    // A stored slide the document does not have (the file changed, the record was damaged)
    // shows the nearest one.
    int slide = record ? static_cast<int>(record->currentSlideIndex) : 0;
    if (slide >= m_numSlides)
        slide = m_numSlides - 1;
    m_currentSlideIndex = std::max(0, slide);
    const bool outline = record && record->currentView == 1;
    if (m_view == nullptr)
        return;
    m_view->setInOutline(outline);
    if (!outline)
        return;
    m_view->setLastTopLeftCharacter(static_cast<uint32_t>(record->base.topLeftCharacter));
    if (record->outlineSelection) {
        const StagewellRange range = *record->outlineSelection;
        std::lock_guard<StagewellFile> hold(*m_file);
        // The engine checks the range against its text; a stale one leaves the selection as
        // the open set it.
        (void)m_file->engine().setSelection(m_file->file(), Brommel_Ostrane_Stagewell::kSgwViewOutline,
                                            range.location, range.location + range.length);
    }
}

ResultCode StagewellDocumentViewController::suspendDocument() {
    // A document that is not open has nothing to suspend; its record, if any, stays.
    if (!m_file->fileOpen() || m_state == State::kSuspended)
        return kErrNotInitialised;
    CancelScheduled();
    // The record goes first, with the signature of the working files being suspended.
    saveSuspensionPrefs();
    const ResultCode result = m_file->suspendFile();
    m_state = State::kSuspended;
    return result;
}
