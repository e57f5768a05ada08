// The stand-in views: accept every request, draw nothing, keep the current slide.
#include <new>

#include "slides/engine/pres-edit-view.h"

namespace Brommel_Ostrane_Stagewell {

namespace pres_view_standin {

// An IPresEditView that needs no model, platform or canvas. Its only changing state is the
// reference count and a slide number, which Init, GoToSlide and Draw set and GetCurrentSlideIndex
// reads back. Calls that return a ResultCode report success, and their out values are filled with
// neutral answers where the pointer is not null, so a caller can drive it like a working view.
class DStandInView : public IPresEditView {
public:
    explicit DStandInView(uint32_t type) : m_type(type) {}
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        const int32_t left = --m_refs;
        // Nothing else needs releasing, since the view keeps none of the pointers it is given.
        if (left == 0)
            delete this;
        return left;
    }
    ResultCode Init(IDataProvider*, const DRect&, IPlatformExtender*, DCanvasManager*,
                    DPowerPointSlideRenderingCache*, FindResultListMgr*,
                    unsigned initialSlide) override {
        // The slide number is the only argument used; null for the others is accepted.
        m_slide = initialSlide;
        return kResultOk;
    }
    IActiveCursor* GetCursor() override { return nullptr; }
    void ClearRenderEngineFullLineCache() override {}
    ResultCode SetOnScreenLocation(const DRect&) override { return kResultOk; }
    ResultCode SetHideToolbarButtonLocation(const DRect&) override { return kResultOk; }
    ResultCode SuspendView(DPresViewState*) override { return kResultOk; }
    ResultCode UnsuspendView(DPresViewState*) override { return kResultOk; }
    // Returns the type given at creation, so the caller sees the kind of view it asked for.
    uint32_t GetViewType() override { return m_type; }
    unsigned GetCurrentSlideIndex() override { return m_slide; }
    // False for either direction, in line with the scroll calls below, which move nothing.
    bool CanScroll(unsigned) override { return false; }
    ResultCode GoToSlide(uint16_t slide) override {
        m_slide = slide;
        return kResultOk;
    }
    // Stores the number unchecked, as there is no model here to give a slide count. GoToSlide does
    // the same with a 16-bit number.
    ResultCode Draw(unsigned slide) override {
        m_slide = slide;
        return kResultOk;
    }
    ResultCode Update(DRect*) override { return kResultOk; }
    ResultCode PixelScroll(uint32_t, int32_t, uint32_t, int32_t* scrolled) override {
        // Zero tells the caller that none of the requested pixels were scrolled.
        if (scrolled)
            *scrolled = 0;
        return kResultOk;
    }
    ResultCode LineScroll(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode PageScroll(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode JumpScroll(uint32_t, uint32_t) override { return kResultOk; }
    // The three mouse calls share NotHandled, which leaves the event for the caller to deal with.
    ResultCode MouseDown(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) override {
        return NotHandled(handled);
    }
    ResultCode MouseUp(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) override {
        return NotHandled(handled);
    }
    ResultCode MouseMove(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) override {
        return NotHandled(handled);
    }
    ResultCode MouseOver(const DPoint&) override { return kResultOk; }
    // Reports a pass without paging.
    ResultCode RunPageDownTest(bool* passed) override {
        if (passed)
            *passed = true;
        return kResultOk;
    }
    ResultCode RunScrollTest() override { return kResultOk; }
    ResultCode MoveInsertionPoint(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode ShowSelection(const ShowSelectionParams&) override { return kResultOk; }
    ResultCode ShowCharOffsetSelection(PptCharOffsetSelection,
                                       const ShowSelectionParams&) override {
        return kResultOk;
    }
    // Gives an empty selection. Each pointer is tested on its own, so a caller may ask for just
    // one of the two values.
    ResultCode GetSelectionRegion(DRect** rects, unsigned* count) override {
        if (rects)
            *rects = nullptr;
        if (count)
            *count = 0;
        return kResultOk;
    }
    ResultCode GetCharOffsetSelectionRegion(PptCharOffsetSelection, DRect** rects,
                                            unsigned* count) override {
        return GetSelectionRegion(rects, count);
    }
    ResultCode RedrawDocumentAfterDataChange() override { return kResultOk; }
    ResultCode UpdateAfterDataChange(DPowerPointDataChangeMessage*) override { return kResultOk; }
    ResultCode UpdateAfterSelectionChange(DSelectionChangeMessage*) override { return kResultOk; }
    ResultCode UpdateAfterCursorChange(PptOffset) override { return kResultOk; }
    // The range is 0 to 0, whatever slide is current.
    ResultCode GetViewCharacterRange(uint32_t* first, uint32_t* last) override {
        if (first)
            *first = 0;
        if (last)
            *last = 0;
        return kResultOk;
    }

private:
    // Private, so outside code can't delete the view or put one on the stack; it has to go through
    // Release.
    ~DStandInView() override = default;
    static ResultCode NotHandled(bool* handled) {
        if (handled)
            *handled = false;
        return kResultOk;
    }
    // The first reference belongs to whoever created the view.
    int32_t m_refs = 1;
    uint32_t m_type;
    unsigned m_slide = 0;
};

} // namespace pres_view_standin

// Returns null when memory runs out. Otherwise the caller owns one reference and must give it back
// with Release.
IPresEditView* CreateStandInView(uint32_t viewType) {
    return new (std::nothrow) pres_view_standin::DStandInView(viewType);
}

} // namespace Brommel_Ostrane_Stagewell
