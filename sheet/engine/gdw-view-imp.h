// The view of a module handle, shared by the view calls: the grid renderer's table and drawing
// parameters, and the canvases it draws into (the screen's, or the engine's own bitmap).
#pragma once

#include "core/ref.h"
#include "graphics/canvas.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/engine/grid-table.h"

struct gdw_file;

/// View states of the handle: the table's rectangle must be set again, or is set.
constexpr uint32_t kGdwViewUnset = 0;
constexpr uint32_t kGdwViewSet = 2;
/// The smallest side of the engine's own bitmap.
constexpr int32_t kGdwMinBitmapSide = 10;

struct gdw_view {
    explicit gdw_view(const xls_locale* locale) : table(locale) {}
    gdw_view(const gdw_view&) = delete;
    gdw_view& operator=(const gdw_view&) = delete;

    GDWTable table;
    /// params.canvas is borrowed from screen or bitmap, whichever is held.
    gdw_draw_table_params_t params;
    /// The canvas the screen handed in.
    Ref<ICanvas> screen;
    /// The engine's own bitmap, while the screen has given none.
    Ref<ICanvas> bitmap;
};

/// Makes the view an open document is owed (gdw_file::view_owed), as the open would have: the
/// engine's own bitmap, the table's rectangle unset. kResultOk when none is owed; on a failure
/// the view stays owed and none is kept.
OSTX_NODISCARD ResultCode gdw_view_make_owed(gdw_file* handle);

/// Makes the handle's view ready for a query on the active sheet: brings the per-sheet cache up
/// to date when it was marked stale; an owed view is made first. kErrMissingObject without a
/// view.
OSTX_NODISCARD ResultCode gdw_view_ready(gdw_file* handle);
