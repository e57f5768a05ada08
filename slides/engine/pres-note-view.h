// The notes view: one slide's notes at a time. Scrolling past either end of them, when the
// scroll did not come from a scrollbar, turns to the previous or next slide.
#pragma once

#include <cstdint>

#include "slides/engine/pres-text-view.h"

namespace Brommel_Ostrane_Stagewell {

class DPresNoteView : public DPresTextView {
public:
    DPresNoteView();

    OSTX_NODISCARD ResultCode Init(IDataProvider* model, const DRect& location,
                                   IPlatformExtender* platform, DCanvasManager* canvas,
                                   DPowerPointSlideRenderingCache* cache,
                                   FindResultListMgr* findResults, unsigned initialSlide) override;
    OSTX_NODISCARD ResultCode SuspendView(DPresViewState* state) override;
    OSTX_NODISCARD ResultCode UnsuspendView(DPresViewState* state) override;
    uint32_t GetViewType() override { return kPresNoteView; }
    unsigned GetCurrentSlideIndex() override { return m_slide; }
    OSTX_NODISCARD ResultCode GoToSlide(uint16_t slide) override { return Draw(slide); }
    /// A new window over the slide's notes, from their first line; the slide becomes current
    /// only when that succeeds.
    OSTX_NODISCARD ResultCode Draw(unsigned slide) override;
    OSTX_NODISCARD ResultCode PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                          int32_t* scrolled) override;
    OSTX_NODISCARD ResultCode LineScroll(uint32_t direction, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode PageScroll(uint32_t direction, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode JumpScroll(uint32_t position, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags) override;
    OSTX_NODISCARD ResultCode ShowSelection(const ShowSelectionParams& params) override;
    OSTX_NODISCARD ResultCode ShowCharOffsetSelection(PptCharOffsetSelection range,
                                                      const ShowSelectionParams& params) override;
    OSTX_NODISCARD ResultCode RedrawDocumentAfterDataChange() override;
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(DPowerPointDataChangeMessage* message) override;

protected:
    bool Concerns(uint16_t block) const override;

private:
    ~DPresNoteView() override = default;
    /// Turns the slide when a scroll that moved nothing did not come from a scrollbar.
    OSTX_NODISCARD ResultCode TurnSlide(uint32_t direction, bool moved, uint32_t scrollbar);

    unsigned m_slide = 0;
};

} // namespace Brommel_Ostrane_Stagewell
