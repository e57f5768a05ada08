// The common interface of the three views (slide, outline, notes) that an engine view owns
// and forwards to, in the order the engine keeps its operations.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/binary/selection.h"
#include "slides/engine/engine-view.h"

namespace Brommel_Ostrane_Stagewell {

class DPowerPointDataChangeMessage;
class DSelectionChangeMessage;

/// View types share the numbering of the view modes.
constexpr uint32_t kPresSlideView = 0;
constexpr uint32_t kPresOutlineView = 1;
constexpr uint32_t kPresNoteView = 2;
/// The queue channels on which each view type keeps what arrives while it is busy.
constexpr unsigned kOutlineQueueChannel = 2004;
constexpr unsigned kSlideQueueChannel = 2005;
constexpr unsigned kNotesQueueChannel = 2006;

/// Which end of a selection to show (0 the lower offset, 1 the last selected character, 2 the
/// selection's own end) and how (0 as it is, 1 whole unless larger than the area, 2 only that
/// end).
struct ShowSelectionParams {
    uint32_t end;
    uint32_t manner;
};

class IPresEditView {
public:
    virtual int32_t AddRef() = 0;
    /// Deletes the view at zero.
    virtual int32_t Release() = 0;
    OSTX_NODISCARD virtual ResultCode Init(IDataProvider* model, const DRect& location,
                                           IPlatformExtender* platform, DCanvasManager* canvas,
                                           DPowerPointSlideRenderingCache* cache,
                                           FindResultListMgr* findResults,
                                           unsigned initialSlide) = 0;
    virtual IActiveCursor* GetCursor() = 0;
    virtual void ClearRenderEngineFullLineCache() = 0;
    OSTX_NODISCARD virtual ResultCode SetOnScreenLocation(const DRect& location) = 0;
    OSTX_NODISCARD virtual ResultCode SetHideToolbarButtonLocation(const DRect& location) = 0;
    OSTX_NODISCARD virtual ResultCode SuspendView(DPresViewState* state) = 0;
    OSTX_NODISCARD virtual ResultCode UnsuspendView(DPresViewState* state) = 0;
    virtual uint32_t GetViewType() = 0;
    virtual unsigned GetCurrentSlideIndex() = 0;
    virtual bool CanScroll(unsigned direction) = 0;
    OSTX_NODISCARD virtual ResultCode GoToSlide(uint16_t slide) = 0;
    OSTX_NODISCARD virtual ResultCode Draw(unsigned slide) = 0;
    OSTX_NODISCARD virtual ResultCode Update(DRect* area) = 0;
    OSTX_NODISCARD virtual ResultCode PixelScroll(uint32_t direction, int32_t pixels,
                                                  uint32_t scrollbar, int32_t* scrolled) = 0;
    OSTX_NODISCARD virtual ResultCode LineScroll(uint32_t direction, uint32_t scrollbar) = 0;
    OSTX_NODISCARD virtual ResultCode PageScroll(uint32_t direction, uint32_t scrollbar) = 0;
    OSTX_NODISCARD virtual ResultCode JumpScroll(uint32_t position, uint32_t scrollbar) = 0;
    OSTX_NODISCARD virtual ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled) = 0;
    OSTX_NODISCARD virtual ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                              const DPoint& point, bool* handled) = 0;
    OSTX_NODISCARD virtual ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled) = 0;
    OSTX_NODISCARD virtual ResultCode MouseOver(const DPoint& point) = 0;
    OSTX_NODISCARD virtual ResultCode RunPageDownTest(bool* passed) = 0;
    OSTX_NODISCARD virtual ResultCode RunScrollTest() = 0;
    OSTX_NODISCARD virtual ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags) = 0;
    OSTX_NODISCARD virtual ResultCode ShowSelection(const ShowSelectionParams& params) = 0;
    OSTX_NODISCARD virtual ResultCode
    ShowCharOffsetSelection(PptCharOffsetSelection range, const ShowSelectionParams& params) = 0;
    OSTX_NODISCARD virtual ResultCode GetSelectionRegion(DRect** rects, unsigned* count) = 0;
    OSTX_NODISCARD virtual ResultCode
    GetCharOffsetSelectionRegion(PptCharOffsetSelection range, DRect** rects, unsigned* count) = 0;
    OSTX_NODISCARD virtual ResultCode RedrawDocumentAfterDataChange() = 0;
    OSTX_NODISCARD virtual ResultCode
    UpdateAfterDataChange(DPowerPointDataChangeMessage* message) = 0;
    OSTX_NODISCARD virtual ResultCode
    UpdateAfterSelectionChange(DSelectionChangeMessage* message) = 0;
    OSTX_NODISCARD virtual ResultCode UpdateAfterCursorChange(PptOffset position) = 0;
    OSTX_NODISCARD virtual ResultCode GetViewCharacterRange(uint32_t* first, uint32_t* last) = 0;

protected:
    virtual ~IPresEditView() = default;
};

} // namespace Brommel_Ostrane_Stagewell
