// Whether the sheet screen's grid shows finished tiles: the spreadsheet benchmarks wait on this
// before they stop a step's clock.
#pragma once

#include "app/sheet/grid/gridwell-view.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/sheet-grid-tile.h"

/// Whether every tile the scroll view shows has its picture (none waiting for a render).
inline bool TilesDrawn(const grid::TiledScrollView* view) {
    if (view == nullptr || !view->isVisible())
        return true;
    for (const grid::TilePtr& tile : view->visibleTiles()) {
        const auto* sheetTile = dynamic_cast<const SheetGridTile*>(tile.get());
        if (sheetTile != nullptr &&
            (sheetTile->pBackingCanvas() == nullptr || sheetTile->currentOp() != nullptr))
            return false;
    }
    return true;
}

/// The same for the grid and its three frozen panes.
inline bool AllTilesDrawn(const GridwellView& view) {
    return TilesDrawn(view.gridScrollView()) && TilesDrawn(view.freezePane1GridScrollView()) &&
           TilesDrawn(view.freezePane2GridScrollView()) &&
           TilesDrawn(view.freezePane3GridScrollView());
}
