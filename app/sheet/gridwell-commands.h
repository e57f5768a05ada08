// The spreadsheet screen's commands on the selection, free of the toolkit: format changes
// (bold, italic, underline, alignment, colours, number category, default date and time
// formats, clearing), the clipboard and its edit menu, undo and redo from the keys, and the
// structural commands (insert, delete, hide and unhide rows and columns, freezing panes, going
// to a typed cell, deleting a sheet).
//
// A format command reads the selection's format into a snapshot, changes one attribute in it
// and applies it as one engine command; the snapshot and any number format are freed on every
// path. Every engine call is made under the file lock. While the workbook is locked (functions
// the engine cannot compute, or cells left out as it opened), every command that would change
// it says why ("Locked File", "Read Only") and changes nothing.
//
// The commands reach the grid through IGridwellCommandView (the screen's grid, or a test's).
// Main thread only.
#pragma once

#include "appbase/alerts.h"
#include "app/sheet/gridwell-records.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GridwellFile;
class GridwellUndoManager;
class IClipboard;

namespace GridwellAlerts {
/// "Cannot Format": the selection holds more cells than one format change may give formats.
AlertRequest cannotFormat();
} // namespace GridwellAlerts

/// An invalid typed cell reference.
inline constexpr ResultCode kGridwellInvalidCellRef = 0x07371727;
/// The last worksheet cannot be deleted.
inline constexpr ResultCode kGridwellLastDataSheet = 0x07371720;

/// The name of the text clipboard file in the document's scratch folder.
inline constexpr char kGridwellTabClipboardFile[] = "gdw_tab_clipboard.txt";

/// Delayed (confirmed) actions.
enum GridwellDelayedAction : int {
    kGridwellDelayedDeleteColumn = 4,
    kGridwellDelayedDeleteRow = 5,
    kGridwellDelayedDeleteSheet = 6,
};

/// A rectangle in view points.
struct GridwellViewRect {
    double x = 0, y = 0, width = 0, height = 0;
};

/// What the commands ask of the grid. Selections are row, column pairs, from 0.
class IGridwellCommandView {
public:
    virtual ~IGridwellCommandView() = default;
    virtual ResultCode getSelection(int32_t* row1, int32_t* column1, int32_t* row2,
                                    int32_t* column2) = 0;
    virtual ResultCode setSelection(int32_t row1, int32_t column1, int32_t row2,
                                    int32_t column2) = 0;
    /// The selection and the active cell in view points.
    virtual GridwellViewRect selectionRect() const = 0;
    virtual GridwellViewRect activeCell() const = 0;
    virtual int sheetNumber() const = 0;
    virtual double zoomScale() const = 0;
    virtual double viewScale() const = 0;
    /// The main scroll view's content offset, view points.
    virtual GridwellPoint contentOffset() const = 0;
    virtual void setContentOffset(GridwellPoint offset) = 0;

    // Frozen panes: the extent is the first column and row outside them.
    virtual bool isFreezingPanes() const = 0;
    virtual gdw_cell_reference frozenExtentCellRef() const = 0;
    virtual void setFrozenExtentCellRef(gdw_cell_reference extent) = 0;
    virtual ResultCode refreshFreezePanes() = 0;
    virtual ResultCode freezePanesAtContentOffset(GridwellPoint offset, GridwellPoint extent,
                                                  bool save) = 0;
    virtual ResultCode unfreezePanesAndClearPref(bool clear) = 0;

    // Showing.
    virtual void setSheet(int sheet) = 0;
    virtual int findDisplayableSheetNear(int sheet) = 0;
    virtual void scrollCellToVisible(gdw_cell_reference cell, bool animated) = 0;
    /// Redraws from `rect`'s origin; a width or height of FLT_MAX reaches the sheet's end.
    virtual void invalidateRect(GridwellViewRect rect) = 0;
    virtual void invalidateFullRect() = 0;
    virtual void invalidateLimitedRect() = 0;
    virtual void invalidateWorkbook() = 0;
    virtual void clearLabelInfoCaches() = 0;
    /// The formula bar shows the active cell again and the keyboard goes.
    virtual ResultCode resetFormulaBarTextAndKeyboard() = 0;
};

struct GridwellCommandServices {
    /// Required: "Locked File", "Cell Hidden", "Invalid Cell", "Nothing To Undo",
    /// "Cannot Format".
    IAlerts* alerts = nullptr;
    /// Required: a failed command's code (the screen's handleError).
    std::function<void(ResultCode)> handleError;
    /// Whether the workbook takes no edits (unsupported functions, cells left out); empty:
    /// never.
    std::function<bool()> locked;
    /// The alert that says why the workbook is locked; empty: "Locked File" through `alerts`.
    std::function<void()> showLocked;
    /// The system clipboard; null: cut and copy fill only the engine's.
    IClipboard* clipboard = nullptr;
    /// The undo manager the keys ask, looked up at each key (the screen's controller makes it
    /// only once the workbook is open); empty or null: nothing to undo.
    std::function<GridwellUndoManager*()> undoManager;
    /// A sheet was inserted or deleted: the engine's search has ended.
    std::function<void()> sheetsChanged;
};

class GridwellCommands {
public:
    /// `file` and `view` must outlive the commands.
    GridwellCommands(std::shared_ptr<GridwellFile> file, IGridwellCommandView& view,
                     const GridwellCommandServices& services);
    ~GridwellCommands();
    GridwellCommands(const GridwellCommands&) = delete;
    GridwellCommands& operator=(const GridwellCommands&) = delete;

    IGridwellCommandView& view() const { return m_view; }
    /// The text clipboard's path in the document's scratch folder.
    const std::string& tabClipboardFile() const { return m_tabClipboardFile; }

    // ---- Formats (gridwell-commands-format.cpp); results are engine codes ----
    /// Bold (0) or italic (1): a selection all off turns on; all on or mixed turns off.
    ResultCode toggleCellFormattingForBooleanAttribute(int attribute);
    /// Underline: none turns on; on or mixed turns off.
    ResultCode toggleUnderlineAttribute();
    /// 0 general, 1 left, 2 centre, 3 right.
    ResultCode setHorizontalAlignment(int value);
    /// Text colour (7) or fill (8), red | green << 8 | blue << 16.
    ResultCode setRGBValue(uint32_t rgb, int attribute);
    /// The packed colour of components from 0 to 1 (each times 255, truncated).
    static uint32_t packRgb(double red, double green, double blue);
    /// The colour overlay's choice: tag 1000 text colour, 1001 fill, any other nothing. The
    /// selection redraws and a failure is reported.
    void colorPickerViewSetColor(int tag, double red, double green, double blue);
    /// General (1), number (2) or currency (3), converting the current format.
    ResultCode setNumberFormatCategory(int category);
    /// The locale's first default date (4) or time (5) format.
    ResultCode setDefaultDateTimeFormat(int category);
    ResultCode clearCells();

    // ---- What the toolbar's controls show, from a snapshot of the selection ----
    struct FormatSnapshot;
    /// The selection's format and its number format, taken when the Formatting group opens;
    /// either may be missing after a failure. Freed by endFormatSnapshot.
    FormatSnapshot* beginFormatSnapshot();
    void endFormatSnapshot(FormatSnapshot* snapshot);
    /// The number category's segment (0 to 4), -1 for none; mixed formats show none, other
    /// failures are reported.
    int categorySegment(const FormatSnapshot* snapshot);
    /// The alignment's segment (0 left, 1 centre, 2 right, 3 general), -1 for none.
    int alignmentSegment(const FormatSnapshot* snapshot);
    struct CharacterState {
        bool bold = false, italic = false, underline = false;
    };
    /// Each on only when every cell has it; nothing is reported.
    CharacterState characterState(const FormatSnapshot* snapshot);

    /// The category segment chosen: applies its category unless the selection has it.
    void cellFormattingSelected(int segment);
    /// The alignment segment chosen: applies its alignment unless every cell has it.
    void alignmentSelected(int segment);
    /// Bold (0), italic (1) or underline (2) pressed.
    void boldItalicUnderlineSelected(int segment);

    /// Says why and answers true while the workbook is locked.
    bool refuseWhenLocked();
    /// A format command's result: the engine's limit on formatted cells shows "Cannot Format",
    /// other failures go to handleError.
    void reportFormatResult(ResultCode code);

    // ---- Clipboard and edit menu ----
    enum class EditAction { kCut, kCopy, kPaste, kOther };
    /// Cut and copy always; paste when the engine clipboard holds something that fits.
    bool canPerformAction(EditAction action);
    void cut();
    void copy();
    void paste();
    /// Ctrl+Z and Ctrl+Shift+Z: "Nothing To Undo" when the history holds nothing either way.
    void undoKey();
    void redoKey();

    // ---- Rows, columns, panes, sheets (gridwell-commands-structure.cpp) ----
    void insertRows();
    void insertColumns();
    ResultCode deleteRow();
    ResultCode deleteColumn();
    /// A confirmed delayed action: runs it, redraws, reports a failure.
    void performCurrentDelayedAction(int action);
    /// Items 20 to 23: hide rows, unhide rows, hide columns, unhide columns.
    void hideUnhide(int item);
    /// The freeze item: unfreezes while frozen, else freezes.
    void toggleFreezePanes();
    /// Freezes the rows above and the columns left of the active cell, from the top left
    /// visible cell.
    ResultCode freezePanes();
    /// Moves to a typed reference ("B12"); kGridwellInvalidCellRef after the alert.
    ResultCode goToCell(const std::string& reference);
    /// Refuses the last worksheet with kGridwellLastDataSheet.
    ResultCode deleteSheet(int index);

    /// Parses a typed reference: the 1-based column and row, or false when it is invalid or
    /// beyond the sheet's last row or column.
    static bool parseCellReference(const std::string& text, int32_t* column, int32_t* row);

    /// The text clipboard file's text (UTF-16LE) as UTF-8; false when it cannot be read.
    bool readTabClipboard(std::string* out) const;
    /// The undo manager when it can undo or redo; otherwise "Nothing To Undo" and null.
    GridwellUndoManager* undoManagerOrAlert();

private:
    bool Locked();
    void Report(ResultCode code);
    void CutOrCopy(bool cut);
    /// Reads the selection's format, lets `change` edit the snapshot and applies it.
    template <typename Change> ResultCode ApplyFormat(Change change);
    ResultCode ApplyNumberFormat(int category, bool fromDefault);
    ResultCode SetDpi();
    void RedrawFromSelection();
    ResultCode Insert(bool rows);
    ResultCode Delete(bool rows);

    std::shared_ptr<GridwellFile> m_file;
    IGridwellCommandView& m_view;
    GridwellCommandServices m_services;
    std::string m_tabClipboardFile;
    std::vector<uint16_t> m_tabClipboardPath; // terminated UTF-16
};

/// One pane of the grid as the edit menu sees it (grid view points): its frame and the
/// selection's rectangle converted from its touch view.
struct GridwellMenuPane {
    bool present = false;
    GridwellViewRect frame;
    GridwellViewRect target;
};

/// Where the edit menu points, in grid view points: the selection within the pane that shows
/// it (while frozen, the first of the corner, top right and bottom left panes that meets its
/// selection, else the scrolling pane's area beside them); none while the selection is out of
/// sight. `panes` is corner, top right, bottom left.
bool GridwellEditMenuTarget(const GridwellMenuPane& main, bool frozen,
                            const GridwellMenuPane (&panes)[3], GridwellViewRect* out);
