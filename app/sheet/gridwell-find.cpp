/*
 * Runs the engine's find over one workbook. A pass is opened with initialize at a start cell,
 * given text and options by setParameters, stepped by findNext and closed by end; restartFrom
 * repeats end, initialize and setParameters in that order when the start or the options change.
 * m_current records the selection that starts are derived from, and two flags tell doFindNext and
 * optionsChanged whether and where to restart. Engine calls are made under the file's lock.
 */
#include "app/sheet/gridwell-find.h"

#include "appbase/alerts.h"
#include "appbase/engine-text.h"
#include "appbase/user-defaults.h"
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-file.h"

#include <mutex>
#include <vector>

// Case sensitivity is bit 0 and entire cell bit 1, so entire cell alone gives 2 and both together
// give 3.
uint32_t GridwellFindOptionWord(bool caseSensitive, bool entireCell) {
    return (caseSensitive ? 1u : 0u) | (entireCell ? 2u : 0u);
}

uint32_t GridwellFindScopeWord(int64_t findWithin) {
    return findWithin != 0 ? GDW_FIND_SCOPE_SHEET : GDW_FIND_SCOPE_WORKBOOK;
}

// The engine table is copied, so the caller's may go away; the store, alerts, grid and chrome are
// kept as references and must outlive this object.
GridwellFind::GridwellFind(std::shared_ptr<GridwellFile> file, IUserDefaults& store,
                           IAlerts& alerts, IGridwellFindGrid& grid, IGridwellFindChrome& chrome,
                           const GridwellFindEngine* engine)
    : m_file(std::move(file)), m_store(store), m_alerts(alerts), m_grid(grid), m_chrome(chrome),
      m_engine(engine != nullptr ? *engine : GridwellFindEngine{}) {
    GDWFindPreferences::initialize(m_store);
}

GridwellFind::~GridwellFind() {
    // A pass left running holds copies of the texts in the engine until the workbook closes.
    if (m_inFindMode)
        (void)endFind();
}

int GridwellFind::findNextItemState() const {
    return m_chrome.findText().empty() ? 2 : 0;
}

void GridwellFind::showFindView() {
    if (m_inFindMode)
        return;
    // The chrome goes first because setFindParameters reads the text back through findText, which
    // by then returns the stored string placed in the field.
    m_chrome.setFindMode(true, GDWFindPreferences::getFindString(m_store));
    setFindSelectionFromCurrentSelection();
    (void)initializeFindFrom(m_current);
    (void)setFindParameters();
    // The engine has just been given this text and these options, so the first Find Next needs no
    // restart.
    m_findTextChanged = false;
    m_pendingFindParamsUpdate = false;
    m_inFindMode = true;
}

void GridwellFind::hideFindView() {
    if (!m_inFindMode)
        return;
    (void)endFind();
    GDWFindPreferences::setFindString(m_store, m_chrome.findText());
    m_inFindMode = false;
    m_chrome.setFindMode(false, std::string());
}

void GridwellFind::toggleFindOptionsView() {
    if (m_inFindMode)
        (void)m_chrome.toggleOptions();
}

void GridwellFind::setFindSelectionFromCurrentSelection() {
    int32_t row = 0, column = 0;
    // A failed read may have left either number changed, so both go back to 0.
    if (!m_grid.selectionStart(&row, &column))
        row = column = 0;
    m_current = find_selection{m_grid.sheetNumber(), row, column};
}

// The scope reaches the engine only here, which is why a changed scope needs a restart and not
// just setFindParameters.
ResultCode GridwellFind::initializeFindFrom(const find_selection& s) {
    const uint32_t scope = GridwellFindScopeWord(GDWFindPreferences::getFindWithin(m_store));
    std::lock_guard<GridwellFile> hold(*m_file);
    return m_engine.initialize(m_file->file(), s.sheet, s.row, s.column, scope, 0);
}

ResultCode GridwellFind::setFindParameters() {
    std::vector<uint16_t> find;
    OSTX_TRY(ToEngineText(m_chrome.findText(), &find));
    const uint16_t noReplace[1] = {0};
    const uint32_t options =
        GridwellFindOptionWord(GDWFindPreferences::getCaseSensitiveSearch(m_store),
                               GDWFindPreferences::getSearchEntireCell(m_store));
    std::lock_guard<GridwellFile> hold(*m_file);
    return m_engine.setParameters(m_file->file(), find.data(), noReplace, options);
}

ResultCode GridwellFind::endFind() {
    std::lock_guard<GridwellFile> hold(*m_file);
    return m_engine.end(m_file->file());
}

// The result of the end is dropped because the engine may have ended the pass itself, as after a
// sheet insertion; that must not prevent a new one.
ResultCode GridwellFind::restartFrom(const find_selection& s) {
    (void)endFind();
    OSTX_TRY(initializeFindFrom(s));
    return setFindParameters();
}

// Returns the cell after m_current without moving it. Row 0, column 255 gives row 1, column 0; row
// 65535, column 255 gives row 0, column 0, on another sheet if the scope is the workbook.
find_selection GridwellFind::nextFindSelection() {
    find_selection s = m_current;
    if (s.column < GridwellFile::maxColumns - 1) {
        ++s.column;
        return s;
    }
    // Past the end of a row the search goes on at the start of the next one, past the last
    // cell at the first cell of the sheet or of the next sheet.
    s.column = 0;
    if (s.row < GridwellFile::maxRows - 1) {
        ++s.row;
        return s;
    }
    s.row = 0;
    if (GDWFindPreferences::getFindWithin(m_store) == kGDWFindWithinSheet)
        return s;
    // A negative answer keeps the sheet, so the search goes on from its own first cell.
    const int next = m_grid.findDisplayableSheetAfterWrapped(s.sheet + 1);
    if (next >= 0)
        s.sheet = next;
    return s;
}

// With row 4, column 1 current and the flag clear, the pass restarts at row 4, column 2. A further
// change before the next search restarts at row 4, column 1, as m_current has not moved.
void GridwellFind::optionsChanged() {
    const find_selection s = m_pendingFindParamsUpdate ? m_current : nextFindSelection();
    (void)restartFrom(s);
    m_pendingFindParamsUpdate = true;
}

// Sheet numbers may have shifted, so the start is read from the grid again rather than taken from
// m_current.
void GridwellFind::sheetsChanged() {
    if (!m_inFindMode)
        return;
    setFindSelectionFromCurrentSelection();
    (void)restartFrom(nextFindSelection());
}

void GridwellFind::findFieldDidReturn() {
    (void)setFindParameters();
    doFindNext();
    // With the focus on the grid, the next Enter arrives through the screen's shortcut and finds
    // the following match.
    m_chrome.focusGrid();
}

void GridwellFind::doFindNext() {
    if (!m_inFindMode || m_chrome.findText().empty())
        return;
    if (m_findTextChanged)
        optionsChanged();
    // Cleared only after the restart above, because optionsChanged sets the pending flag itself.
    m_pendingFindParamsUpdate = false;
    m_findTextChanged = false;

    // Held for the whole search, while restartFrom takes it again on the same thread, so the
    // file's lock has to be recursive.
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    bool wrapped = false;
    bool restarted = false;
    // Each turn steps the pass once. The two flags bound the loop: a lost pass is reopened once
    // and the search wraps once; a second end means not found.
    for (;;) {
        ResultCode rc =
            m_engine.setDpi(engine, GridwellDpi(m_grid.zoomScale(), m_grid.viewScale()));
        uint32_t status = GDW_FIND_DONE;
        gdw_find_match match{-1, {0, 0}};
        if (rc == kResultOk)
            rc = m_engine.findNext(engine, &status, &match);
        if (rc == kErrMissingObject && !restarted) {
            // Inserting or deleting a sheet ends the engine's pass: one new pass starts after
            // the selection instead of the press doing nothing.
            restarted = true;
            setFindSelectionFromCurrentSelection();
            if (restartFrom(nextFindSelection()) != kResultOk)
                return;
            continue;
        }
        // A failed call ends the search without a word, as a search that ran out would not.
        if (rc != kResultOk)
            return;
        switch (status) {
        case GDW_FIND_SHEET_END:
        case GDW_FIND_WORKBOOK_END: {
            if (wrapped) {
                handleNotFound();
                return;
            }
            // The wrapped pass starts at the first cell and covers the selected one too, so a lone
            // match that is already selected is found again instead of reported missing.
            const int sheet = status == GDW_FIND_SHEET_END ? m_grid.sheetNumber()
                                                           : m_grid.findDisplayableSheetNear(0);
            if (restartFrom(find_selection{sheet, 0, 0}) != kResultOk)
                return;
            wrapped = true;
            continue;
        }
        case GDW_FIND_MATCH: {
            GridwellPixelRect rect;
            if (m_engine.cellBounds(engine, match.sheet, &match.cell, &rect.x, &rect.y, &rect.width,
                                    &rect.height) != kResultOk)
                return;
            // A cell of a hidden row or column has no size: the search passes over it.
            if (rect.width == 0 || rect.height == 0)
                continue;
            handleFound(match, rect);
            return;
        }
        default:
            return;
        }
    }
}

// m_current is read back from the grid after the match is selected, so a later restart begins
// after this match.
void GridwellFind::handleFound(const gdw_find_match& match, const GridwellPixelRect& rect) {
    if (match.sheet != m_grid.sheetNumber())
        m_grid.showSheet(match.sheet);
    m_grid.showMatch(rect, match.cell);
    setFindSelectionFromCurrentSelection();
}

// The pass has run to its end by now, so a new one is opened before the alert shows.
void GridwellFind::handleNotFound() {
    // The next press starts again from the same place.
    (void)restartFrom(m_current);
    m_alerts.Show(GridwellAlerts::findNotFound(), {});
}
