// Cell entry over a real workbook, offscreen, the touch views on a manual clock: typing over
// the grid starts an edit that Return commits and moves on from, Backspace empties the active
// cell, Shift with an arrow extends the selection, a double tap opens the bar, "=SUM(" shows
// the callout, which fades only when its marked argument changes, a tap drag picks a range into
// the formula, a hold on a row boundary resizes the row, taps, drags and holds on a scrolled
// grid (frozen panes too) reach what is under the finger, a live zoom stretches the headers
// beside the grid and its end lays them out at the new scale, the catalogue inserts a function,
// taps do nothing in find mode, and the bar's limit refuses only lengthening changes (a longer
// cell from a file loads whole and can be shortened). Each pane has one touch view, the
// keyboard follows the bar's focus, and in the application's navigation stack the callout
// stands over the navigation bar and the typed workbooks are saved through the back button's
// close sheet.
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/sheet/function-callout.h"
#include "app/sheet/function-catalogue-view.h"
#include "app/sheet/grid/header-label-source.h"
#include "app/sheet/grid/header-scroll-view.h"
#include "app/sheet/grid/resize-view.h"
#include "app/sheet/grid/selection-view.h"
#include "app/views/tile-job-queue.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/ui/device-profile.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "gallery-golden.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"

namespace gridwell_entry_screen_test {

namespace fs = std::filesystem;

struct HeldPosts {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
    }
};

class GridwellEntryScreen : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        m_dir = fs::temp_directory_path() / ("gridwell-entry-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        m_queue.cancelAllOperations();
        m_queue.waitUntilAllOperationsAreFinished();
        m_posts.runAll();
        m_entry.reset();
        m_screen.reset();
        delete m_widget;
        m_widget = nullptr;
        if (m_file)
            (void)m_file->closeFile();
        m_file.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    void Open(const std::string& source = {}) {
        m_path = (m_dir / (source.empty() ? "sample.xls" : fs::path(source).filename())).string();
        if (source.empty())
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        else
            fs::copy_file(source, m_path, fs::copy_options::overwrite_existing);
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(m_path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
        GridwellDocumentViewServices services;
        services.scheduler = &m_scheduler;
        services.center = &m_center;
        services.defaults = &m_defaults;
        services.tileQueue = &m_queue;
        m_screen = std::make_unique<GridwellDocumentView>(m_file, services);
        m_widget = Half()->newGridwellView(QRect(0, 0, 320, 416), nullptr);
        m_widget->show();
        ASSERT_EQ(kResultOk, Half()->setSheet(0));
        GridwellEntryServices entry;
        entry.scheduler = &m_scheduler;
        entry.handleError = [this](ResultCode code) { m_errors.push_back(code); };
        entry.locked = [this] { return m_locked; };
        entry.showLockedFile = [this] { m_lockedAlerts++; };
        entry.inFindMode = [this] { return m_findMode; };
        entry.barsChanged = [this] { m_barChanges++; };
        entry.device = &m_device;
        entry.setToolbarHidden = [this](bool hidden) { m_toolbarHidden = hidden; };
        m_entry = std::make_unique<GridwellEntry>(*m_screen, m_file, entry);
        Entry()->becomeFirstResponder();
    }
    QRectF Bounds(int row, int column) {
        std::lock_guard<GridwellFile> lock(*m_file);
        EXPECT_EQ(kResultOk, gdw_set_dpi(m_file->file(), GridwellDpi(m_widget->zoomScale(), 1.0)));
        gdw_cell_reference cell{column, row};
        int32_t x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(kResultOk,
                  gdw_get_cell_bounds_from_reference(m_file->file(), 0, &cell, &x, &y, &w, &h));
        return QRectF(x, y, w, h);
    }
    std::array<int32_t, 4> Selection() {
        std::array<int32_t, 4> s{};
        EXPECT_EQ(kResultOk, Half()->getSelectionFromRow(&s[0], &s[1], &s[2], &s[3]));
        return s;
    }
    /// The formula-bar text of a cell as the engine holds it; the selection is put back.
    std::string Value(const char* name) {
        const auto s = Selection();
        gdw_cell_reference cell{};
        EXPECT_TRUE(gridwell_driver::ParseCell(name, &cell));
        std::vector<uint16_t> buffer(64, 0);
        uint16_t length = uint16_t(buffer.size());
        {
            std::lock_guard<GridwellFile> lock(*m_file);
            EXPECT_EQ(kResultOk, gdw_select_cell(m_file->file(), &cell));
            EXPECT_EQ(kResultOk, gdw_get_cell_contents(m_file->file(), buffer.data(), &length));
        }
        EXPECT_EQ(kResultOk, Half()->setSelectionFromRow(s[0], s[1], s[2], s[3]));
        std::u16string text(buffer.begin(), buffer.begin() + std::min<size_t>(length, 63));
        return gridwell_entry::toUtf8(text);
    }
    /// The length of a cell's formula-bar text; the selection is put back afterwards.
    int ContentsLength(int row, int column) {
        const auto s = Selection();
        uint16_t length = 0;
        {
            std::lock_guard<GridwellFile> lock(*m_file);
            gdw_cell_reference cell{column, row};
            EXPECT_EQ(kResultOk, gdw_select_cell(m_file->file(), &cell));
            EXPECT_EQ(kResultOk, gdw_get_cell_contents(m_file->file(), nullptr, &length));
        }
        EXPECT_EQ(kResultOk, Half()->setSelectionFromRow(s[0], s[1], s[2], s[3]));
        return length;
    }
    /// The grid's view half and the entry over it, whoever owns them.
    virtual GridwellDocumentView* Half() { return m_screen.get(); }
    virtual GridwellEntry* Entry() { return m_entry.get(); }
    QWidget* Grid() { return Entry()->touchViewWithTag(kGridTouchViewTag); }
    QWidget* RowHeader() { return m_widget->rowHeaderView()->tileContainerView(); }
    QWidget* ColumnHeader() { return m_widget->columnHeaderView()->tileContainerView(); }
    void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    void Tap(QWidget* w, QPointF at) {
        Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    /// Two taps within the double-tap time: the second is the double tap.
    void DoubleTap(QWidget* w, QPointF at) {
        Tap(w, at);
        m_scheduler.Advance(50);
        Tap(w, at);
    }
    /// A tap, then a second touch that drags from `from` to `to` and lifts.
    void TapDrag(QWidget* w, QPointF from, QPointF to) {
        Tap(w, from);
        m_scheduler.Advance(50);
        Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    /// A press of the mouse at `from`, a drag to `to` and the release.
    void MouseDrag(QWidget* w, QPointF from, QPointF to) {
        Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    /// The row holding content height `y`, among the first hundred; -1 past them.
    int RowAt(double y) {
        for (int row = 0; row < 100; ++row) {
            const QRectF r = Bounds(row, 0);
            if (y >= r.top() && y < r.bottom())
                return row;
        }
        return -1;
    }
    QString BarText() { return m_widget->formulaTextView()->toPlainText(); }
    /// A Ctrl+wheel zoom over the grid, with rows 1 and 2 and columns A and B frozen or not,
    /// checked during its live part and after its end.
    void LiveZoom(bool frozen);

    fs::path m_dir;
    std::string m_path;
    ManualScheduler m_scheduler;
    NotificationCenter m_center;
    MemoryUserDefaults m_defaults;
    HeldPosts m_posts;
    grid::TileJobQueue m_queue{m_posts.poster()};
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<GridwellDocumentView> m_screen;
    GridwellView* m_widget = nullptr;
    std::unique_ptr<GridwellEntry> m_entry;
    std::vector<ResultCode> m_errors;
    bool m_locked = false;
    bool m_findMode = false;
    int m_lockedAlerts = 0;
    int m_barChanges = 0;
    FixedDeviceProfile m_device; // no keyboard rectangle until a test sets one
    bool m_toolbarHidden = false;
};

TEST_F(GridwellEntryScreen, TypingOverTheGridStartsAnEditThatReturnCommits) {
    Open();
    ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(1, 1, 1, 1));
    const std::string before = Value("B2");
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_7);
    EXPECT_EQ(GridwellEntry::Responder::kField, Entry()->responder());
    EXPECT_EQ(QStringLiteral("7"), m_widget->formulaTextField()->text());
    // The field hands over to the expanded view on the next turn; the cell is untouched.
    m_scheduler.RunDue();
    EXPECT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
    EXPECT_TRUE(m_widget->formulaBarExpanded());
    EXPECT_TRUE(Entry()->editingButtonsShown());
    EXPECT_EQ(before, Value("B2"));
    QTest::keyClicks(m_widget->formulaTextView(), "2");
    EXPECT_EQ(QStringLiteral("72"), BarText());
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Return);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ("72", Value("B2"));
    // Moved to B3, whose text the bar now shows; the Return was not inserted.
    EXPECT_EQ((std::array<int32_t, 4>{2, 1, 2, 1}), Selection());
    EXPECT_FALSE(BarText().contains(QLatin1Char('\n')));
    EXPECT_EQ(Bounds(2, 1), Half()->activeCell());
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        ASSERT_EQ(kResultOk, gdw_undo(m_file->file()));
    }
    EXPECT_EQ(before, Value("B2"));
    // Escape cancels an edit: the cell keeps its text, the grid takes the keys again.
    m_scheduler.RunDue();
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_9);
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Escape);
    EXPECT_EQ(GridwellEntry::Responder::kGrid, Entry()->responder());
    EXPECT_FALSE(Entry()->editingButtonsShown());
    EXPECT_FALSE(m_widget->formulaBarExpanded());
}

TEST_F(GridwellEntryScreen, BackspaceEmptiesTheActiveCellAndShiftArrowsExtend) {
    Open();
    ASSERT_TRUE(m_errors.empty());
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "C3", "41"));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "D3", "42"));
    ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(2, 2, 2, 3));
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_Backspace);
    EXPECT_EQ("", Value("C3"));
    EXPECT_EQ("42", Value("D3")); // only the active cell
    EXPECT_EQ((std::array<int32_t, 4>{2, 2, 2, 3}), Selection());
    ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(2, 2, 2, 2));
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ((std::array<int32_t, 4>{2, 2, 3, 3}), Selection());
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_Left);
    EXPECT_EQ((std::array<int32_t, 4>{2, 1, 2, 1}), Selection());
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_End);
    EXPECT_EQ((std::array<int32_t, 4>{2, 255, 2, 255}), Selection());
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ((std::array<int32_t, 4>{0, 0, 0, 0}), Selection());
    // A locked workbook takes no typing.
    m_locked = true;
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_5);
    EXPECT_EQ(GridwellEntry::Responder::kGrid, Entry()->responder());
    EXPECT_NE(QStringLiteral("5"), m_widget->formulaTextField()->text());
}

TEST_F(GridwellEntryScreen, DoubleTapOpensTheBarAndAFormulaGetsItsCalloutAndRange) {
    Open();
    ASSERT_NE(nullptr, Grid());
    DoubleTap(Grid(), Bounds(1, 1).center());
    EXPECT_EQ((std::array<int32_t, 4>{1, 1, 1, 1}), Selection());
    EXPECT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
    EXPECT_TRUE(m_widget->formulaBarExpanded());
    m_widget->formulaTextView()->selectAll();
    QTest::keyClicks(m_widget->formulaTextView(), "=SUM(");
    ASSERT_NE(nullptr, Entry()->functionPopup());
    EXPECT_EQ("SUM", Entry()->functionPopup()->functionName());
    EXPECT_EQ(0, Entry()->functionPopup()->currentParameter());
    // A drag after a tap over A1:A3 picks the range; the selection stays on B2.
    TapDrag(Grid(), Bounds(0, 0).center(), Bounds(2, 0).center());
    EXPECT_EQ(QStringLiteral("=SUM(A1:A3"), BarText());
    EXPECT_EQ((std::array<int32_t, 4>{1, 1, 1, 1}), Selection());
    // A tap then picks one cell with its separator; a later drag replaces it.
    m_scheduler.Advance(1000);
    Tap(Grid(), Bounds(3, 2).center());
    m_scheduler.Advance(1000);
    EXPECT_EQ(QStringLiteral("=SUM(A1:A3,C4"), BarText());
    EXPECT_EQ(1, Entry()->functionPopup()->currentParameter());
    TapDrag(Grid(), Bounds(3, 2).center(), Bounds(4, 3).center());
    EXPECT_EQ(QStringLiteral("=SUM(A1:A3,C4:D5"), BarText());
    QTest::keyClicks(m_widget->formulaTextView(), ")");
    EXPECT_EQ(nullptr, Entry()->functionPopup());
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Return);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ((std::array<int32_t, 4>{2, 1, 2, 1}), Selection());
    EXPECT_EQ("=SUM(A1:A3,C4:D5)", Value("B2"));
}

// Keys that leave the caret in the same argument leave the callout as it stands (no fade, no
// replay of its pop-in); a comma that moves it on cross-fades the mark for a tenth of a second,
// the bubble at full size throughout.
TEST_F(GridwellEntryScreen, TheCalloutFadesOnlyWhenTheMarkedArgumentChanges) {
    Open();
    DoubleTap(Grid(), Bounds(1, 1).center());
    m_widget->formulaTextView()->selectAll();
    QTest::keyClicks(m_widget->formulaTextView(), "=SUM(A1");
    FunctionCalloutView* callout = Entry()->functionPopup();
    ASSERT_NE(nullptr, callout);
    m_scheduler.Advance(FunctionCalloutView::kPopInMs);
    ASSERT_FALSE(callout->animating());
    for (const auto key : {Qt::Key_2, Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right}) {
        QTest::keyClick(m_widget->formulaTextView(), key);
        ASSERT_EQ(callout, Entry()->functionPopup());
        EXPECT_EQ(0, callout->currentParameter());
        EXPECT_FALSE(callout->animating()) << "key " << key;
        EXPECT_EQ(1.0, callout->popInProgress());
    }
    QTest::keyClicks(m_widget->formulaTextView(), ",");
    ASSERT_EQ(callout, Entry()->functionPopup());
    EXPECT_EQ(1, callout->currentParameter());
    EXPECT_TRUE(callout->animating());
    EXPECT_EQ(0.0, callout->fadeProgress());
    EXPECT_EQ(1.0, callout->popInProgress()) << "the fade is not a second pop-in";
    m_scheduler.Advance(FunctionCalloutView::kParameterFadeMs);
    EXPECT_FALSE(callout->animating());
    EXPECT_EQ(1.0, callout->fadeProgress());
}

// A tap on a scrolled grid or header selects the cell, row or column under the finger: the
// touch views' own points leave the offset out (a tap there selected B3 instead of E9).
TEST_F(GridwellEntryScreen, TapsOnAScrolledGridSelectWhatIsUnderTheFinger) {
    Open();
    const QPointF offset(Bounds(0, 3).left(), Bounds(6, 0).top());
    m_widget->setContentOffset(offset);
    ASSERT_EQ(offset, m_widget->contentOffset());
    Tap(Grid(), Bounds(8, 4).center() - offset);
    m_scheduler.Advance(1000);
    EXPECT_EQ((std::array<int32_t, 4>{8, 4, 8, 4}), Selection());
    Tap(RowHeader(), QPointF(10, Bounds(9, 0).center().y() - offset.y()));
    m_scheduler.Advance(1000);
    EXPECT_EQ(9, Selection()[0]);
    EXPECT_EQ(9, Selection()[2]);
}

// A drag on a scrolled grid selects the range under the finger, whether the mouse drags or a
// finger after a tap; a drag down a scrolled row header or across a column header selects the
// rows or columns under it. The touch views' own points leave the offset out: E9:F11 used to
// come out as B3:C5.
TEST_F(GridwellEntryScreen, DragsOnAScrolledGridSelectWhatIsUnderTheFinger) {
    Open();
    const QPointF offset(Bounds(0, 3).left(), Bounds(6, 0).top());
    struct Case {
        const char* name;
        char on; // 'g'rid, 'r'ow header, 'c'olumn header
        bool touch;
        QPointF from, to; // content points
        std::array<int32_t, 4> selection;
    };
    const QPointF e9 = Bounds(8, 4).center(), f11 = Bounds(10, 5).center();
    const QPointF d8 = Bounds(7, 3).center();
    // On the header strips: rows 10 and 12 down the row header, E and F across the columns'.
    const QPointF row10(10, Bounds(9, 0).center().y()), row12(10, Bounds(11, 0).center().y());
    const QPointF columnE(Bounds(0, 4).center().x(), 8), columnF(Bounds(0, 5).center().x(), 8);
    const Case cases[] = {
        {"mouse on the grid", 'g', false, e9, f11, {8, 4, 10, 5}},
        {"finger on the grid, up and left", 'g', true, f11, d8, {10, 5, 7, 3}},
        {"row header", 'r', true, row10, row12, {9, 0, 11, 255}},
        {"column header", 'c', true, columnE, columnF, {0, 4, 65535, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scheduler.Advance(1000);
        m_widget->setContentOffset(offset);
        ASSERT_EQ(offset, m_widget->contentOffset());
        ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(0, 0, 0, 0));
        // Headers scroll along their own axis only.
        const QPointF shift(c.on == 'r' ? 0 : offset.x(), c.on == 'c' ? 0 : offset.y());
        QWidget* view = c.on == 'g' ? Grid() : c.on == 'r' ? RowHeader() : ColumnHeader();
        if (c.touch)
            TapDrag(view, c.from - shift, c.to - shift);
        else
            MouseDrag(view, c.from - shift, c.to - shift);
        m_scheduler.Advance(1000);
        EXPECT_EQ(c.selection, Selection());
        EXPECT_EQ(offset, m_widget->contentOffset()) << "no autoscroll";
    }
}

// A drag held near the bottom edge of a scrolled grid scrolls on, and the range grows from
// where the drag began to the row now under the finger.
TEST_F(GridwellEntryScreen, AnAutoscrollOnAScrolledGridExtendsTheRangeUnderTheFinger) {
    Open();
    const QPointF offset(Bounds(0, 3).left(), Bounds(6, 0).top());
    m_widget->setContentOffset(offset);
    const QPointF from = Bounds(8, 4).center() - offset;
    const QPointF to(from.x(), Grid()->height() - 4);
    Tap(Grid(), from);
    m_scheduler.Advance(50);
    Mouse(Grid(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(Grid(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(Grid(), QEvent::MouseMove, to, Qt::LeftButton);
    ASSERT_TRUE(Entry()->autoscrolling());
    m_scheduler.Advance(5 * gridwell_gestures::kAutoscrollIntervalMs);
    const QPointF moved = m_widget->contentOffset() - offset;
    EXPECT_EQ(0, moved.x());
    EXPECT_GT(moved.y(), 0);
    const int last = RowAt(offset.y() + to.y() + moved.y());
    ASSERT_GT(last, 8);
    EXPECT_EQ((std::array<int32_t, 4>{8, 4, last, 4}), Selection());
    Mouse(Grid(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_FALSE(Entry()->autoscrolling());
}

// A hold on a boundary of a scrolled header grabs the boundary under the finger: its line
// shows there and the row or column before it is resized, no other (the row two above the
// finger's place on the strip used to be).
TEST_F(GridwellEntryScreen, AHoldOnAScrolledHeaderResizesTheRowOrColumnUnderTheFinger) {
    Open();
    const QPointF offset(Bounds(0, 3).left(), Bounds(6, 0).top());
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "row header" : "column header");
        m_scheduler.Advance(1000);
        m_widget->setContentOffset(offset);
        const auto extent = [&](int index) {
            return rows ? Bounds(index, 0).height() : Bounds(0, index).width();
        };
        std::vector<double> before;
        for (int index = 0; index < 12; ++index)
            before.push_back(extent(index));
        const int target = rows ? 8 : 4;
        QWidget* header = rows ? RowHeader() : ColumnHeader();
        const double boundary =
            rows ? Bounds(target, 0).bottom() - offset.y() : Bounds(0, target).right() - offset.x();
        const QPointF at = rows ? QPointF(10, boundary - 2) : QPointF(boundary - 2, 8);
        const QPointF step = rows ? QPointF(0, 6) : QPointF(6, 0);
        Mouse(header, QEvent::MouseButtonPress, at, Qt::LeftButton);
        m_scheduler.Advance(450); // the hold
        ASSERT_TRUE(Entry()->inResizeMode());
        const QPointF line = m_widget->assignedFrame(m_widget->resizeView()).center();
        const QPointF expected =
            header->mapTo(m_widget, rows ? QPointF(0, boundary) : QPointF(boundary, 0));
        EXPECT_NEAR(rows ? expected.y() : expected.x(), rows ? line.y() : line.x(), 1);
        Mouse(header, QEvent::MouseMove, at + step, Qt::LeftButton);
        Mouse(header, QEvent::MouseMove, at + 2 * step, Qt::LeftButton);
        Mouse(header, QEvent::MouseButtonRelease, at + 2 * step, Qt::NoButton);
        EXPECT_FALSE(Entry()->inResizeMode());
        EXPECT_TRUE(m_errors.empty());
        for (int index = 0; index < 12; ++index) {
            EXPECT_NEAR(before[size_t(index)] + (index == target ? 12 : 0), extent(index), 1)
                << "index " << index;
        }
    }
}

// With rows 1 and 2 and columns A and B frozen and the main pane scrolled, a drag within the
// main pane selects the range under the finger, and so do one from the frozen columns' pane
// out over the main pane and one down the row header beside the main pane.
TEST_F(GridwellEntryScreen, DragsOverScrolledFrozenPanesSelectWhatIsUnderTheFinger) {
    Open();
    ASSERT_EQ(kResultOk,
              Half()->freezePanesAtContentOffset(QPointF(0, 0), Bounds(2, 2).topLeft(), false));
    ASSERT_TRUE(m_widget->isFreezingPanes());
    grid::TiledScrollView* main = m_widget->gridScrollView();
    grid::TiledScrollView* columnsPane = m_widget->freezePane3GridScrollView();
    // The main pane shows E9 first beside and below the frozen cells.
    main->setContentOffset(main->contentOffset() +
                           QPointF(Bounds(0, 4).left() - Bounds(0, 2).left(),
                                   Bounds(8, 0).top() - Bounds(2, 0).top()));
    const QPointF mainOffset = main->tileContainerView()->contentOffset();
    ASSERT_GT(mainOffset.y(), 0);
    QWidget* mainTouch = Grid();
    QWidget* columnsTouch = Entry()->touchViewWithTag(kFreezePane3GridTouchViewTag);
    ASSERT_NE(nullptr, columnsTouch);
    const QPointF columnsOffset = columnsPane->tileContainerView()->contentOffset();
    // Where a main-pane cell stands on another touch view.
    const auto overMain = [&](QWidget* view, const QRectF& cell) {
        return view->mapFrom(m_widget, mainTouch->mapTo(m_widget, cell.center() - mainOffset));
    };
    const QPointF f11 = Bounds(10, 5).center() - mainOffset;
    const QPointF g13 = Bounds(12, 6).center() - mainOffset;
    const QPointF b11 = Bounds(10, 1).center() - columnsOffset;
    const QPointF f13 = overMain(columnsTouch, Bounds(12, 5));
    QWidget* rowsTouch = RowHeader();
    const QPointF row11(10, overMain(rowsTouch, Bounds(10, 4)).y());
    const QPointF row13(10, overMain(rowsTouch, Bounds(12, 4)).y());
    struct Case {
        const char* name;
        QWidget* view;
        bool touch;
        QPointF from, to; // on the view
        std::array<int32_t, 4> selection;
    };
    const Case cases[] = {
        {"within the main pane", mainTouch, false, f11, g13, {10, 5, 12, 6}},
        {"from the frozen columns", columnsTouch, false, b11, f13, {10, 1, 12, 5}},
        {"down the row header", rowsTouch, true, row11, row13, {10, 0, 12, 255}},
    };
    const QPointF offset = m_widget->contentOffset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scheduler.Advance(1000);
        ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(0, 0, 0, 0));
        if (c.touch)
            TapDrag(c.view, c.from, c.to);
        else
            MouseDrag(c.view, c.from, c.to);
        EXPECT_EQ(c.selection, Selection());
        EXPECT_EQ(offset, m_widget->contentOffset());
    }
}

TEST_F(GridwellEntryScreen, TapsDoNothingInFindModeAndCommitAPlainValue) {
    Open();
    m_findMode = true;
    Tap(Grid(), Bounds(4, 4).center());
    m_scheduler.Advance(200);
    EXPECT_EQ((std::array<int32_t, 4>{0, 0, 0, 0}), Selection());
    TapDrag(Grid(), Bounds(1, 1).center(), Bounds(3, 3).center());
    EXPECT_EQ((std::array<int32_t, 4>{0, 0, 0, 0}), Selection());
    m_findMode = false;
    // A tap while a value is typed commits it and goes on in the tapped cell.
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_8);
    m_scheduler.RunDue();
    Tap(Grid(), Bounds(4, 4).center());
    m_scheduler.Advance(200);
    EXPECT_EQ("8", Value("A1"));
    EXPECT_EQ((std::array<int32_t, 4>{4, 4, 4, 4}), Selection());
    EXPECT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
}

// In formula mode every tap picks its cell, also one that comes before the last tap's
// double-tap delay has passed: a touch elsewhere cannot make that tap a double tap, so it is
// reported when the next touch begins instead of being dropped.
TEST_F(GridwellEntryScreen, QuickTapsOnTwoCellsInFormulaModeInsertBothReferences) {
    Open();
    DoubleTap(Grid(), Bounds(1, 1).center());
    m_widget->formulaTextView()->selectAll();
    QTest::keyClicks(m_widget->formulaTextView(), "=");
    m_scheduler.Advance(1000);
    Tap(Grid(), Bounds(0, 0).center());
    m_scheduler.Advance(50);
    Tap(Grid(), Bounds(2, 3).center());
    m_scheduler.Advance(200);
    EXPECT_EQ(QStringLiteral("=A1+D3"), BarText());
    EXPECT_TRUE(m_errors.empty());
}

// Each grid pane takes its touches through one touch view, its tile container's own, and the
// entry is its delegate; a mouse drag over it selects a range instead of scrolling. When the
// entry goes, the touch views report to the view half again.
TEST_F(GridwellEntryScreen, EachPaneHasOneTouchViewReportingToTheEntry) {
    Open();
    const std::pair<grid::TiledScrollView*, int> panes[] = {
        {m_widget->gridScrollView(), kGridTouchViewTag},
        {m_widget->freezePane1GridScrollView(), kFreezePane1GridTouchViewTag},
        {m_widget->freezePane2GridScrollView(), kFreezePane2GridTouchViewTag},
        {m_widget->freezePane3GridScrollView(), kFreezePane3GridTouchViewTag},
    };
    for (const auto& [pane, tag] : panes) {
        SCOPED_TRACE(tag);
        auto* container = dynamic_cast<GridTileContainer*>(pane->tileContainerView());
        ASSERT_NE(nullptr, container);
        EXPECT_EQ(container->touchView(), Entry()->touchViewWithTag(tag));
        EXPECT_EQ(Entry()->touchDelegate(), container->touchView()->delegate());
        EXPECT_EQ(1, container->findChildren<controls::TouchDetectingView*>().size());
    }
    auto* rows = dynamic_cast<controls::TouchDetectingView*>(RowHeader());
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(rows, Entry()->touchViewWithTag(kRowTouchViewTag));
    EXPECT_EQ(Entry()->touchDelegate(), rows->delegate());

    // A press and drag of the mouse from B2 to C4 selects B2:C4; the grid stays where it was.
    const QPointF offset = m_widget->contentOffset();
    const QPointF from = Bounds(1, 1).center(), to = Bounds(3, 2).center();
    Mouse(Grid(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(Grid(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(Grid(), QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(Grid(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ((std::array<int32_t, 4>{1, 1, 3, 2}), Selection());
    EXPECT_EQ(offset, m_widget->contentOffset());

    m_entry.reset();
    for (const auto& [pane, tag] : panes) {
        auto* container = static_cast<GridTileContainer*>(pane->tileContainerView());
        EXPECT_EQ(&m_screen->touchDelegate(), container->touchView()->delegate()) << tag;
    }
    EXPECT_EQ(nullptr, rows->delegate());
}

// The keyboard follows the bar's focus: an editor taking it shows the device's keyboard
// rectangle (window coordinates), the grid lays its parts out above what it covers and the
// toolbar hides; the grid taking the keys back hides it. Without a rectangle (a desktop) the
// keyboard covers nothing and the toolbar stays.
TEST_F(GridwellEntryScreen, TheKeyboardFollowsTheBarsFocus) {
    struct Case {
        const char* name;
        std::optional<RectF> keyboard;
        double covered;
    };
    const Case cases[] = {
        {"phone keyboard", RectF{0, 200, 320, 216}, 216},
        {"reaching past the window", RectF{0, 300, 320, 216}, 116},
        {"desktop", std::nullopt, 0},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.SetKeyboardRect(c.keyboard);
        m_scheduler.Advance(1000);
        DoubleTap(Grid(), Bounds(1, 1).center());
        ASSERT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
        EXPECT_EQ(c.covered > 0, Entry()->keyboardUp());
        EXPECT_EQ(c.covered, m_widget->keyboardHeight());
        EXPECT_EQ(c.covered, Entry()->keyboardRect().height());
        EXPECT_EQ(c.covered > 0, m_toolbarHidden);
        // The grid's frame overlaps the edge by a pixel, as it does the window's.
        EXPECT_LE(m_widget->assignedFrame(m_widget->gridScrollView()).bottom(),
                  m_widget->height() - c.covered + 1);
        // The grid taking the keys back hides it.
        Entry()->cancelEditing();
        EXPECT_EQ(GridwellEntry::Responder::kGrid, Entry()->responder());
        EXPECT_FALSE(Entry()->keyboardUp());
        EXPECT_EQ(0, m_widget->keyboardHeight());
        EXPECT_TRUE(Entry()->keyboardRect().isEmpty());
        EXPECT_FALSE(m_toolbarHidden);
    }
    // Typing over the grid starts an edit in the one-line field: the keyboard shows for it too
    // and stays while the field hands the edit to the expanded view.
    m_device.SetKeyboardRect(RectF{0, 200, 320, 216});
    QTest::keyClick(m_widget->gridScrollView(), Qt::Key_7);
    ASSERT_EQ(GridwellEntry::Responder::kField, Entry()->responder());
    EXPECT_TRUE(Entry()->keyboardUp());
    m_scheduler.RunDue();
    EXPECT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
    EXPECT_TRUE(Entry()->keyboardUp());
    EXPECT_EQ(216, m_widget->keyboardHeight());
}

TEST_F(GridwellEntryScreen, AHoldOnARowBoundaryResizesTheRow) {
    Open();
    const QRectF row2 = Bounds(1, 0);
    // The label cache is empty: the hold refills it around the boundary first.
    Half()->clearLabelInfoCaches();
    QWidget* header = RowHeader();
    const QPointF at(10, row2.bottom() - 2);
    Mouse(header, QEvent::MouseButtonPress, at, Qt::LeftButton);
    m_scheduler.Advance(450); // the hold
    EXPECT_TRUE(Entry()->inResizeMode());
    Mouse(header, QEvent::MouseMove, at + QPointF(0, 6), Qt::LeftButton);
    Mouse(header, QEvent::MouseMove, at + QPointF(0, 12), Qt::LeftButton);
    Mouse(header, QEvent::MouseButtonRelease, at + QPointF(0, 12), Qt::NoButton);
    EXPECT_FALSE(Entry()->inResizeMode());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_NEAR(row2.height() + 12, Bounds(1, 0).height(), 1);
    // A drag back to its start changes nothing and records no step.
    bool more = false;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        ASSERT_EQ(kResultOk, gdw_undo(m_file->file()));
        ASSERT_EQ(kResultOk, gdw_more_to_undo(m_file->file(), &more));
    }
    EXPECT_NEAR(row2.height(), Bounds(1, 0).height(), 1);
    Mouse(header, QEvent::MouseButtonPress, at, Qt::LeftButton);
    m_scheduler.Advance(450);
    Mouse(header, QEvent::MouseMove, at + QPointF(0, 8), Qt::LeftButton);
    Mouse(header, QEvent::MouseMove, at, Qt::LeftButton);
    Mouse(header, QEvent::MouseButtonRelease, at, Qt::NoButton);
    bool after = false;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        ASSERT_EQ(kResultOk, gdw_more_to_undo(m_file->file(), &after));
    }
    EXPECT_EQ(more, after);
    // Row 1's top edge cannot be dragged.
    Mouse(header, QEvent::MouseButtonPress, QPointF(10, 2), Qt::LeftButton);
    m_scheduler.Advance(450);
    EXPECT_FALSE(Entry()->inResizeMode());
    Mouse(header, QEvent::MouseButtonRelease, QPointF(10, 2), Qt::NoButton);
    // A locked workbook: "Locked File" once, and the engine is not asked.
    m_locked = true;
    Mouse(header, QEvent::MouseButtonPress, at, Qt::LeftButton);
    m_scheduler.Advance(450);
    Mouse(header, QEvent::MouseMove, at + QPointF(0, 8), Qt::LeftButton);
    Mouse(header, QEvent::MouseButtonRelease, at + QPointF(0, 8), Qt::NoButton);
    EXPECT_EQ(1, m_lockedAlerts);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_NEAR(row2.height(), Bounds(1, 0).height(), 1);
}

/// Where row or column `index` stands on the grid view, along its axis (start, length): through
/// `pane`'s container, which carries the live zoom.
std::pair<double, double> PaneSpan(GridwellView& view, grid::TiledScrollView* pane, bool rows,
                                   const QRectF& bounds) {
    const grid::TileContainer* container = pane->tileContainerView();
    const QRectF r = container->mapRectFromContent(bounds);
    const QPointF start = container->mapTo(&view, r.topLeft());
    return rows ? std::make_pair(start.y(), r.height()) : std::make_pair(start.x(), r.width());
}

/// The same for a header strip's cell of that index, through the strip's zoom and live
/// stretch; (NaN, NaN) when no laid-out cell holds it.
std::pair<double, double> HeaderSpan(GridwellView& view, HeaderScrollView* header, int index) {
    header->layoutIfNeeded();
    const bool rows = !header->horizontal();
    for (const HeaderLabelPtr& cell : header->strip().cells()) {
        double at = rows ? cell->frame().y() : cell->frame().x();
        for (int i = 0; i < cell->numHeaders(); ++i) {
            int which = 0;
            float size = 0;
            cell->getHeaderAt(i, &which, &size, nullptr);
            if (which == index) {
                const QRectF r = header->strip().mapRectToView(rows ? QRectF(0, at, 10, size)
                                                                    : QRectF(at, 0, size, 10));
                const QPointF start = header->mapTo(&view, r.topLeft());
                return rows ? std::make_pair(start.y(), r.height())
                            : std::make_pair(start.x(), r.width());
            }
            at += size;
        }
    }
    return {qQNaN(), qQNaN()};
}

// A Ctrl+wheel zoom of the grid is live until a quiet interval ends it. While it lasts the row
// and column headers (and, with frozen panes, the frozen corner's) stretch along their axes to
// the live scale, so each header stays beside its row or column of the scaled grid; the end
// sets the stretch back, lays the headers out at the new drawing scale beside the re-tiled
// grid, and lays the frozen panes out again at it.
void GridwellEntryScreen::LiveZoom(bool frozen) {
    Open();
    GridwellView& view = *m_widget;
    grid::TiledScrollView* main = view.gridScrollView();
    if (frozen) {
        // Rows 1 and 2 and columns A and B frozen.
        ASSERT_EQ(kResultOk,
                  Half()->freezePanesAtContentOffset(QPointF(0, 0), Bounds(2, 2).topLeft(), false));
        ASSERT_TRUE(view.isFreezingPanes());
    }
    main->setContentOffset(main->contentOffset() + QPointF(30, 45));
    // The headers beside the main grid (rows and columns past the frozen ones): each as long
    // as its row or column, and where it stood against it before the zoom (the column strip
    // sits a point left of the grid at every scale).
    const auto rowDelta = HeaderSpan(view, view.rowHeaderView(), 3).first -
                          PaneSpan(view, main, true, Bounds(3, 0)).first;
    const auto columnDelta = HeaderSpan(view, view.columnHeaderView(), 2).first -
                             PaneSpan(view, main, false, Bounds(0, 2)).first;
    EXPECT_LE(std::abs(rowDelta), 1.0);
    EXPECT_LE(std::abs(columnDelta), 1.0);
    const auto expectBeside = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int row = 3; row <= 8; ++row) {
            const auto cells = PaneSpan(view, main, true, Bounds(row, 0));
            const auto header = HeaderSpan(view, view.rowHeaderView(), row);
            EXPECT_NEAR(cells.first + rowDelta, header.first, 0.25) << "row " << row + 1;
            EXPECT_NEAR(cells.second, header.second, 0.25) << "row " << row + 1;
        }
        for (int column = 2; column <= 4; ++column) {
            const auto cells = PaneSpan(view, main, false, Bounds(0, column));
            const auto header = HeaderSpan(view, view.columnHeaderView(), column);
            EXPECT_NEAR(cells.first + columnDelta, header.first, 0.25) << "column " << column;
            EXPECT_NEAR(cells.second, header.second, 0.25) << "column " << column;
        }
    };
    expectBeside("before the zoom");
    const double drawing = view.zoomScale();

    // Two notches, then a third: the zoom stays live (no quiet interval between them).
    const auto notch = [&] {
        const QPointF at(120, 150);
        QWheelEvent wheel(at, main->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(main->viewport(), &wheel);
        m_scheduler.Advance(50);
    };
    notch();
    notch();
    notch();
    ASSERT_TRUE(main->isZooming());
    const double live = main->zoomScale();
    ASSERT_NEAR(1.331, live, 1e-9);
    EXPECT_EQ(drawing, view.zoomScale()) << "the drawing scale waits for the zoom's end";
    EXPECT_EQ(live, view.rowHeaderView()->stretch());
    EXPECT_EQ(live, view.columnHeaderView()->stretch());
    if (frozen) {
        EXPECT_EQ(live, view.freezePane1RowHeaderView()->stretch());
        EXPECT_EQ(live, view.freezePane1ColumnHeaderView()->stretch());
    }
    expectBeside("during the zoom");

    // The quiet interval ends the zoom: the grid re-tiles at the new drawing scale.
    m_scheduler.Advance(grid::TiledScrollView::kWheelZoomEndMs);
    ASSERT_FALSE(main->isZooming());
    EXPECT_EQ(1.0, main->zoomScale());
    EXPECT_NEAR(drawing * live, view.zoomScale(), 1e-5);
    for (HeaderScrollView* header :
         {view.rowHeaderView(), view.columnHeaderView(), view.freezePane1RowHeaderView(),
          view.freezePane1ColumnHeaderView()})
        EXPECT_EQ(1.0, header->stretch());
    expectBeside("after the zoom");
    if (frozen) {
        // Laid out again at the new scale: the split sits on C3's corner as it now stands,
        // and the frozen corner's headers beside its pane's rows and columns.
        ASSERT_TRUE(view.isFreezingPanes());
        EXPECT_EQ(Bounds(2, 2).topLeft(), view.freezePane1ExtentOffset());
        grid::TiledScrollView* corner = view.freezePane1GridScrollView();
        for (int index = 0; index <= 1; ++index) {
            const auto row = PaneSpan(view, corner, true, Bounds(index, 0));
            const auto rowHeader = HeaderSpan(view, view.freezePane1RowHeaderView(), index);
            EXPECT_NEAR(row.first + rowDelta, rowHeader.first, 0.25) << "row " << index + 1;
            EXPECT_NEAR(row.second, rowHeader.second, 0.25) << "row " << index + 1;
            const auto column = PaneSpan(view, corner, false, Bounds(0, index));
            const auto columnHeader = HeaderSpan(view, view.freezePane1ColumnHeaderView(), index);
            EXPECT_NEAR(column.first + columnDelta, columnHeader.first, 0.25)
                << "column " << index;
            EXPECT_NEAR(column.second, columnHeader.second, 0.25) << "column " << index;
        }
    }
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(GridwellEntryScreen, ALiveZoomStretchesTheHeadersAndItsEndLaysThemOut) {
    LiveZoom(false);
}

TEST_F(GridwellEntryScreen, ALiveZoomStretchesTheFrozenCornersHeadersToo) {
    LiveZoom(true);
}

TEST_F(GridwellEntryScreen, TheCatalogueInsertsAFunctionIntoTheBar) {
    Open();
    // No edit in progress: the function becomes the whole text, the caret inside it.
    Entry()->gridwellViewDidPressInsertFunction(*m_widget);
    ASSERT_NE(nullptr, Entry()->functionCatalogue());
    EXPECT_FALSE(Entry()->insertFunctionSelection().found());
    FunctionCatalogueView* catalogue = Entry()->functionCatalogue();
    EXPECT_EQ(QStringLiteral("Categories"), catalogue->title());
    catalogue->selectCategory(3);
    EXPECT_EQ(QStringLiteral("Math & Trig"), catalogue->title());
    const auto& sections = catalogue->sections();
    int section = -1, row = -1;
    for (size_t s = 0; s < sections.size(); ++s)
        for (size_t r = 0; r < sections[s].count; ++r)
            if (catalogue->functionNameList()[sections[s].start + r] == "SUM(number1,number2,...)")
                section = int(s), row = int(r);
    ASSERT_GE(section, 0);
    catalogue->selectFunction(section, row);
    EXPECT_EQ(QStringLiteral("=SUM()"), BarText());
    EXPECT_EQ(5, m_widget->formulaTextView()->textCursor().position());
    EXPECT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
    // In a formula: after a reference a plus goes first.
    m_widget->formulaTextView()->selectAll();
    QTest::keyClicks(m_widget->formulaTextView(), "=A1");
    Entry()->gridwellViewDidPressInsertFunction(*m_widget);
    ASSERT_NE(nullptr, Entry()->functionCatalogue());
    EXPECT_EQ(3u, Entry()->insertFunctionSelection().location);
    Entry()->insertFunctionCategoryViewController("MAX(number1,number2,...)");
    EXPECT_EQ(QStringLiteral("=A1+MAX()"), BarText());
    Entry()->gridwellViewDidPressInsertFunction(*m_widget);
    Entry()->functionCatalogue()->cancel();
    EXPECT_EQ(QStringLiteral("=A1+MAX()"), BarText());
    // Locked: the alert instead of the catalogue.
    m_locked = true;
    Entry()->gridwellViewDidPressInsertFunction(*m_widget);
    EXPECT_EQ(1, m_lockedAlerts);
}

TEST_F(GridwellEntryScreen, ALongCellLoadsWholeAndCanBeShortenedButNotLengthened) {
    Open();
    const std::string longText(5000, 'x');
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "B2", longText));
    ASSERT_EQ(5000, ContentsLength(1, 1));
    ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(1, 1, 1, 1));
    DoubleTap(Grid(), Bounds(1, 1).center());
    ASSERT_EQ(GridwellEntry::Responder::kView, Entry()->responder());
    EXPECT_EQ((std::array<int32_t, 4>{1, 1, 1, 1}), Selection());
    EXPECT_EQ(5000, BarText().size()) << BarText().toStdString();
    // Typing a character is refused, also when it comes as a paste.
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Y);
    EXPECT_EQ(5000, BarText().size());
    m_widget->formulaTextView()->insertPlainText(QStringLiteral("zz"));
    EXPECT_EQ(5000, BarText().size());
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Backspace);
    EXPECT_EQ(4999, BarText().size());
    // Committing unchanged text writes nothing; the shortened text commits whole.
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Return);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(4999, ContentsLength(1, 1));
    // Short texts stop at 4,095 units, whatever way they come.
    ASSERT_EQ(kResultOk, Half()->setSelectionFromRow(3, 3, 3, 3));
    DoubleTap(Grid(), Bounds(3, 3).center());
    m_widget->formulaTextView()->selectAll();
    m_widget->formulaTextView()->insertPlainText(QString(4095, QLatin1Char('a')));
    EXPECT_EQ(4095, BarText().size());
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_B);
    EXPECT_EQ(4095, BarText().size());
    m_widget->formulaTextView()->insertPlainText(QStringLiteral("\n1"));
    EXPECT_EQ(4095, BarText().size());
    // A pasted line feed becomes a space.
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Backspace);
    QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Backspace);
    m_widget->formulaTextView()->insertPlainText(QStringLiteral("\n"));
    EXPECT_EQ(QLatin1Char(' '), BarText().back());
    // The one-line field keeps the same limit.
    Entry()->setTextEditingToField();
    QLineEdit* field = m_widget->formulaTextField();
    field->setText(QString(4094, QLatin1Char('a')));
    field->setCursorPosition(4094);
    QTest::keyClicks(field, "cc");
    EXPECT_EQ(4095, int(field->text().size()));
}

class RootScreen : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "Documents"; }
};

/// The screen as the application shows it: in a navigation stack under its bar, the workbook
/// opened by the screen's controller and closed through the back button's sheet.
class GridwellEntryInStack : public GridwellEntryScreen {
protected:
    void TearDown() override {
        // The screen owns what the plain fixture would delete.
        m_widget = nullptr;
        m_sheet = nullptr;
        m_file.reset();
        m_stack.reset();
        GridwellEntryScreen::TearDown();
    }
    GridwellDocumentView* Half() override {
        return m_sheet != nullptr ? m_sheet->gridView() : nullptr;
    }
    GridwellEntry* Entry() override { return m_sheet != nullptr ? m_sheet->entry() : nullptr; }

    /// `source` copied into the documents folder (none: the sample workbook) and opened.
    void OpenInStack(const std::string& source = {}) {
        m_path =
            m_world.home + "/Documents/" +
            (source.empty() ? std::string("sample.xls") : fs::path(source).filename().string());
        if (source.empty())
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        else
            fs::copy_file(source, m_path, fs::copy_options::overwrite_existing);
        fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write);
        if (!m_stack) {
            GridwellScreenWidgetServices services;
            services.controller = m_world.services;
            services.controller.postToMain = nullptr;  // the event loop's
            services.controller.fieldPrompt = nullptr; // the screen's own prompt
            services.controller.device = &m_device;
            services.scheduler = &m_scheduler;
            RegisterGridwellScreens(m_factory, services);
            m_stack = std::make_unique<NavigationStack>(m_device);
            m_stack->resize(320, 480);
            m_stack->show();
            // The documents list the sheet is pushed over, so that closing pops the sheet.
            m_stack->Push(std::make_unique<RootScreen>(), false);
        }
        std::unique_ptr<Screen> screen =
            DocumentViewerSelector::getViewerForFile(m_factory, m_path, 0);
        m_sheet = dynamic_cast<GridwellScreen*>(screen.get());
        ASSERT_NE(nullptr, m_sheet);
        m_stack->Push(std::move(screen), false);
        ASSERT_TRUE(PumpUntil([&] { return !m_sheet->loading(); }));
        ASSERT_NE(nullptr, Entry());
        m_widget = Half()->sheetView();
        m_file = m_sheet->controller().file();
        m_alertsAtOpen = m_world.alerts.Alerts().size();
        m_scheduler.Advance(1000); // the grid's fade-in
    }
    /// Done on the navigation bar while the bar edits, then the back button and Save on the
    /// close sheet; the screen leaves the stack.
    void CloseWithSave() {
        if (Entry()->editingButtonsShown()) {
            const std::vector<BarItem> right = m_sheet->RightBarItems();
            ASSERT_EQ(1u, right.size());
            right[0].action();
            ASSERT_FALSE(Entry()->editingButtonsShown());
        }
        const std::vector<BarItem> left = m_sheet->LeftBarItems();
        ASSERT_EQ(1u, left.size());
        const size_t depth = m_stack->Depth();
        const size_t shown = m_world.alerts.Alerts().size();
        left[0].action();
        ASSERT_EQ(shown + 1, m_world.alerts.Alerts().size()) << "no close sheet";
        ASSERT_NE(nullptr, m_world.Waiting(3000)) << "no close sheet";
        m_widget = nullptr;
        m_file.reset();
        ASSERT_TRUE(m_world.alerts.PressTagged(3000, 1)); // Save
        ASSERT_TRUE(PumpUntil([&] { return m_stack->Depth() < depth; }));
        m_sheet = nullptr;
    }
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    gridwell_world::World m_world;
    ScreenFactory m_factory;
    std::unique_ptr<NavigationStack> m_stack;
    GridwellScreen* m_sheet = nullptr;
    size_t m_alertsAtOpen = 0;
};

// The expanded bar holding "=SUM(A1" with SUM's callout over the navigation bar, its first
// argument marked and its arrow pointing down at the bar's editor, as its golden picture has it
// (the top of the window: the navigation bar and the formula bar; fonts pinned by the tests'
// fontconfig file).
TEST_F(GridwellEntryInStack, TheExpandedBarWithTheSumCallout) {
    OpenInStack();
    if (HasFatalFailure())
        return;
    DoubleTap(Grid(), Bounds(1, 1).center());
    m_widget->formulaTextView()->selectAll();
    QTest::keyClicks(m_widget->formulaTextView(), "=SUM(A1");
    FunctionCalloutView* callout = Entry()->functionPopup();
    ASSERT_NE(nullptr, callout);
    EXPECT_FALSE(callout->wrapText());
    // Over the navigation bar, in the stack's own view, as tall as the bar and the editor's
    // offset inside the formula bar, so that its arrow reaches down to the editor.
    EXPECT_EQ(m_stack.get(), callout->parentWidget());
    const QRect bar = m_stack->bar()->geometry();
    EXPECT_EQ(bar.top(), callout->y());
    EXPECT_LE(std::abs(callout->geometry().center().x() - bar.center().x()), 1);
    const QRectF field = m_widget->assignedFrame(m_widget->formulaTextField());
    EXPECT_EQ(int(bar.height() + field.top()), callout->height());
    const QPoint editor = m_widget->formulaTextView()->mapTo(m_stack.get(), QPoint(0, 0));
    EXPECT_LE(callout->geometry().bottom(), editor.y() + 1);
    // The pop-in and the bar's animations run to their ends.
    m_scheduler.Advance(1000);
    m_widget->animations().finishAll();
    EXPECT_FALSE(callout->animating());
    m_widget->formulaTextView()->setCursorWidth(0);
    EXPECT_EQ(QStringLiteral("=SUM(A1"), BarText());
    EXPECT_TRUE(m_widget->formulaBarExpanded());
    // The window's top down to the formula bar's end: the grid's tiles under it arrive from
    // their queue at their own pace.
    const QRect bottom =
        m_widget->formulaBar()->geometry().translated(m_widget->mapTo(m_stack.get(), QPoint(0, 0)));
    QImage picture(QSize(m_stack->width(), bottom.bottom() + 1),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkGray);
    m_stack->render(&picture, QPoint(), QRegion(QRect(QPoint(0, 0), picture.size())));
    app_test::ExpectGalleryGolden(picture, "gridwell-sum-callout", 2);
}

// Copies of a corpus workbook in both formats, typed into through the grid and the bar as a
// user would (numbers, a date, a text, a formula with a tapped reference, a function from the
// catalogue with two tapped arguments), saved through the back button's close sheet;
// python3-openpyxl reads the formulas and cached
// values of the .xlsx, python3-xlrd the values of the .xls, in one run.
class GridwellEntryCorpusPeer : public GridwellEntryInStack {
protected:
    /// Taps a cell of the grid where it shows (the grid may have scrolled to the selection)
    /// and lets the single tap through.
    void TapCell(int row, int column) {
        m_scheduler.Advance(1000); // apart from the last tap: no double tap
        const grid::TileContainer* content = m_widget->gridScrollView()->tileContainerView();
        Tap(Grid(), content->mapFromContent(Bounds(row, column).center()));
        m_scheduler.Advance(200);
    }
    /// Types into whatever has the keys: the grid, then the bar's editor.
    void Type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            QWidget* target = m_widget->gridScrollView();
            if (Entry()->responder() == GridwellEntry::Responder::kView)
                target = m_widget->formulaTextView();
            else if (Entry()->responder() == GridwellEntry::Responder::kField)
                target = m_widget->formulaTextField();
            QTest::keyClicks(target, QString(QLatin1Char(*c)));
            m_scheduler.RunDue();
        }
    }
    void Return() {
        QTest::keyClick(m_widget->formulaTextView(), Qt::Key_Return);
        m_scheduler.RunDue();
    }
    void Script() {
        TapCell(9, 5); // F10
        Type("12.5");
        Return();
        Type("3/14/2026");
        Return();
        Type("hello");
        Return();
        Type("=");
        TapCell(9, 5);
        Type("*2");
        Return();
        ASSERT_EQ((std::array<int32_t, 4>{13, 5, 13, 5}), Selection());
        // Done takes the grid back; the catalogue then starts the edit of F14.
        Entry()->doneEditing();
        Entry()->gridwellViewDidPressInsertFunction(*m_widget);
        ASSERT_NE(nullptr, Entry()->functionCatalogue());
        Entry()->functionCatalogue()->selectCategory(0);
        const auto& list = Entry()->functionCatalogue()->functionNameList();
        const auto& sections = Entry()->functionCatalogue()->sections();
        for (size_t s = 0; s < sections.size(); ++s)
            for (size_t r = 0; r < sections[s].count; ++r)
                if (list[sections[s].start + r] == "SUM(number1,number2,...)")
                    Entry()->functionCatalogue()->selectFunction(int(s), int(r));
        ASSERT_EQ(QStringLiteral("=SUM()"), BarText());
        TapCell(9, 5);
        EXPECT_EQ(QStringLiteral("=SUM(F10)"), BarText()) << int(Entry()->responder());
        Type(",");
        EXPECT_EQ(QStringLiteral("=SUM(F10,)"), BarText()) << int(Entry()->responder());
        TapCell(12, 5);
        ASSERT_EQ(QStringLiteral("=SUM(F10,F13)"), BarText());
        Return();
        // Nothing went wrong on the way: no alert since the workbook opened.
        for (size_t i = m_alertsAtOpen; i < m_world.alerts.Alerts().size(); ++i)
            ADD_FAILURE() << m_world.alerts.Alerts()[i].request.title << ": "
                          << m_world.alerts.Alerts()[i].request.message;
        CloseWithSave();
    }
};

TEST_F(GridwellEntryCorpusPeer, TypedCellsReadBackInOpenpyxlAndXlrd) {
    std::vector<std::string> saved;
    for (const char* name : {"poi/spreadsheet/SampleSS.xlsx", "poi/spreadsheet/SampleSS.xls"}) {
        SCOPED_TRACE(name);
        OpenInStack(testsupport::CorpusPath(name));
        if (HasFatalFailure())
            return;
        // The workbook opens on its active sheet, the second; the script types into the first.
        ASSERT_EQ(kResultOk, Half()->setSheet(0));
        Script();
        if (HasFatalFailure())
            return;
        // Names apart by format, so that their conversions do not meet.
        const std::string ext = fs::path(name).extension().string();
        const std::string copy = (m_dir / ("typed-" + ext.substr(1) + ext)).string();
        fs::copy_file(m_path, copy, fs::copy_options::overwrite_existing);
        saved.push_back(copy);
    }
    const char* script = R"PY(
import sys, openpyxl, xlrd
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("xlsx", ws["F10"].value, ws["F11"].value.date() if hasattr(ws["F11"].value, "date") else ws["F11"].value, ws["F12"].value, ws["F13"].value, ws["F14"].value)
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
ws = wb.worksheets[0]
print("cached", ws["F13"].value, ws["F14"].value)
book = xlrd.open_workbook(sys.argv[2])
sh = book.sheet_by_index(0)
print("xls", *[sh.cell_value(r, 5) for r in range(9, 14)])
)PY";
    ASSERT_EQ(2u, saved.size());
    const testsupport::RunResult peer =
        testsupport::Run({"/usr/bin/python3", "-c", script, saved[0], saved[1]}, 120);
    ASSERT_EQ(0, peer.status) << peer.err;
    EXPECT_NE(std::string::npos,
              peer.out.find("xlsx 12.5 2026-03-14 hello =F10*2 =SUM(F10,F13)")) << peer.out;
    EXPECT_NE(std::string::npos, peer.out.find("cached 25 37.5")) << peer.out;
    EXPECT_NE(std::string::npos, peer.out.find("xls 12.5 46095.0 hello 25.0 37.5")) << peer.out;
    // Our own reader of the saved files agrees, in one run for both.
    const testsupport::RunResult ours =
        testsupport::Run({OSTX_OSTX, "sheet", "cells", saved[0], saved[1], "F10:F14"}, 120);
    ASSERT_EQ(0, ours.status) << ours.err;
    // One line per cell and file: the cell, its value and a formula's text.
    const std::pair<const char*, std::vector<const char*>> expected[] = {
        {"F10", {"12.5"}}, {"F12", {"hello"}}, {"F13", {"25", "=F10*2"}},
        {"F14", {"37.5", "=SUM(F10,F13)"}}};
    for (const auto& [cell, values] : expected) {
        size_t lines = 0;
        size_t start = 0;
        while (start < ours.out.size()) {
            size_t end = ours.out.find('\n', start);
            if (end == std::string::npos)
                end = ours.out.size();
            const std::string line = ours.out.substr(start, end - start);
            bool all = line.find(std::string("\t") + cell + "\t") != std::string::npos ||
                       line.find(std::string(" ") + cell + " ") != std::string::npos;
            for (const char* v : values)
                all = all && line.find(v) != std::string::npos;
            lines += all ? 1 : 0;
            start = end + 1;
        }
        EXPECT_EQ(2u, lines) << cell << "\n" << ours.out;
    }
    // LibreOffice recalculates both as the engine did, in one conversion.
    const std::string csv = (m_dir / "csv").string();
    fs::create_directories(csv);
    const testsupport::RunResult lo = testsupport::SofficeConvert(m_dir.string(), "csv", csv, saved);
    ASSERT_EQ(0, lo.status) << lo.err;
    for (const char* stem : {"typed-xlsx", "typed-xls"}) {
        std::ifstream in(csv + "/" + stem + ".csv");
        ASSERT_TRUE(in) << stem;
        std::vector<std::string> column;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t at = line.find(','); ; at = line.find(',', start)) {
                fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos
                                                                            : at - start));
                if (at == std::string::npos)
                    break;
                start = at + 1;
            }
            column.push_back(fields.size() > 5 ? fields[5] : "");
        }
        ASSERT_GE(column.size(), 14u) << stem;
        EXPECT_EQ("12.5", column[9]) << stem;
        EXPECT_EQ("hello", column[11]) << stem;
        EXPECT_EQ("25", column[12]) << stem;
        EXPECT_EQ("37.5", column[13]) << stem;
    }
}

} // namespace gridwell_entry_screen_test
