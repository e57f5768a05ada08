// The outline view: the text of every slide as one scrolling column, a slide block per slide
// and a text block per outline text block, with a notes icon beside slides that have notes.
#pragma once

#include <cstdint>

#include "slides/engine/pres-text-view.h"

namespace Brommel_Ostrane_Stagewell {

class DPresOutlineView : public DPresTextView {
public:
    DPresOutlineView();

    OSTX_NODISCARD ResultCode SuspendView(DPresViewState* state) override;
    OSTX_NODISCARD ResultCode UnsuspendView(DPresViewState* state) override;
    uint32_t GetViewType() override { return kPresOutlineView; }
    /// While editing, the slide of the model's selection; else the slide at the top.
    unsigned GetCurrentSlideIndex() override;
    /// Jumps to the slide's first line and puts the caret at its start.
    OSTX_NODISCARD ResultCode GoToSlide(uint16_t slide) override;
    /// A new window laid out with the slide's first line at the top.
    OSTX_NODISCARD ResultCode Draw(unsigned slide) override;
    OSTX_NODISCARD ResultCode PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                          int32_t* scrolled) override;
    OSTX_NODISCARD ResultCode LineScroll(uint32_t direction, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode PageScroll(uint32_t direction, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode JumpScroll(uint32_t position, uint32_t scrollbar) override;
    /// Flags holding 2 but not 1 move by slide (directions 0 and 1); all else goes to the
    /// window.
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags) override;
    OSTX_NODISCARD ResultCode ShowSelection(const ShowSelectionParams& params) override;
    OSTX_NODISCARD ResultCode ShowCharOffsetSelection(PptCharOffsetSelection range,
                                                      const ShowSelectionParams& params) override;
    OSTX_NODISCARD ResultCode RedrawDocumentAfterDataChange() override;
    /// Notes changes are refused; a rebuild redraws the slide's whole entry.
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(DPowerPointDataChangeMessage* message) override;
    /// Selections in the notes and in blocks of type 4 are left alone.
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(DSelectionChangeMessage* message) override;

protected:
    bool Concerns(uint16_t block) const override;

private:
    ~DPresOutlineView() override = default;
    /// kErrBadArgument for a scrollbar id that is neither none nor the window's.
    ResultCode CheckScrollbar(uint32_t scrollbar) const;
};

} // namespace Brommel_Ostrane_Stagewell
