// Find mode of the spreadsheet screen, free of the toolkit: the engine's search pass started at a
// remembered cell, Find Next with one restart from the top of the sheet or the workbook before
// "Text not found.", matches in hidden rows and columns passed over, a match on another sheet
// shown with that sheet's frozen panes, and a restart after every change of the text or the
// options. The screen's bars and the find field are reached through IGridwellFindChrome, the grid
// through IGridwellFindGrid; the options live in GDWFindPreferences.
//
// Main thread. Every engine call is made under the file object's lock; Find Next holds it for
// its whole loop, the grid's own calls included (the lock is recursive).
#pragma once

#include "app/sheet/gridwell-selection-geometry.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

#include <cstdint>
#include <memory>
#include <string>

class GridwellFile;
class IAlerts;
class IUserDefaults;

/// Where a search was last started or where its last match was found.
struct find_selection {
    int32_t sheet = 0;
    int32_t row = 0;
    int32_t column = 0;
    bool operator==(const find_selection&) const = default;
};

/// The engine entry points of find; tests replace entries to count or fail calls.
struct GridwellFindEngine {
    decltype(&gdw_find_set_find_replace_parameters) setParameters =
        &gdw_find_set_find_replace_parameters;
    decltype(&gdw_find_initialize_find_replace) initialize = &gdw_find_initialize_find_replace;
    decltype(&gdw_find_find_next) findNext = &gdw_find_find_next;
    decltype(&gdw_find_end_find_replace) end = &gdw_find_end_find_replace;
    decltype(&gdw_set_dpi) setDpi = &gdw_set_dpi;
    decltype(&gdw_get_cell_bounds_from_reference) cellBounds = &gdw_get_cell_bounds_from_reference;
};

/// The option word of the search parameters: 1 match case, 2 match the entire cell.
uint32_t GridwellFindOptionWord(bool caseSensitive, bool entireCell);
/// The scope word of a pass: 1 the current sheet (find within non-zero), 2 the workbook.
uint32_t GridwellFindScopeWord(int64_t findWithin);

/// The grid as find sees it: the screen's view half, or a test's stand-in.
class IGridwellFindGrid {
public:
    virtual ~IGridwellFindGrid() = default;
    virtual int sheetNumber() const = 0;
    virtual double zoomScale() const = 0;
    virtual double viewScale() const = 0;
    /// The first row and column of the selection; false when the engine cannot say.
    virtual bool selectionStart(int32_t* row, int32_t* column) = 0;
    /// Shows `sheet` and restores its frozen panes (file locked).
    virtual void showSheet(int sheet) = 0;
    /// Selects the match (its rectangle in engine pixels at the grid's zoom) and scrolls it into
    /// view, in whichever pane holds it (file locked).
    virtual void showMatch(const GridwellPixelRect& rect, gdw_cell_reference cell) = 0;
    /// The nearest sheet at or after `sheet` (else before it) the grid can show; -1 for none.
    virtual int findDisplayableSheetNear(int sheet) = 0;
    /// The first sheet at or after `sheet`, wrapping to the first, that the grid can show.
    virtual int findDisplayableSheetAfterWrapped(int sheet) = 0;
};

/// The bars and the field of find mode.
class IGridwellFindChrome {
public:
    virtual ~IGridwellFindChrome() = default;
    /// The find field's text (UTF-8).
    virtual std::string findText() const = 0;
    /// Find mode on: the field (holding `text`, focused) stands in the title, Done and the
    /// options toggle in the bar, Find Next in the toolbar, the options panel over the grid,
    /// the grid's sheet and formula buttons hidden and its formula field disabled. Off: all
    /// back as before, and the keys go to the grid again.
    virtual void setFindMode(bool on, const std::string& text) = 0;
    /// Pulls the options panel down or up; whether it shows afterwards.
    virtual bool toggleOptions() = 0;
    /// The keys go back to the grid (the field's keyboard goes away).
    virtual void focusGrid() = 0;
};

class GridwellFind {
public:
    /// `engine` null: the engine's own calls. Everything referred to must outlive the object.
    /// The options are written with their defaults if they never were.
    GridwellFind(std::shared_ptr<GridwellFile> file, IUserDefaults& store, IAlerts& alerts,
                 IGridwellFindGrid& grid, IGridwellFindChrome& chrome,
                 const GridwellFindEngine* engine = nullptr);
    ~GridwellFind();
    GridwellFind(const GridwellFind&) = delete;
    GridwellFind& operator=(const GridwellFind&) = delete;

    void showFindView();
    void hideFindView();
    void toggleFindOptionsView();
    /// Find Next (the toolbar item, F3).
    void doFindNext();
    /// The field's return key: the parameters, Find Next, then the keys go to the grid.
    void findFieldDidReturn();
    /// The field's text changed; the next Find Next restarts the search first.
    void findTextDidChange() { m_findTextChanged = true; }
    /// An option changed (already stored): the search restarts.
    void optionsChanged();
    /// Sheets were inserted or deleted, which ends the engine's pass: a new one starts at the
    /// cell after the selection.
    void sheetsChanged();

    bool inFindMode() const { return m_inFindMode; }
    const find_selection& currentFindSelection() const { return m_current; }
    bool pendingFindParamsUpdate() const { return m_pendingFindParamsUpdate; }
    bool findTextChanged() const { return m_findTextChanged; }
    /// The state of the Find Next item: 0 while the field holds text, else 2 (disabled).
    int findNextItemState() const;

    // The steps, as the screen and the tests use them.
    void setFindSelectionFromCurrentSelection();
    ResultCode initializeFindFrom(const find_selection& s);
    ResultCode setFindParameters();
    ResultCode endFind();
    /// The cell after the current one: the next column, else column 0 of the next row, else
    /// the first cell of the same sheet (find within the sheet) or of the next sheet the grid
    /// can show.
    find_selection nextFindSelection();

private:
    void handleFound(const gdw_find_match& match, const GridwellPixelRect& rect);
    void handleNotFound();
    /// A new pass at `s` with the current parameters.
    ResultCode restartFrom(const find_selection& s);

    std::shared_ptr<GridwellFile> m_file;
    IUserDefaults& m_store;
    IAlerts& m_alerts;
    IGridwellFindGrid& m_grid;
    IGridwellFindChrome& m_chrome;
    GridwellFindEngine m_engine;
    find_selection m_current;
    bool m_inFindMode = false;
    bool m_findTextChanged = false;
    bool m_pendingFindParamsUpdate = false;
};
