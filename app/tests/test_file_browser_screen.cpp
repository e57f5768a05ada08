// The Qt list of a browser on a fake data source: the Delete key and the row menu walk the
// swipe deletion, edit mode shows marks, cells scrolled out of sight come back unmarked, and the
// wheel, the scrollbar and a resize keep rows and thumb in step.
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-cell.h"
#include "app/ui/rounded-corner-button.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace file_browser_screen_test {

// Runs a real FileBrowserScreen widget, with a small controller and generated file names, by
// sending it keys, menu choices, taps and wheel events. List builds the Qt application first, then
// the controller, then the screen that takes ownership of it. An action passes from the screen
// through the controller to this source, which drops the name and records it, and the tests then
// check rows, cells and scrollbar. The window is five rows tall, so three rows fit whole while
// forty have to scroll.
class Source : public FileBrowserDataSource,
               public FileBrowserDeletion,
               public FileBrowserItemEditability {
public:
    // Counting from 1000 keeps the names the same length and in row order: row 0 is file1000.doc
    // and row 1 is file1001.doc.
    explicit Source(int n) {
        for (int i = 0; i < n; ++i)
            names.push_back("file" + std::to_string(1000 + i) + ".doc");
    }
    int itemCount() const override { return int(names.size()); }
    int itemTypeAtIndex(int) const override { return kFileItemFile; }
    uint64_t itemSizeAtIndex(int) const override { return 2048; }
    std::string itemDisplayNameAtIndex(int i) const override { return names[size_t(i)]; }
    std::string itemDescriptionAtIndex(int) override { return {}; }
    std::string itemIconAtIndex(int) override { return "fileType_doc.png"; }
    std::optional<FileDate> itemModifiedDateAtIndex(int) const override { return std::nullopt; }
    std::string localFilePathAtIndex(int i) const override { return "/f/" + names[size_t(i)]; }
    int sortMethod() const override { return 0; }
    void setSortMethod(int) override {}
    // The name is saved before the erase, because afterwards the same index belongs to the next
    // file. Tests can then compare names without working out shifted rows.
    bool deleteItemAtIndex(int i) override {
        deleted.push_back(names[size_t(i)]);
        names.erase(names.begin() + i);
        return true;
    }
    bool itemEditableAtIndex(int) const override { return true; }
    std::vector<std::string> names;
    std::vector<std::string> deleted;
};

class Browser : public FileBrowserViewController {
public:
    Browser() : FileBrowserViewController(FileBrowserServices{}) {}
    std::string title() const override { return "Files"; }
    bool canSaveHere() const override { return false; }
    std::string localFileSystemPath() const override { return "/f"; }
    void selectedItemAtIndexPath(int, int) override {}
};

// `source` is declared before `screen` so that it is destroyed after it; the controller inside the
// screen points to the source.
struct List {
    explicit List(int rows) : source(rows) {
        // Qt needs its application object before the first widget is made, so this has to come
        // before the screen.
        app_test::EnsureQtApp();
        // With animations off, alpha values and positions reach their end at once and can be
        // checked right after a call.
        FileCell::SetAnimationsEnabled(false);
        auto controller = std::make_unique<Browser>();
        controller->setDataSource(&source);
        screen = std::make_unique<FileBrowserScreen>(std::move(controller));
        screen->resize(320, 5 * FileBrowserScreen::kRowHeight);
        screen->show();
        // There is no navigator here to announce the screen, so its appearance is signalled by
        // hand.
        screen->WillAppear();
    }
    void Key(Qt::Key key) { QTest::keyClick(screen.get(), key); }
    Source source;
    std::unique_ptr<FileBrowserScreen> screen;
};

// The Delete key takes two presses: the first only reveals the confirmation on the selected row,
// the second carries it out.
TEST(FileBrowserScreen, DeleteKeyRevealsThenDeletesAndTheSizeGivesWay) {
    List list(3);
    list.screen->SelectRow(1);
    list.Key(Qt::Key_Delete);
    ASSERT_EQ(list.screen->RevealedRow(), std::optional<int>(1));
    EXPECT_TRUE(list.screen->Controller().inSwipeEditMode());
    EXPECT_TRUE(list.screen->ConfirmButton()->isVisible());
    FileCell* cell = list.screen->CellForRow(1);
    ASSERT_NE(cell, nullptr);
    // The mask holds the confirmation alone, without the edit control, since a swipe edits one row
    // and does not put the list into marking mode.
    EXPECT_EQ(cell->cellStateMask(), FileCell::kShowingDeleteConfirmation);
    EXPECT_DOUBLE_EQ(cell->fileCellView()->sizeLabel()->alpha(), 0.0);
    EXPECT_EQ(list.screen->CellForRow(0)->cellStateMask(), 0); // no marks elsewhere
    list.Key(Qt::Key_Delete);
    EXPECT_EQ(list.source.deleted, (std::vector<std::string>{"file1001.doc"}));
    EXPECT_EQ(list.screen->RowCount(), 2);
    EXPECT_FALSE(list.screen->RevealedRow().has_value());
    EXPECT_FALSE(list.screen->Controller().isEditing());
    // The cell that hid its size for the confirmation may now serve another row, so both remaining
    // rows must show their sizes at full alpha.
    for (int row = 0; row < 2; ++row)
        EXPECT_DOUBLE_EQ(list.screen->CellForRow(row)->fileCellView()->sizeLabel()->alpha(), 1.0);
}

TEST(FileBrowserScreen, RowMenuConfirmsOrCancels) {
    List list(3);
    EXPECT_EQ(list.screen->MenuEntries(2), QStringList{"Delete"});
    list.screen->ChooseMenuEntry(2, "Delete");
    // The entries depend on the row's state: once revealed, Delete gives way to the confirm and
    // cancel pair.
    EXPECT_EQ(list.screen->MenuEntries(2), (QStringList{"Confirm Delete", "Cancel"}));
    list.screen->ChooseMenuEntry(2, "Cancel");
    EXPECT_FALSE(list.screen->RevealedRow().has_value());
    EXPECT_FALSE(list.screen->Controller().isEditing());
    EXPECT_TRUE(list.source.deleted.empty());
    // A cancelled row must leave nothing behind that blocks the next one, so a full deletion is
    // run on another row straight afterwards.
    list.screen->ChooseMenuEntry(0, "Delete");
    list.screen->ChooseMenuEntry(0, "Confirm Delete");
    EXPECT_EQ(list.source.deleted, (std::vector<std::string>{"file1000.doc"}));
}

TEST(FileBrowserScreen, EditModeMarksAndReusedCellsComeBackUnmarked) {
    List list(40);
    list.screen->Controller().setEditing(true, false);
    FileCell* first = list.screen->CellForRow(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cellStateMask(), FileCell::kShowingEditControl);
    // The content has moved right to make room for the mark.
    EXPECT_GT(first->fileCellView()->x(), 0);
    // In edit mode the Delete key deletes nothing: rows are marked instead.
    list.screen->SelectRow(0);
    list.Key(Qt::Key_Delete);
    EXPECT_FALSE(list.screen->RevealedRow().has_value());
    list.screen->TapAt(list.screen->RowRect(0).center());
    list.screen->TapAt(list.screen->RowRect(2).center());
    EXPECT_TRUE(first->cellSelected());
    EXPECT_EQ(list.screen->Controller().selectionCount(), 2);
    // Scrolled far down, the marked rows' cells show other rows, unmarked.
    list.screen->SelectRow(30);
    // A row out of sight has no cell, so `first` must not be taken for row 0 from here on.
    EXPECT_EQ(list.screen->CellForRow(0), nullptr);
    for (int row : list.screen->VisibleRows())
        EXPECT_FALSE(list.screen->CellForRow(row)->cellSelected()) << row;
    // Scrolled back, the list marks them again.
    list.screen->SelectRow(0);
    // The marks live in the controller and not in the cells, so they have to be applied again when
    // a row returns. Row 1, between two marked rows, guards against marking too much.
    EXPECT_TRUE(list.screen->CellForRow(0)->cellSelected());
    EXPECT_FALSE(list.screen->CellForRow(1)->cellSelected());
    EXPECT_TRUE(list.screen->CellForRow(2)->cellSelected());
}

// The list at its top has its scrollbar's thumb at the top; the wheel scrolls it down, the rows
// and the thumb following, and back; a taller window shows more rows with less to scroll.
TEST(FileBrowserScreen, WheelScrollbarAndResizeKeepRowsAndThumbInStep) {
    List list(40);
    QScrollBar* bar = list.screen->verticalScrollBar();
    // Asks the style where it would draw the thumb. The option is filled by hand from the bar's
    // state because QScrollBar's own initStyleOption is protected.
    const auto thumbTop = [bar] {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
            .top();
    };
    // An empty list gives -1, which fails the comparisons with row 0 instead of reading front() of
    // an empty vector.
    const auto firstRow = [&] {
        const std::vector<int> rows = list.screen->VisibleRows();
        return rows.empty() ? -1 : rows.front();
    };
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(firstRow(), 0);
    const int top = thumbTop();
    EXPECT_LT(top, bar->height() / 4) << "thumb at the top while the list is at its top";
    // As drawn: the darker part, which a person takes for the thumb, is at the top too.
    const auto darkness = [bar](double from, double to) {
        // Averages 255 minus grey over a band of the picture, given as fractions of its height, so
        // white counts 0 and black 255. A band without pixels gives 0 and avoids dividing by zero.
        const QImage image = bar->grab().toImage();
        double sum = 0;
        int n = 0;
        for (int y = int(from * image.height()); y < int(to * image.height()); ++y)
            for (int x = 0; x < image.width(); ++x, ++n)
                sum += 255 - qGray(image.pixel(x, y));
        return n > 0 ? sum / n : 0;
    };
    // The bands leave out the outer twentieth at both ends, and the margin of 20 grey levels keeps
    // slight shading from passing as a thumb.
    EXPECT_GT(darkness(0.05, 0.25), darkness(0.75, 0.95) + 20);
    const auto wheel = [&](int delta) {
        const QPointF at(100, 50);
        // 120 is one notch of an ordinary wheel, and a negative value scrolls towards the end of
        // the list.
        QWheelEvent event(at, list.screen->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the bar can be read right after the call.
        QApplication::sendEvent(list.screen->viewport(), &event);
    };
    for (int i = 0; i < 5; ++i)
        wheel(-120);
    EXPECT_GT(bar->value(), 0);
    EXPECT_GT(firstRow(), 0);
    EXPECT_GT(thumbTop(), top);
    list.screen->verticalScrollBar()->setValue(bar->maximum());
    EXPECT_GT(darkness(0.75, 0.95), darkness(0.05, 0.25) + 20);
    // Far more notches than the way back needs, so this also checks that the value stops at 0.
    for (int i = 0; i < 100; ++i)
        wheel(120);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(firstRow(), 0);
    const int before = bar->maximum();
    const size_t shown = list.screen->VisibleRows().size();
    list.screen->resize(320, 10 * FileBrowserScreen::kRowHeight);
    // Lets pending resize and layout events run before the new range is read. With ten rows in
    // view instead of five, less is left to scroll and the maximum drops.
    QApplication::processEvents();
    EXPECT_LT(bar->maximum(), before);
    EXPECT_GT(list.screen->VisibleRows().size(), shown);
}

} // namespace file_browser_screen_test
