// A view controller that accepts every request and draws nothing, until the real views exist.
// It keeps the current slide so that the action manager's slide commands behave.
#include <new>

#include "slides/binary/saved-state.h"
#include "slides/engine/engine-view.h"

namespace Brommel_Ostrane_Stagewell {

namespace engine_view_standin {

// Overrides Init and the slide operations; everything else falls to the inert DEngineView bodies
// below. Those bodies and CreateEngineView are also defined in engine-view.cpp, so a program can
// link only one of the two.
class DStandInEngineView : public DEngineView {
public:
    ResultCode Init(sgw_view_mode mode, IDataProvider*, const DRect&, IPlatformExtender*,
                    DCanvasManager*, DPowerPointSlideRenderingCache*, FindResultListMgr*,
                    unsigned initialSlide) override {
        // The mode is checked but not kept, since the three kinds of view behave alike here.
        if (mode != kSgwViewSlide && mode != kSgwViewOutline && mode != kSgwViewNotes)
            return kErrBadArgument;
        m_slide = initialSlide;
        return kResultOk;
    }
    // Counts as a move: after Draw(4), GetCurrentSlideIndex answers 4.
    ResultCode Draw(unsigned slide) override {
        m_slide = slide;
        return kResultOk;
    }
    unsigned GetCurrentSlideIndex() override { return m_slide; }
    ResultCode GoToSlide(uint16_t slide) override {
        m_slide = slide;
        return kResultOk;
    }
    ResultCode GoToSlideWithoutDrawing(uint16_t slide) override {
        m_slide = slide;
        return kResultOk;
    }

private:
    unsigned m_slide = 0;
};

} // namespace engine_view_standin

DEngineView::~DEngineView() = default;

ResultCode DEngineView::Init(sgw_view_mode, IDataProvider*, const DRect&, IPlatformExtender*,
                             DCanvasManager*, DPowerPointSlideRenderingCache*, FindResultListMgr*,
                             unsigned) {
    return kResultOk;
}
ResultCode DEngineView::Draw(unsigned) { return kResultOk; }
// All bits set stands for no current slide; DStandInEngineView answers with its own number
// instead.
unsigned DEngineView::GetCurrentSlideIndex() { return 0xFFFFFFFFu; }
ResultCode DEngineView::GoToSlide(uint16_t) { return kResultOk; }
ResultCode DEngineView::GoToSlideWithoutDrawing(uint16_t) { return kResultOk; }
ResultCode DEngineView::SetOnScreenLocation(const DRect&) { return kResultOk; }
ResultCode DEngineView::Update(DRect*) { return kResultOk; }
// Reports zero pixels moved, so a caller that reads the output does not take the success code for
// a scroll.
ResultCode DEngineView::PixelScroll(uint32_t, int32_t, uint32_t, int32_t* scrolled) {
    if (scrolled)
        *scrolled = 0;
    return kResultOk;
}
// Success with `handled` false tells the caller that the view made no use of the event. The output
// is optional, as it is for MouseUp and MouseMove.
ResultCode DEngineView::MouseDown(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kResultOk;
}
ResultCode DEngineView::MouseUp(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kResultOk;
}
ResultCode DEngineView::MouseMove(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kResultOk;
}
ResultCode DEngineView::MoveInsertionPoint(uint32_t, uint32_t) { return kResultOk; }
ResultCode DEngineView::GetViewCharacterRange(uint32_t* first, uint32_t* last) {
    if (first)
        *first = 0;
    if (last)
        *last = 0;
    return kResultOk;
}
// Nothing scrolls, so the caller just gets the empty region.
ResultCode DEngineView::ScrollToSelection(DRect** rects, unsigned* count) {
    return GetSelectionRegion(rects, count);
}
ResultCode DEngineView::ScrollToCharOffsetSelection(PptCharOffsetSelection range, DRect** rects,
                                                    unsigned* count) {
    return GetCharOffsetSelectionRegion(range, rects, count);
}
// Outputs that are given are overwritten with null and 0, so no stale values survive a successful
// call. The other three region methods all end here.
ResultCode DEngineView::GetSelectionRegion(DRect** rects, unsigned* count) {
    if (rects)
        *rects = nullptr;
    if (count)
        *count = 0;
    return kResultOk;
}
ResultCode DEngineView::GetCharOffsetSelectionRegion(PptCharOffsetSelection, DRect** rects,
                                                     unsigned* count) {
    return GetSelectionRegion(rects, count);
}
ResultCode DEngineView::UpdateAfterCursorChange(PptOffset) { return kResultOk; }
IActiveCursor* DEngineView::GetCursor() { return nullptr; }
// Nothing is saved in the state, yet a null one is refused, as the full controller does.
ResultCode DEngineView::SuspendView(DPresViewState* state) {
    return state ? kResultOk : kErrBadArgument;
}
ResultCode DEngineView::UnsuspendView(DPresViewState* state) {
    return state ? kResultOk : kErrBadArgument;
}
ResultCode DEngineView::HandleMessage(unsigned, IMessage*) { return kResultOk; }

DEngineView* CreateEngineView(sgw_view_mode mode) {
    // An unknown mode and a failed allocation both give null. The mode is not stored in the
    // object, so Init has to be passed it again.
    if (mode != kSgwViewSlide && mode != kSgwViewOutline && mode != kSgwViewNotes)
        return nullptr;
    return new (std::nothrow) engine_view_standin::DStandInEngineView();
}

} // namespace Brommel_Ostrane_Stagewell
