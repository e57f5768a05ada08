// What the outline and notes views share: the model and its flattener, the render engine, the
// caret, the shared-object record of their blocks and the window. Each view says which
// flattener it shows, how it draws a slide and how it answers the model's changes.
#pragma once

#include <cstdint>

#include "slides/engine/pres-edit-view.h"
#include "slides/engine/window.h"

namespace Brommel_Ostrane_Stagewell {

class DCharacterBlockFlattener;
class DCursor;
class DRenderEngine;
class FlattenerRenderDomain;
class IRenderDomain;
class DCanvasRenderCanvas;

class DPresTextView : public IPresEditView {
public:
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override;
    /// kErrMissingObject without a model or platform extender; kErrSlideViewNoMemory when the
    /// caret, the flattener or the render engine is missing or cannot be made.
    OSTX_NODISCARD ResultCode Init(IDataProvider* model, const DRect& location,
                                   IPlatformExtender* platform, DCanvasManager* canvas,
                                   DPowerPointSlideRenderingCache* cache,
                                   FindResultListMgr* findResults, unsigned initialSlide) override;
    IActiveCursor* GetCursor() override;
    void ClearRenderEngineFullLineCache() override;
    OSTX_NODISCARD ResultCode SetOnScreenLocation(const DRect& location) override;
    OSTX_NODISCARD ResultCode SetHideToolbarButtonLocation(const DRect& location) override;
    bool CanScroll(unsigned) override { return true; }
    /// Redraws the whole view, whatever the area.
    OSTX_NODISCARD ResultCode Update(DRect* area) override;
    OSTX_NODISCARD ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseOver(const DPoint& point) override;
    OSTX_NODISCARD ResultCode RunPageDownTest(bool* passed) override;
    OSTX_NODISCARD ResultCode RunScrollTest() override;
    OSTX_NODISCARD ResultCode GetSelectionRegion(DRect** rects, unsigned* count) override;
    OSTX_NODISCARD ResultCode GetCharOffsetSelectionRegion(PptCharOffsetSelection range,
                                                           DRect** rects, unsigned* count) override;
    OSTX_NODISCARD ResultCode GetViewCharacterRange(uint32_t* first, uint32_t* last) override;
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(DSelectionChangeMessage* message) override;
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(PptOffset position) override;

    /// Loads the canvas manager's display options for the view's size less a scrollbar.
    OSTX_NODISCARD ResultCode ConfigureDisplayOptions();

    DWindow* GetWindow() const { return m_window; }
    DCharacterBlockFlattener* GetFlattener() const { return m_flattener; }
    const DRect& GetLocation() const { return m_location; }
    IRenderCanvas* GetRenderCanvas() const;
    ViewHelpers* GetHelpers() const { return m_helpers; }
    IRenderDomain* GetDomain() const;
    DCanvasManager* GetCanvasManager() const { return m_manager; }

protected:
    explicit DPresTextView(uint32_t type);
    ~DPresTextView() override;

    /// Makes a new window (the old one is deleted) initialised with the view's objects.
    OSTX_NODISCARD ResultCode MakeWindow(bool noteIcons);
    /// The flat offset of a position (its block's first offset plus its character offset).
    OSTX_NODISCARD ResultCode FlatOffset(const PptOffset& position, uint32_t* offset);
    /// Whether a selection or position belongs to this view's text.
    virtual bool Concerns(uint16_t block) const = 0;
    IScrollbarManager* Scrollbars() const;

    int32_t m_refs = 1;
    uint32_t m_type;
    IDataProvider* m_model = nullptr;
    IPlatformExtender* m_platform = nullptr;
    DCanvasManager* m_manager = nullptr;
    ViewHelpers* m_helpers = nullptr;
    DCharacterBlockFlattener* m_flattener = nullptr;
    DRect m_location{0, 0, 0, 0};
    DRect m_hideToolbar{0, 0, 0, 0};
    DWindow* m_window = nullptr;
    ViewTapRecord m_tap;
    unsigned m_channel = 2003;
    DRenderEngine* m_engine = nullptr;
    DCursor* m_cursor = nullptr;
    FlattenerRenderDomain* m_domain = nullptr;
    DCanvasRenderCanvas* m_canvas = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
