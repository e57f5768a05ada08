// Slide operations of the package model: slides inserted (after the current one or at an
// index), duplicated, deleted and reordered. Each is one change run, so that one undo takes
// back the new parts' registrations, the presentation's slide list and its relationships.
// A deleted slide's parts stay in the package; only the list forgets it.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/messages.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/view-messages.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_slides {

/// Change types of the model's change log for slide operations.
constexpr uint8_t kChangeSlideDeleted = 3;
constexpr uint8_t kChangeSlideInserted = 4;
constexpr uint8_t kChangeSlideOrder = 5;

struct FreeSlidePath {
    void operator()(char* text) const { std::free(text); }
};

/// Inserts a new slide at `at`, made from the master of slide `source` (or a copy of that slide
/// when its master offers no layout).
ResultCode InsertSlideFrom(DXmlPowerPointFile* file, DXmlPresentationPart* presentation,
                           uint16_t source, uint16_t at) {
    OSTX_TRY(file->SetupChange(kChangeSlideInserted));
    char* made = nullptr;
    ResultCode rc = file->CreateSlideFiles(source, &made);
    if (rc == kErrPptxNoLayouts)
        rc = file->DuplicateSlideFiles(source, &made);
    std::unique_ptr<char, FreeSlidePath> path(made);
    if (rc == kResultOk)
        rc = presentation->AddSlideEntry(at, path.get());
    if (rc == kResultOk)
        rc = file->SelectSlideAfterSlideChange(at);
    // The run closes whatever happened: what was done is one step an undo takes back.
    const ResultCode closed = file->BreakChangesRun();
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    return file->BroadcastSlidesRedraw();
}

} // namespace xml_powerpoint_file_slides

ResultCode DXmlPowerPointFile::BroadcastSlidesRedraw() {
    return BroadcastDataRedrawMessage();
}

ResultCode DXmlPowerPointFile::SelectSlideAfterSlideChange(uint16_t index) {
    PptSelection selection;
    InvalidateSelection(&selection);
    selection.start.slide = index;
    selection.start.block = 0;
    // A slide that does not load is still selected as a whole; the failure is reported.
    const ResultCode legal = GetLegalDefaultSelection(&selection);
    OSTX_TRY(SetModelSelection(&selection, false));
    return legal;
}

ResultCode DXmlPowerPointFile::InsertSlide() {
    if (!m_presentation)
        return kErrNotInitialised;
    OSTX_TRY(BreakChangesRun());
    const unsigned count = m_presentation->GetSlideCount();
    if (count == 0)
        return kErrPptxSlideIndex;
    const uint16_t current =
        m_selection.start.slide < count ? m_selection.start.slide : uint16_t(count - 1);
    return xml_powerpoint_file_slides::InsertSlideFrom(this, m_presentation.get(), current,
                                                       uint16_t(current + 1));
}

ResultCode DXmlPowerPointFile::InsertSlideAtIndex(int32_t index) {
    if (!m_presentation)
        return kErrNotInitialised;
    const unsigned count = m_presentation->GetSlideCount();
    if (index < 0 || unsigned(index) > count || count == 0)
        return kErrPptxSlideIndex;
    OSTX_TRY(BreakChangesRun());
    const uint16_t source = unsigned(index) == count ? uint16_t(count - 1) : uint16_t(index);
    return xml_powerpoint_file_slides::InsertSlideFrom(this, m_presentation.get(), source,
                                                       uint16_t(index));
}

ResultCode DXmlPowerPointFile::DuplicateSlide() {
    using namespace xml_powerpoint_file_slides;
    if (!m_presentation || !m_tempFiles)
        return kErrNotInitialised;
    OSTX_TRY(BreakChangesRun());
    const unsigned count = m_presentation->GetSlideCount();
    const uint16_t index = m_selection.start.slide;
    if (index >= count)
        return kErrPptxSlideIndex;
    OSTX_TRY(SetupChange(kChangeSlideInserted));
    char* made = nullptr;
    ResultCode rc = DuplicateSlideFiles(index, &made);
    std::unique_ptr<char, FreeSlidePath> path(made);
    if (rc == kResultOk)
        rc = m_presentation->AddSlideEntry(index + 1u, path.get());
    // Loading the copy to select it must not archive the parts just made before the run that
    // made them is closed.
    m_tempFiles->DisableCompression();
    if (rc == kResultOk)
        rc = SelectSlideAfterSlideChange(uint16_t(index + 1));
    const ResultCode closed = BreakChangesRun();
    const ResultCode enabled = m_tempFiles->EnableCompression();
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    OSTX_TRY(enabled);
    return BroadcastSlidesRedraw();
}

ResultCode DXmlPowerPointFile::DeleteSlide() {
    using namespace xml_powerpoint_file_slides;
    if (!m_presentation)
        return kErrNotInitialised;
    const unsigned count = m_presentation->GetSlideCount();
    // The last slide stays: a presentation keeps at least one.
    if (count <= 1)
        return kResultOk;
    const uint16_t index = m_selection.start.slide;
    if (index >= count)
        return kErrPptxSlideIndex;
    OSTX_TRY(BreakChangesRun());
    OSTX_TRY(SetupChange(kChangeSlideDeleted));
    ResultCode rc = kResultOk;
    if (m_viewProps)
        rc = m_viewProps->RemoveSlideEntry(index);
    if (rc == kResultOk)
        rc = m_presentation->RemoveSlideEntry(index);
    const unsigned left = m_presentation->GetSlideCount();
    const uint16_t select = index < left ? index : uint16_t(left - 1);
    InvalidateModelSelection();
    if (rc == kResultOk)
        rc = SelectSlideAfterSlideChange(select);
    const ResultCode closed = BreakChangesRun();
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    return BroadcastSlidesRedraw();
}

ResultCode DXmlPowerPointFile::SetSlideOrder(const uint32_t* order) {
    using namespace xml_powerpoint_file_slides;
    if (!order)
        return kErrBadArgument;
    if (!m_presentation)
        return kErrNotInitialised;
    const unsigned count = m_presentation->GetSlideCount();
    // Only a rearrangement of the slides there are: anything else would lose or double one.
    std::vector<uint32_t> current(count), wanted(order, order + count);
    for (unsigned i = 0; i < count; ++i)
        OSTX_TRY(m_presentation->SlideIndexToId(i, &current[i]));
    std::vector<uint32_t> sortedCurrent(current), sortedWanted(wanted);
    std::sort(sortedCurrent.begin(), sortedCurrent.end());
    std::sort(sortedWanted.begin(), sortedWanted.end());
    if (sortedCurrent != sortedWanted)
        return kErrBadArgument;
    OSTX_TRY(BreakChangesRun());
    if (current == wanted)
        return kResultOk;
    OSTX_TRY(SetupChange(kChangeSlideOrder));
    ResultCode rc = m_presentation->MoveSlideEntries(wanted.data(), count);
    const uint16_t slide = m_selection.start.slide < count ? m_selection.start.slide : 0;
    if (rc == kResultOk)
        rc = SelectSlideAfterSlideChange(slide);
    const ResultCode closed = BreakChangesRun();
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    return BroadcastSlidesRedraw();
}

} // namespace Brommel_Ostrane_Stagewell
