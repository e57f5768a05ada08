// Find in the workbook over a real workbook of three sheets: matches across sheets and after the
// restart at the top, a text found nowhere reported once per press, cells of hidden rows passed
// over, the restart after an option or the text changed, the next start cell at the ends of
// rows and sheets, Find Next after a sheet insertion, the options as stored and as the engine
// gets them, and their reset at a fresh open (kept on resumption).
#include "appbase/user-defaults.h"
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/gridwell-find.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_gridwell_find {

namespace fs = std::filesystem;
using gridwell_world::World;
using State = GridwellDocumentViewController::State;

/// The grid as a test sees it: the selection and the shown sheet are remembered, matches are
/// recorded as the cells they select.
class FakeGrid : public IGridwellFindGrid {
public:
    explicit FakeGrid(int sheets) : m_sheets(sheets) {}
    int sheetNumber() const override { return sheet; }
    double zoomScale() const override { return 1.0; }
    double viewScale() const override { return 1.0; }
    bool selectionStart(int32_t* r, int32_t* c) override {
        *r = row;
        *c = column;
        return true;
    }
    void showSheet(int s) override {
        sheet = s;
        switches.push_back(s);
    }
    void showMatch(const GridwellPixelRect& rect, gdw_cell_reference cell) override {
        row = cell.row;
        column = cell.column;
        matches.push_back({sheet, cell.row, cell.column});
        EXPECT_GT(rect.width, 0);
        EXPECT_GT(rect.height, 0);
    }
    int findDisplayableSheetNear(int s) override { return s >= 0 && s < m_sheets ? s : 0; }
    int findDisplayableSheetAfterWrapped(int s) override { return s >= 0 && s < m_sheets ? s : 0; }

    int sheet = 0, row = 0, column = 0;
    std::vector<int> switches;
    std::vector<find_selection> matches;

private:
    int m_sheets;
};

class FakeChrome : public IGridwellFindChrome {
public:
    std::string findText() const override { return text; }
    void setFindMode(bool on, const std::string& t) override {
        mode = on;
        if (on)
            text = t;
    }
    bool toggleOptions() override { return showing = !showing; }
    void focusGrid() override { gridFocused++; }
    std::string text;
    bool mode = false, showing = false;
    int gridFocused = 0;
};

/// Engine calls seen by the test (the engine answers them).
struct Seen {
    static Seen& Get() {
        static Seen seen;
        return seen;
    }
    std::vector<std::array<int32_t, 4>> starts; // sheet, row, column, scope
    std::vector<uint32_t> options;
    int findNexts = 0;
    ResultCode failFindNext = 0;
    void Reset() { *this = Seen{}; }
};

ResultCode SeenInitialize(gdw_file* h, int32_t s, int32_t r, int32_t c, uint32_t scope,
                          uint32_t limit) {
    Seen::Get().starts.push_back({s, r, c, int32_t(scope)});
    return gdw_find_initialize_find_replace(h, s, r, c, scope, limit);
}
ResultCode SeenParameters(gdw_file* h, const uint16_t* f, const uint16_t* r, uint32_t o) {
    Seen::Get().options.push_back(o);
    return gdw_find_set_find_replace_parameters(h, f, r, o);
}
ResultCode SeenFindNext(gdw_file* h, uint32_t* state, gdw_find_match* match) {
    Seen::Get().findNexts++;
    if (Seen::Get().failFindNext != 0)
        return Seen::Get().failFindNext;
    return gdw_find_find_next(h, state, match);
}

const GridwellFindEngine& SeenEngine() {
    static const GridwellFindEngine engine = [] {
        GridwellFindEngine e;
        e.initialize = &SeenInitialize;
        e.setParameters = &SeenParameters;
        e.findNext = &SeenFindNext;
        return e;
    }();
    return engine;
}

/// Three sheets: "Zebra" in C3 and "zebra" in A6 (a hidden row) of the first, nothing in the
/// second, "zebra stripes" in B5 of the third.
class GridwellFindTest : public ::testing::Test {
protected:
    void SetUp() override {
        Seen::Get().Reset();
        m_path = (fs::path(m_world.home) / "Documents" / "find.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(m_path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), 1));
            ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), 2));
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 0));
        }
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "C3", "Zebra"));
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "A6", "zebra"));
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_hide_rows(m_file->file(), 5, 5));
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 2));
        }
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "B5", "zebra stripes"));
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 0));
        }
        m_find = std::make_unique<GridwellFind>(m_file, m_store, m_world.alerts, m_grid, m_chrome,
                                                &SeenEngine());
    }
    void TearDown() override {
        m_find.reset();
        if (m_file)
            (void)m_file->closeFile();
    }
    /// Enters find mode at A1 of the first sheet and types `text`.
    void Start(const std::string& text) {
        m_find->showFindView();
        m_chrome.text = text;
        m_find->findTextDidChange();
    }
    size_t NotFoundAlerts() const {
        size_t n = 0;
        for (const auto& shown : m_world.alerts.Alerts())
            n += shown.request.title == "Text not found.";
        return n;
    }

    World m_world;
    std::string m_path;
    std::shared_ptr<GridwellFile> m_file;
    MemoryUserDefaults m_store;
    FakeGrid m_grid{3};
    FakeChrome m_chrome;
    std::unique_ptr<GridwellFind> m_find;
};

// Each press's match, sheet by sheet, for both scopes and case sensitivity: the hidden A6 is
// never shown, and after the last match the search starts again at the top (of the sheet or
// of the workbook) and finds the first one again.
TEST_F(GridwellFindTest, PressesFindTheMatchesInOrderAndAgainAfterTheRestart) {
    const struct {
        const char* name;
        int64_t within;
        bool caseSensitive;
        std::vector<find_selection> presses;
    } cases[] = {
        {"sheet", 1, false, {{0, 2, 2}, {0, 2, 2}, {0, 2, 2}}},
        {"workbook", 0, false, {{0, 2, 2}, {2, 4, 1}, {0, 2, 2}, {2, 4, 1}}},
        {"workbook, case", 0, true, {{2, 4, 1}, {2, 4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GDWFindPreferences::setFindWithin(m_store, c.within);
        GDWFindPreferences::setCaseSensitiveSearch(m_store, c.caseSensitive);
        m_grid = FakeGrid(3);
        Start("zebra");
        for (size_t i = 0; i < c.presses.size(); ++i) {
            SCOPED_TRACE(i);
            m_find->doFindNext();
            ASSERT_EQ(m_grid.matches.size(), i + 1);
            EXPECT_EQ(m_grid.matches.back(), c.presses[i]);
            EXPECT_EQ(m_find->currentFindSelection(), c.presses[i]);
        }
        EXPECT_EQ(NotFoundAlerts(), 0u);
        m_find->hideFindView();
    }
}

// A match on another sheet switches to it before it is shown, and back for the next match.
TEST_F(GridwellFindTest, AMatchOnAnotherSheetShowsThatSheet) {
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinWorkbook);
    Start("stripes");
    m_find->doFindNext();
    EXPECT_EQ(m_grid.switches, std::vector<int>{2});
    m_grid.sheet = 0;
    m_find->doFindNext();
    EXPECT_EQ(m_grid.switches, (std::vector<int>{2, 2}));
    EXPECT_EQ(m_grid.matches.size(), 2u);
}

// A text found nowhere gives exactly one "Text not found." per press and shows nothing; the
// next press starts again from the same place.
TEST_F(GridwellFindTest, NoMatchIsReportedOncePerPress) {
    for (const int64_t within : {kGDWFindWithinSheet, kGDWFindWithinWorkbook}) {
        SCOPED_TRACE(within);
        m_world.alerts.Clear();
        GDWFindPreferences::setFindWithin(m_store, within);
        Start("quagga");
        m_find->doFindNext();
        EXPECT_EQ(NotFoundAlerts(), 1u);
        const find_selection before = m_find->currentFindSelection();
        m_find->doFindNext();
        EXPECT_EQ(NotFoundAlerts(), 2u);
        EXPECT_EQ(m_find->currentFindSelection(), before);
        EXPECT_TRUE(m_grid.matches.empty());
        m_find->hideFindView();
    }
    // Text in a hidden row only counts as not found.
    m_world.alerts.Clear();
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinSheet);
    GDWFindPreferences::setSearchEntireCell(m_store, true);
    GDWFindPreferences::setCaseSensitiveSearch(m_store, true);
    Start("zebra");
    m_find->doFindNext();
    EXPECT_EQ(NotFoundAlerts(), 1u);
    EXPECT_TRUE(m_grid.matches.empty());
}

// An empty field asks nothing of the engine; a failing engine call ends the press without a
// word.
TEST_F(GridwellFindTest, EmptyFieldAndFailedCallsSayNothing) {
    Start("");
    m_find->doFindNext();
    EXPECT_EQ(Seen::Get().findNexts, 0);
    EXPECT_EQ(m_find->findNextItemState(), 2);
    m_chrome.text = "zebra";
    EXPECT_EQ(m_find->findNextItemState(), 0);
    Seen::Get().failFindNext = kErrNoMemory;
    m_find->doFindNext();
    EXPECT_EQ(Seen::Get().findNexts, 1);
    EXPECT_TRUE(m_grid.matches.empty());
    EXPECT_TRUE(m_world.alerts.Alerts().empty());
}

// An option turned on after a match restarts the search at the cell after it, with the new
// option word; a second change before any press restarts at the same cell. The scope word
// follows the stored scope.
TEST_F(GridwellFindTest, OptionsRestartAfterTheMatchWithTheirWords) {
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinWorkbook);
    Start("zebra");
    ASSERT_EQ(Seen::Get().starts.back(), (std::array<int32_t, 4>{0, 0, 0, 2}));
    EXPECT_EQ(Seen::Get().options.back(), 0u);
    m_find->doFindNext();
    ASSERT_EQ(m_grid.matches.back(), (find_selection{0, 2, 2}));

    GDWFindPreferences::setSearchEntireCell(m_store, true);
    m_find->optionsChanged();
    EXPECT_EQ(Seen::Get().starts.back(), (std::array<int32_t, 4>{0, 2, 3, 2}));
    EXPECT_EQ(Seen::Get().options.back(), 2u);
    EXPECT_TRUE(m_find->pendingFindParamsUpdate());

    GDWFindPreferences::setCaseSensitiveSearch(m_store, true);
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinSheet);
    m_find->optionsChanged();
    EXPECT_EQ(Seen::Get().starts.back(), (std::array<int32_t, 4>{0, 2, 2, 1}));
    EXPECT_EQ(Seen::Get().options.back(), 3u);

    // "zebra" as a whole cell with case: neither "Zebra" nor the hidden cell.
    m_find->doFindNext();
    EXPECT_FALSE(m_find->pendingFindParamsUpdate());
    EXPECT_EQ(m_grid.matches.size(), 1u);
    EXPECT_EQ(NotFoundAlerts(), 1u);
}

// The next start cell: the next column, column 0 of the next row, and past the last cell the
// first cell of the same sheet or of the next one (the first again after the last).
TEST_F(GridwellFindTest, NextStartCell) {
    const int lastRow = GridwellFile::maxRows - 1, lastColumn = GridwellFile::maxColumns - 1;
    const struct {
        find_selection from;
        int64_t within;
        find_selection next;
    } cases[] = {
        {{0, 4, 7}, 1, {0, 4, 8}},
        {{1, 4, lastColumn}, 1, {1, 5, 0}},
        {{1, lastRow, lastColumn}, 1, {1, 0, 0}},
        {{1, lastRow, lastColumn}, 0, {2, 0, 0}},
        {{2, lastRow, lastColumn}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        GDWFindPreferences::setFindWithin(m_store, c.within);
        m_grid.sheet = c.from.sheet;
        m_grid.row = c.from.row;
        m_grid.column = c.from.column;
        m_find->setFindSelectionFromCurrentSelection();
        EXPECT_EQ(m_find->nextFindSelection(), c.next)
            << c.from.sheet << " " << c.from.row << " " << c.from.column << " " << c.within;
    }
}

// Inserting a sheet ends the engine's pass; the next press starts a new one after the
// selection and finds the match on its sheet's new place.
TEST_F(GridwellFindTest, FindNextAfterASheetInsertion) {
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinWorkbook);
    Start("stripes");
    m_find->doFindNext();
    ASSERT_EQ(m_grid.matches.size(), 1u);
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), 0));
    }
    m_grid = FakeGrid(4);
    m_find->doFindNext();
    ASSERT_EQ(m_grid.matches.size(), 1u);
    EXPECT_EQ(m_grid.matches[0], (find_selection{3, 4, 1}));
    EXPECT_TRUE(m_world.alerts.Alerts().empty());
}

// Leaving find mode stores the text; entering again fills the field with it.
TEST_F(GridwellFindTest, TheTextOutlivesFindMode) {
    Start("zebra");
    m_find->hideFindView();
    EXPECT_EQ(GDWFindPreferences::getFindString(m_store), "zebra");
    EXPECT_FALSE(m_chrome.mode);
    m_chrome.text.clear();
    m_find->showFindView();
    EXPECT_EQ(m_chrome.text, "zebra");
    EXPECT_TRUE(m_chrome.mode);
    m_find->findFieldDidReturn();
    EXPECT_EQ(m_grid.matches.size(), 1u);
    EXPECT_EQ(m_chrome.gridFocused, 1);
}

// The preferences: written with their defaults at the first use only, with the store's own
// types (a native boolean, integers), a key that is absent reading as nothing.
TEST(GridwellFindPreferences, DefaultsTypesAndFirstUse) {
    MemoryUserDefaults store;
    EXPECT_EQ(GDWFindPreferences::getFindWithin(store), 0);
    EXPECT_FALSE(GDWFindPreferences::getPrefsSet(store));
    GDWFindPreferences::initialize(store);
    EXPECT_EQ(GDWFindPreferences::getFindWithin(store), 1);
    EXPECT_EQ(GDWFindPreferences::getLookIn(store), 1);
    EXPECT_EQ(store.Get("GDWFind_CaseSensitive").GetKind(), PropertyValue::Kind::kBool);
    EXPECT_EQ(store.Get("GDWFind_SearchEntireCell").GetKind(), PropertyValue::Kind::kBool);
    EXPECT_EQ(store.Get("GDWFind_FindWithin").GetKind(), PropertyValue::Kind::kInt);
    EXPECT_EQ(store.Get("GDWFind_String").GetKind(), PropertyValue::Kind::kString);
    EXPECT_TRUE(store.GetBool("GDWFind_PrefsSet"));
    GDWFindPreferences::setFindWithin(store, 0);
    GDWFindPreferences::setCaseSensitiveSearch(store, true);
    GDWFindPreferences::initialize(store);
    EXPECT_EQ(GDWFindPreferences::getFindWithin(store), 0);
    EXPECT_TRUE(GDWFindPreferences::getCaseSensitiveSearch(store));
    EXPECT_EQ(GridwellFindOptionWord(true, true), 3u);
    EXPECT_EQ(GridwellFindScopeWord(0), 2u);
    EXPECT_EQ(GridwellFindScopeWord(1), 1u);
}

void Choose(IUserDefaults& store) {
    GDWFindPreferences::setCaseSensitiveSearch(store, true);
    GDWFindPreferences::setSearchEntireCell(store, true);
    GDWFindPreferences::setFindWithin(store, kGDWFindWithinWorkbook);
    GDWFindPreferences::setFindString(store, "zebra");
}

// A fresh open resets the options and the text; the resumption of a suspended workbook keeps
// what the user chose.
TEST(GridwellFindPreferences, FreshOpenResetsResumeKeeps) {
    World w;
    const std::string path = w.home + "/Documents/Book.xls";
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    {
        Choose(*w.defaults);
        auto c = w.Make(path);
        ASSERT_TRUE(c);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        EXPECT_FALSE(GDWFindPreferences::getCaseSensitiveSearch(*w.defaults));
        EXPECT_FALSE(GDWFindPreferences::getSearchEntireCell(*w.defaults));
        EXPECT_EQ(GDWFindPreferences::getFindWithin(*w.defaults), kGDWFindWithinSheet);
        EXPECT_EQ(GDWFindPreferences::getFindString(*w.defaults), "");
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        Choose(*w.defaults);
        ASSERT_EQ(c->suspendDocument(), kResultOk);
    }
    auto c = w.Make(path, kDocumentOpenResume);
    ASSERT_TRUE(c);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_TRUE(GDWFindPreferences::getCaseSensitiveSearch(*w.defaults));
    EXPECT_EQ(GDWFindPreferences::getFindWithin(*w.defaults), kGDWFindWithinWorkbook);
    EXPECT_EQ(GDWFindPreferences::getFindString(*w.defaults), "zebra");
}

} // namespace test_gridwell_find
