// The spreadsheet screen's commands over real workbooks, with a grid that keeps the selection
// in the engine and records the rest: bold, italic and underline toggles on partly formatted
// selections, colours from components, categories and alignments chosen on the controls (and
// choosing what the selection has makes no undo step), the engine's format limit as "Cannot
// Format", the clipboard's text, paste refused until this workbook copied, a locked workbook,
// the frozen block moving with inserted and deleted rows, unhiding around a single row, typed
// references (no text wraps round to another cell), hidden cells and the last worksheet.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/notifications.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/ui/clipboard.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_commands {

namespace fs = std::filesystem;

class FakeClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override { text = utf8; }
    std::string Text() const override { return text; }
    bool HasText() const override { return !text.empty(); }
    void SetData(const std::string&, const std::vector<uint8_t>&) override {}
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
};

// The grid as the commands see it: the selection is the engine's; frozen panes, offsets and
// redraws are recorded.
class EngineGrid : public IGridwellCommandView {
public:
    explicit EngineGrid(GridwellFile& file) : m_file(file) {}

    ResultCode getSelection(int32_t* r1, int32_t* c1, int32_t* r2, int32_t* c2) override {
        std::lock_guard<GridwellFile> lock(m_file);
        gdw_cell_reference a{}, b{};
        OSTX_TRY(gdw_get_selection(m_file.file(), &a, &b));
        *r1 = a.row, *c1 = a.column, *r2 = b.row, *c2 = b.column;
        return kResultOk;
    }
    ResultCode setSelection(int32_t r1, int32_t c1, int32_t r2, int32_t c2) override {
        std::lock_guard<GridwellFile> lock(m_file);
        const gdw_cell_reference a{c1, r1}, b{c2, r2};
        return gdw_select_area(m_file.file(), &a, &b);
    }
    GridwellViewRect selectionRect() const override { return selection; }
    GridwellViewRect activeCell() const override { return active; }
    int sheetNumber() const override { return sheet; }
    double zoomScale() const override { return 1; }
    double viewScale() const override { return 1; }
    GridwellPoint contentOffset() const override { return offset; }
    void setContentOffset(GridwellPoint p) override { offset = p; }
    bool isFreezingPanes() const override { return frozen; }
    gdw_cell_reference frozenExtentCellRef() const override { return extent; }
    void setFrozenExtentCellRef(gdw_cell_reference e) override { extent = e; }
    ResultCode refreshFreezePanes() override {
        ++refreshes;
        return kResultOk;
    }
    ResultCode freezePanesAtContentOffset(GridwellPoint o, GridwellPoint e, bool save) override {
        frozenAt = o;
        frozenExtent = e;
        frozenSaved = save;
        frozen = true;
        return kResultOk;
    }
    ResultCode unfreezePanesAndClearPref(bool) override {
        frozen = false;
        return kResultOk;
    }
    void setSheet(int s) override { sheet = s; }
    int findDisplayableSheetNear(int s) override { return s; }
    void scrollCellToVisible(gdw_cell_reference cell, bool) override { scrolledTo.push_back(cell); }
    void invalidateRect(GridwellViewRect r) override { redraws.push_back(r); }
    void invalidateFullRect() override { ++fullRedraws; }
    void invalidateLimitedRect() override { ++limitedRedraws; }
    void invalidateWorkbook() override { ++workbookRedraws; }
    void clearLabelInfoCaches() override { ++labelClears; }
    ResultCode resetFormulaBarTextAndKeyboard() override {
        ++formulaBarResets;
        return kResultOk;
    }

    GridwellFile& m_file;
    GridwellViewRect selection{10, 20, 30, 40}, active{10, 20, 30, 20};
    int sheet = 0;
    GridwellPoint offset;
    bool frozen = false;
    gdw_cell_reference extent{0, 0};
    GridwellPoint frozenAt, frozenExtent;
    bool frozenSaved = false;
    int refreshes = 0, fullRedraws = 0, limitedRedraws = 0, workbookRedraws = 0, labelClears = 0,
        formulaBarResets = 0;
    std::vector<GridwellViewRect> redraws;
    std::vector<gdw_cell_reference> scrolledTo;
};

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

class GridwellCommandsTest : public ::testing::Test {
protected:
    /// Opens a copy of `corpus` (the sample workbook when empty) with the commands over it.
    /// Opens the sample workbook, or the one at `path`.
    void Open(const std::string& path = {}) {
        m_path = path.empty() ? (m_dir / "book.xls").string() : path;
        if (path.empty())
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(m_path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
        m_grid = std::make_unique<EngineGrid>(*m_file);
        m_undo = std::make_unique<GridwellUndoManager>(m_center, m_file);
        GridwellCommandServices services;
        services.alerts = &m_alerts;
        services.handleError = [this](ResultCode code) { m_errors.push_back(code); };
        services.locked = [this] { return m_locked; };
        services.clipboard = &m_clipboard;
        services.undoManager = [this] { return m_undo.get(); };
        services.sheetsChanged = [this] { ++m_sheetsChanged; };
        m_commands = std::make_unique<GridwellCommands>(m_file, *m_grid, services);
    }
    void TearDown() override {
        m_commands.reset();
        m_undo.reset();
        if (m_file)
            (void)m_file->closeFile();
    }

    void Type(const char* cell, const char* text) {
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, cell, text));
    }
    void Select(const char* from, const char* to) {
        gdw_cell_reference a{}, b{};
        ASSERT_TRUE(gridwell_driver::ParseCell(from, &a));
        ASSERT_TRUE(gridwell_driver::ParseCell(to, &b));
        ASSERT_EQ(kResultOk, m_grid->setSelection(a.row, a.column, b.row, b.column));
    }
    /// The snapshot of one cell (the selection is moved there).
    struct Format {
        bool bold = false, italic = false;
        uint32_t underline = 0, halign = 0;
        uint8_t text[3] = {}, fill[3] = {};
        std::u16string number;
    };
    Format FormatOf(const char* cell) {
        Select(cell, cell);
        Format f;
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_cell_format* s = nullptr;
        EXPECT_EQ(kResultOk, gdw_get_cell_format(m_file->file(), &s));
        uint8_t flag = 0;
        EXPECT_EQ(kResultOk, gdw_cell_format_get_boolean_value(s, GDW_FMT_BOLD, &flag));
        f.bold = flag != 0;
        EXPECT_EQ(kResultOk, gdw_cell_format_get_boolean_value(s, GDW_FMT_ITALIC, &flag));
        f.italic = flag != 0;
        EXPECT_EQ(kResultOk, gdw_cell_format_get_uint_value(s, GDW_FMT_UNDERLINE, &f.underline));
        EXPECT_EQ(kResultOk, gdw_cell_format_get_uint_value(s, GDW_FMT_HALIGN, &f.halign));
        EXPECT_EQ(kResultOk, gdw_cell_format_get_rgb_value(s, GDW_FMT_TEXT_COLOR, f.text));
        EXPECT_EQ(kResultOk, gdw_cell_format_get_rgb_value(s, GDW_FMT_FILL_COLOR, f.fill));
        uint16_t text[256] = {};
        uint16_t length = 255;
        EXPECT_EQ(kResultOk,
                  gdw_cell_format_get_string_value(s, GDW_FMT_NUMBER_FORMAT, text, &length));
        f.number.assign(text, text + std::min<uint16_t>(length, 255));
        (void)gdw_release_cell_format(&s);
        return f;
    }
    bool CanUndo() { return m_undo->canUndo(); }
    /// The steps there are to undo (each undone and redone again).
    int UndoDepth() {
        int steps = 0;
        while (m_undo->canUndo() && steps < 1000) {
            m_undo->undo();
            ++steps;
        }
        for (int i = 0; i < steps; ++i)
            m_undo->redo();
        return steps;
    }
    std::string LastAlertTitle() const {
        return m_alerts.Alerts().empty() ? "" : m_alerts.Alerts().back().request.title;
    }
    bool RowShown(int row) {
        std::lock_guard<GridwellFile> lock(*m_file);
        EXPECT_EQ(kResultOk, gdw_set_dpi(m_file->file(), 96));
        const gdw_cell_reference cell{0, row};
        int32_t w = 0, h = 0;
        EXPECT_EQ(kResultOk, gdw_get_cell_bounds_from_reference(m_file->file(), 0, &cell, nullptr,
                                                                nullptr, &w, &h));
        return h > 0;
    }

    testsupport::ScopedDir m_tmp;
    fs::path m_dir = m_tmp.path();
    ScratchRoot m_root{(m_tmp.path() / "scratch").string()};
    std::string m_path;
    NotificationCenter m_center;
    RecordingAlerts m_alerts;
    FakeClipboard m_clipboard;
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<EngineGrid> m_grid;
    std::unique_ptr<GridwellUndoManager> m_undo;
    std::unique_ptr<GridwellCommands> m_commands;
    std::vector<ResultCode> m_errors;
    bool m_locked = false;
    int m_sheetsChanged = 0;
};

// ---- Formats ----

// A partly bold (italic, underlined) selection loses the attribute everywhere; the next press
// gives it to every cell. Bold refreshes the frozen panes; the others do not need to.
TEST_F(GridwellCommandsTest, TogglesOnAPartlyFormattedSelectionClearThenSetAll) {
    Open();
    struct Case {
        int segment;
        bool Format::*flag;
    };
    const Case cases[] = {{0, &Format::bold}, {1, &Format::italic}, {2, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const auto on = [&](const char* cell) {
            const Format f = FormatOf(cell);
            return c.flag != nullptr ? f.*(c.flag) : f.underline != 0;
        };
        Select("D4", "D4");
        m_commands->boldItalicUnderlineSelected(c.segment);
        ASSERT_TRUE(on("D4"));
        ASSERT_FALSE(on("D5"));
        Select("D4", "D6");
        m_commands->boldItalicUnderlineSelected(c.segment);
        EXPECT_FALSE(on("D4"));
        EXPECT_FALSE(on("D5"));
        Select("D4", "D6");
        m_commands->boldItalicUnderlineSelected(c.segment);
        EXPECT_TRUE(on("D4"));
        EXPECT_TRUE(on("D6"));
    }
    EXPECT_EQ(6, m_grid->refreshes) << "bold and italic refresh the panes, underline does not";
    EXPECT_TRUE(m_errors.empty());
    EXPECT_FALSE(m_grid->redraws.empty());
}

TEST(GridwellCommandsColours, ComponentsAreTruncatedAndPackedRedFirst) {
    struct Case {
        double r, g, b;
        uint32_t packed;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, 0x0000FF}, {0.0, 1.0, 0.0, 0x00FF00},   {0.0, 0.0, 1.0, 0xFF0000},
        {0.5, 0.5, 0.5, 0x7F7F7F}, {0.999, 0.0, 0.0, 0x0000FE}, {1.5, -0.2, 0.0, 0x0000FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, GridwellCommands::packRgb(c.r, c.g, c.b)) << c.r << " " << c.g;
}

// The overlay's choice lands as the text colour (tag 1000) or the fill (1001); any other tag
// changes nothing, and the selection redraws every time.
TEST_F(GridwellCommandsTest, ColourOverlayChoiceLandsByTag) {
    Open();
    Select("B2", "C3");
    // Colours of the workbook's palette, which an .xls keeps exactly.
    m_commands->colorPickerViewSetColor(1000, 1.0, 1.0, 0.0);
    Format f = FormatOf("C3");
    EXPECT_EQ(255, f.text[0]);
    EXPECT_EQ(255, f.text[1]);
    EXPECT_EQ(0, f.text[2]);
    Select("B2", "C3");
    m_commands->colorPickerViewSetColor(1001, 0.0, 0.0, 1.0);
    f = FormatOf("B2");
    EXPECT_EQ(0, f.fill[0]);
    EXPECT_EQ(255, f.fill[2]);
    EXPECT_EQ(255, f.text[0]) << "the fill leaves the text colour";
    const int steps = UndoDepth();
    m_commands->colorPickerViewSetColor(999, 1, 1, 1);
    EXPECT_EQ(steps, UndoDepth());
    EXPECT_EQ(3, m_grid->limitedRedraws);
    EXPECT_TRUE(m_errors.empty());
}

// The date and time segments apply the locale's first default format (not the current one
// converted); number and currency convert; choosing the category the selection has, or its
// alignment, makes no undo step. The fourth alignment segment is general (0).
TEST_F(GridwellCommandsTest, ControlsApplyCategoriesAndAlignmentsOnlyWhenTheyChange) {
    Open();
    Type("E5", "1234.5");
    const auto defaultText = [&](uint32_t category) {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_number_format* n = nullptr;
        EXPECT_EQ(kResultOk,
                  gdw_file_number_format_create_from_default(m_file->file(), category, 0, &n));
        const uint16_t* text = gdw_number_format_text(n);
        std::u16string out;
        while (text != nullptr && *text != 0)
            out.push_back(char16_t(*text++));
        (void)gdw_number_format_release(&n);
        return out;
    };
    const auto segmentNow = [&] {
        GridwellCommands::FormatSnapshot* s = m_commands->beginFormatSnapshot();
        const int segment = m_commands->categorySegment(s);
        m_commands->endFormatSnapshot(s);
        return segment;
    };
    for (int segment : {3, 4, 2, 1, 0}) {
        SCOPED_TRACE(segment);
        Select("E5", "E5");
        const int before = UndoDepth();
        m_commands->cellFormattingSelected(segment);
        EXPECT_EQ(before + 1, UndoDepth());
        Select("E5", "E5");
        EXPECT_EQ(segment, segmentNow());
        if (segment >= 3)
            EXPECT_EQ(defaultText(segment == 3 ? GDW_NF_DATE : GDW_NF_TIME), FormatOf("E5").number);
        // The same segment again: nothing to do.
        Select("E5", "E5");
        const int steps = UndoDepth();
        m_commands->cellFormattingSelected(segment);
        EXPECT_EQ(steps, UndoDepth());
    }

    struct Align {
        int segment;
        uint32_t value;
    };
    for (const Align a : {Align{2, 3}, Align{0, 1}, Align{1, 2}, Align{3, 0}}) {
        SCOPED_TRACE(a.segment);
        Select("E5", "E5");
        m_commands->alignmentSelected(a.segment);
        EXPECT_EQ(a.value, FormatOf("E5").halign);
        Select("E5", "E5");
        const int steps = UndoDepth();
        m_commands->alignmentSelected(a.segment);
        EXPECT_EQ(steps, UndoDepth()) << "already so";
    }
    EXPECT_TRUE(m_errors.empty());
}

// Cells of different alignments show no segment; any segment, general among them, then aligns
// every cell.
TEST_F(GridwellCommandsTest, MixedAlignmentsShowNoSegmentAndTakeAnyChosenOne) {
    Open();
    Select("A8", "A8");
    m_commands->alignmentSelected(2);
    Select("A8", "B8");
    GridwellCommands::FormatSnapshot* s = m_commands->beginFormatSnapshot();
    EXPECT_EQ(-1, m_commands->alignmentSegment(s));
    m_commands->endFormatSnapshot(s);
    m_commands->alignmentSelected(3);
    EXPECT_EQ(0u, FormatOf("A8").halign);
    EXPECT_EQ(0u, FormatOf("B8").halign);
    Select("A8", "A8");
    m_commands->alignmentSelected(2);
    Select("A8", "B8");
    m_commands->alignmentSelected(0);
    EXPECT_EQ(1u, FormatOf("A8").halign);
    EXPECT_EQ(1u, FormatOf("B8").halign);
    EXPECT_TRUE(m_errors.empty());
}

// More cells than one format change may give formats of their own: "Cannot Format", not the
// insert's message, and nothing changed.
TEST_F(GridwellCommandsTest, EngineFormatLimitShowsCannotFormat) {
    Open();
    // 255 columns by 5,000 rows (all 256 columns would be whole rows).
    ASSERT_EQ(kResultOk, m_grid->setSelection(0, 0, 4999, 254));
    m_commands->boldItalicUnderlineSelected(0);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ("Cannot Format", LastAlertTitle());
    EXPECT_EQ("The selection is too large to format at once.",
              m_alerts.Alerts().back().request.message);
    EXPECT_FALSE(FormatOf("H100").bold);
    // Whole columns are one record each: allowed.
    ASSERT_EQ(kResultOk, m_grid->setSelection(0, 7, GridwellFile::maxRows - 1, 8));
    m_commands->boldItalicUnderlineSelected(0);
    EXPECT_EQ(1u, m_alerts.Alerts().size());
    EXPECT_TRUE(FormatOf("I4000").bold);
}

// ---- Clipboard ----

// Copy fills the engine clipboard and the tab-separated text file in the scratch folder, whose
// text goes to the system clipboard; paste takes only the engine's clipboard.
TEST_F(GridwellCommandsTest, CopyGivesTheCellsTextAndPasteOnlyTheWorkbooksCells) {
    Open();
    Type("H20", "one");
    Type("I20", "two");
    Type("H21", "3");
    Type("I21", "=H21*2");
    // Text copied in another program: nothing of this workbook to paste.
    m_clipboard.text = "from elsewhere";
    Select("K30", "K30");
    EXPECT_FALSE(m_commands->canPerformAction(GridwellCommands::EditAction::kPaste));
    EXPECT_TRUE(m_commands->canPerformAction(GridwellCommands::EditAction::kCopy));
    EXPECT_TRUE(m_commands->canPerformAction(GridwellCommands::EditAction::kCut));
    EXPECT_FALSE(m_commands->canPerformAction(GridwellCommands::EditAction::kOther));

    Select("H20", "I21");
    m_commands->copy();
    EXPECT_EQ("one\ttwo\n3\t6\n", m_clipboard.text);
    EXPECT_EQ(fs::path(m_file->folder()) / "gdw_tab_clipboard.txt",
              fs::path(m_commands->tabClipboardFile()));
    EXPECT_TRUE(fs::exists(m_commands->tabClipboardFile()));

    Select("K30", "K30");
    EXPECT_TRUE(m_commands->canPerformAction(GridwellCommands::EditAction::kPaste));
    m_commands->paste();
    std::string text;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "L31", &text));
    EXPECT_EQ("6", text) << "the formula moved with the cells";
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "K30", &text));
    EXPECT_EQ("one", text);
    EXPECT_EQ(1, m_grid->formulaBarResets);
    EXPECT_EQ(1, m_grid->workbookRedraws);
    EXPECT_TRUE(m_errors.empty());
}

// A locked workbook: cut and paste show "Locked File" and change nothing; copy still works.
TEST_F(GridwellCommandsTest, LockedWorkbookCopiesButRefusesCutAndPaste) {
    Open();
    Type("H20", "kept");
    Select("H20", "H20");
    m_commands->copy();
    m_locked = true;
    const int steps = UndoDepth();
    Select("H20", "H20");
    m_commands->cut();
    EXPECT_EQ("Locked File", LastAlertTitle());
    Select("K3", "K3");
    m_commands->paste();
    EXPECT_EQ(2u, m_alerts.Alerts().size());
    EXPECT_EQ(steps, UndoDepth());
    std::string text;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "H20", &text));
    EXPECT_EQ("kept", text);
    m_clipboard.text.clear();
    Select("H20", "H20");
    m_commands->copy();
    EXPECT_EQ("kept\n", m_clipboard.text);
    EXPECT_EQ(2u, m_alerts.Alerts().size());
}

// Every other changing command refuses too, before any engine call.
TEST_F(GridwellCommandsTest, LockedWorkbookRefusesEveryChange) {
    Open();
    m_locked = true;
    const std::vector<std::function<void()>> commands = {
        [&] { m_commands->boldItalicUnderlineSelected(0); },
        [&] { m_commands->alignmentSelected(2); },
        [&] { m_commands->cellFormattingSelected(2); },
        [&] { (void)m_commands->clearCells(); },
        [&] { m_commands->insertRows(); },
        [&] { m_commands->insertColumns(); },
        [&] { (void)m_commands->deleteRow(); },
        [&] { m_commands->hideUnhide(20); },
        [&] { m_commands->hideUnhide(23); },
        [&] { m_commands->toggleFreezePanes(); },
        [&] { (void)m_commands->deleteSheet(0); },
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        Select("B2", "B3");
        commands[i]();
        EXPECT_EQ("Locked File", LastAlertTitle());
        EXPECT_FALSE(CanUndo());
    }
    EXPECT_FALSE(m_grid->frozen);
    EXPECT_TRUE(RowShown(1));
    EXPECT_TRUE(m_errors.empty());
}

// Ctrl+Z and Ctrl+Shift+Z: with nothing either way "Nothing To Undo" slides in; otherwise the
// step is taken (an undo key with only redo possible does nothing).
TEST_F(GridwellCommandsTest, UndoKeysAskTheUndoManager) {
    Open();
    m_commands->undoKey();
    ASSERT_EQ("Nothing To Undo", LastAlertTitle());
    EXPECT_TRUE(m_alerts.Alerts().back().request.slideIn);
    Type("H30", "5");
    m_commands->undoKey();
    std::string text;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "H30", &text));
    EXPECT_EQ("", text);
    m_commands->undoKey();
    m_commands->redoKey();
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "H30", &text));
    EXPECT_EQ("5", text);
    EXPECT_EQ(1u, m_alerts.Alerts().size());
}

// ---- Rows, columns, panes ----

// Rows 1 to 9 frozen: three rows inserted at row 5 widen the block to 12, at row 12 leave it
// at 9; deleting more rows than lie frozen below the first deleted one leaves none, never a
// negative count. Columns the same way.
TEST_F(GridwellCommandsTest, FrozenBlockMovesWithInsertedAndDeletedRowsAndColumns) {
    Open();
    struct Case {
        bool rows, insert;
        int first, last; // selected, from 0
        int extentBefore, extentAfter;
    };
    const Case cases[] = {
        {true, true, 4, 6, 9, 12}, {true, true, 11, 13, 9, 9}, {true, true, 9, 9, 9, 9},
        {true, false, 4, 6, 9, 6}, {true, false, 4, 19, 9, 0}, {true, false, 9, 10, 9, 9},
        {false, true, 0, 1, 3, 5}, {false, false, 1, 5, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + std::to_string(c.insert) + " " +
                     std::to_string(c.first));
        m_grid->extent =
            c.rows ? gdw_cell_reference{2, c.extentBefore} : gdw_cell_reference{c.extentBefore, 2};
        if (c.rows)
            ASSERT_EQ(kResultOk, m_grid->setSelection(c.first, 1, c.last, 2));
        else
            ASSERT_EQ(kResultOk, m_grid->setSelection(1, c.first, 2, c.last));
        const int refreshes = m_grid->refreshes;
        if (c.insert)
            c.rows ? m_commands->insertRows() : m_commands->insertColumns();
        else
            m_commands->performCurrentDelayedAction(c.rows ? 5 : 4);
        const gdw_cell_reference e = m_grid->extent;
        EXPECT_EQ(c.extentAfter, c.rows ? e.row : e.column);
        EXPECT_EQ(2, c.rows ? e.column : e.row) << "the other edge stays";
        EXPECT_EQ(c.extentAfter != c.extentBefore ? refreshes + 1 : refreshes, m_grid->refreshes);
        int32_t r1, c1, r2, c2;
        ASSERT_EQ(kResultOk, m_grid->getSelection(&r1, &c1, &r2, &c2));
        EXPECT_EQ(c.first, c.rows ? r1 : c1) << "the selection stays";
    }
    EXPECT_TRUE(m_errors.empty());
}

// Inserted rows really move the cells; the delete's confirmation answers a command that the
// engine refuses for pushing cells off the sheet by reporting it and changing nothing.
TEST_F(GridwellCommandsTest, InsertMovesCellsAndAFullSheetRefusesIt) {
    Open();
    Type("A5", "five");
    Select("A3", "A4");
    m_commands->insertRows();
    std::string text;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "A7", &text));
    EXPECT_EQ("five", text);
    Type("A65536", "last");
    Select("A3", "A3");
    m_commands->insertRows();
    ASSERT_EQ(1u, m_errors.size());
    EXPECT_EQ(0x07371716u, m_errors[0]);
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*m_file, "A7", &text));
    EXPECT_EQ("five", text);
    EXPECT_GE(m_grid->labelClears, 2);
}

// Unhide Rows (Columns) with one row (column) selected unhides the one above (left of) it too;
// with the first row selected only that row is asked for.
TEST_F(GridwellCommandsTest, UnhideAroundASingleRowOrColumn) {
    Open();
    Select("A4", "A4");
    m_commands->hideUnhide(20);
    ASSERT_FALSE(RowShown(3));
    Select("A5", "A5");
    m_commands->hideUnhide(21);
    EXPECT_TRUE(RowShown(3));
    Select("A1", "A1");
    m_commands->hideUnhide(21);
    EXPECT_TRUE(m_errors.empty());

    Select("C1", "C1");
    m_commands->hideUnhide(22);
    const auto columnWidth = [&](int column) {
        std::lock_guard<GridwellFile> lock(*m_file);
        EXPECT_EQ(kResultOk, gdw_set_dpi(m_file->file(), 96));
        const gdw_cell_reference cell{column, 0};
        int32_t w = 0;
        EXPECT_EQ(kResultOk, gdw_get_cell_bounds_from_reference(m_file->file(), 0, &cell, nullptr,
                                                                nullptr, &w, nullptr));
        return w;
    };
    ASSERT_EQ(0, columnWidth(2));
    Select("D1", "D1");
    m_commands->hideUnhide(23);
    EXPECT_GT(columnWidth(2), 0);
    // Rows redraw from the selection's top, columns from its left edge.
    ASSERT_GE(m_grid->redraws.size(), 2u);
    EXPECT_EQ(0, m_grid->redraws.back().y);
    EXPECT_EQ(m_grid->selection.x, m_grid->redraws.back().x);
    EXPECT_EQ(FLT_MAX, m_grid->redraws.back().width);
    EXPECT_TRUE(m_errors.empty());
}

// The freeze item freezes from the top left visible cell (the scroll position snaps to its
// corner) and the active cell; in the first column rows only, in the first row columns only.
// While frozen it unfreezes.
TEST_F(GridwellCommandsTest, FreezeSnapsToTheTopLeftCellAndTakesOneAxisOnTheEdges) {
    Open();
    struct Case {
        GridwellViewRect active;
        GridwellPoint extent;
    };
    m_grid->offset = {3, 3}; // inside A1
    const Case cases[] = {
        {{0, 80, 64, 20}, {0, 80}},   // column A: rows only (extent x at the snapped offset)
        {{128, 0, 64, 20}, {128, 0}}, // row 1: columns only
        {{128, 80, 64, 20}, {128, 80}},
    };
    for (const Case& c : cases) {
        m_grid->active = c.active;
        m_grid->frozen = false;
        m_commands->toggleFreezePanes();
        EXPECT_TRUE(m_grid->frozen);
        EXPECT_EQ((GridwellPoint{0, 0}), m_grid->offset) << "snapped to A1's corner";
        EXPECT_EQ(c.extent, m_grid->frozenExtent);
        EXPECT_TRUE(m_grid->frozenSaved);
        m_commands->toggleFreezePanes();
        EXPECT_FALSE(m_grid->frozen);
        m_grid->offset = {3, 3};
    }
    EXPECT_EQ(6, m_grid->fullRedraws);
    EXPECT_TRUE(m_errors.empty());
}

// ---- Go to cell ----

TEST(GridwellCommandsReferences, TypedReferencesWithinTheSheetOnly) {
    struct Case {
        const char* text;
        bool valid;
        int column, row;
    };
    const Case cases[] = {
        {"b12", true, 2, 12},
        {"AA1", true, 27, 1},
        {"C7xyz", true, 3, 7},
        {"IV65536", true, 256, 65536},
        {"A007", true, 1, 7},
        {"12", false, 0, 0},
        {"A0", false, 0, 0},
        {"A", false, 0, 0},
        {"", false, 0, 0},
        {"IW1", false, 0, 0},
        {"A65537", false, 0, 0},
        {"A123456789012345678901234567890", false, 0, 0},
        // Once wrapping round 2^32 to row 1 and column 1.
        {"A4294967297", false, 0, 0},
        {"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1", false, 0, 0},
        {"AAAAAAB1", false, 0, 0},
        {"1A", false, 0, 0},
        {"\xC3\x84"
         "1",
         false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t column = 0, row = 0;
        EXPECT_EQ(c.valid, GridwellCommands::parseCellReference(c.text, &column, &row)) << c.text;
        if (c.valid) {
            EXPECT_EQ(c.column, column) << c.text;
            EXPECT_EQ(c.row, row) << c.text;
        }
    }
}

// A valid reference selects the cell and scrolls to it; an invalid one gets the alert and the
// code that keeps the dialog open; a hidden cell gets "Cell Hidden" and the selection stays.
TEST_F(GridwellCommandsTest, GoToCellSelectsScrollsOrSaysWhyNot) {
    Open();
    EXPECT_EQ(kResultOk, m_commands->goToCell("c7xyz"));
    int32_t r1, c1, r2, c2;
    ASSERT_EQ(kResultOk, m_grid->getSelection(&r1, &c1, &r2, &c2));
    EXPECT_EQ(6, r1);
    EXPECT_EQ(2, c1);
    ASSERT_EQ(1u, m_grid->scrolledTo.size());
    EXPECT_EQ(2, m_grid->scrolledTo[0].column);
    EXPECT_TRUE(m_alerts.Alerts().empty());

    EXPECT_EQ(kGridwellInvalidCellRef, m_commands->goToCell("A4294967297"));
    EXPECT_EQ("Invalid Cell", LastAlertTitle());
    EXPECT_NE(std::string::npos, m_alerts.Alerts().back().request.message.find("IV65536"));

    Select("E1", "E1");
    m_commands->hideUnhide(22);
    Select("A1", "A1");
    EXPECT_EQ(kResultOk, m_commands->goToCell("E9"));
    EXPECT_EQ("Cell Hidden", LastAlertTitle());
    ASSERT_EQ(kResultOk, m_grid->getSelection(&r1, &c1, &r2, &c2));
    EXPECT_EQ(0, r1);
    EXPECT_EQ(0, c1);
    EXPECT_EQ(1u, m_grid->scrolledTo.size());
}

// ---- Sheets ----

TEST_F(GridwellCommandsTest, TheOnlyWorksheetIsNotDeleted) {
    Open();
    uint32_t before = 0;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        ASSERT_EQ(kResultOk, gdw_get_sheet_count(m_file->file(), &before));
    }
    EXPECT_EQ(kGridwellLastDataSheet, m_commands->deleteSheet(0));
    m_commands->performCurrentDelayedAction(6);
    ASSERT_EQ(1u, m_errors.size());
    EXPECT_EQ(kGridwellLastDataSheet, m_errors[0]);
    uint32_t after = 0;
    std::lock_guard<GridwellFile> lock(*m_file);
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(m_file->file(), &after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(0, m_sheetsChanged);
}

// The only worksheet beside two chart sheets (made by openpyxl) is not deleted either.
struct GridwellCommandsPeer : GridwellCommandsTest {};

TEST_F(GridwellCommandsPeer, TheOnlyWorksheetBesideChartSheetsIsNotDeleted) {
    const std::string path = (m_dir / "charts.xlsx").string();
    const testsupport::RunResult made = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom openpyxl import Workbook\nfrom openpyxl.chart import BarChart\n"
         "wb = Workbook(); wb.active['A1'] = 1\n"
         "for n in ('C1', 'C2'):\n    wb.create_chartsheet(n).add_chart(BarChart())\n"
         "wb.save(sys.argv[1])\n",
         path},
        120);
    ASSERT_EQ(made.status, 0) << made.err;
    Open(path);
    uint32_t count = 0;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        ASSERT_EQ(kResultOk, gdw_get_sheet_count(m_file->file(), &count));
    }
    ASSERT_EQ(3u, count);
    m_commands->performCurrentDelayedAction(6);
    ASSERT_EQ(1u, m_errors.size());
    EXPECT_EQ(kGridwellLastDataSheet, m_errors[0]);
    std::lock_guard<GridwellFile> lock(*m_file);
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(m_file->file(), &count));
    EXPECT_EQ(3u, count);
}

} // namespace test_gridwell_commands
