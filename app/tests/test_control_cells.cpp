// The cells, the selection list and the toolbar view as widgets: their layouts applied, the
// list's rows, taps and popover size, and the toolbar view's frames.
#include "app/controls/control-cells.h"
#include "app/ui/navigation-stack.h"
#include "qt-test-env.h"

#include <QApplication>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace control_cells_test {

using namespace controls;

// Covers the row with no control, with a control wider than the row, and with that control
// replaced. Its frames are compared as bounds rather than exact values, because both text widths
// depend on the font in use.
TEST(ControlCellWidget, CaptionAndControlNeverOverlap) {
    app_test::EnsureQtApp();
    ControlCell cell("cell");
    cell.resize(300, 44);
    cell.nameLabel()->setText("A caption long enough to want more than the row can give");
    cell.layoutSubviews();
    EXPECT_EQ(cell.nameLabel()->width(), 300) << "no control: the whole width";

    auto* wide = new QLabel(QString(80, QLatin1Char('x')));
    // The control must ask for more than the whole row. With a narrower one, the bounds below
    // could hold without the cell having to squeeze anything.
    ASSERT_GT(wide->sizeHint().width(), 300);
    cell.setView(wide);
    // Delivers a layout request pending on the cell, so the frames below are read after the new
    // control has been placed.
    QCoreApplication::sendPostedEvents(&cell, QEvent::LayoutRequest);
    EXPECT_EQ(wide->parentWidget(), &cell);
    EXPECT_LE(cell.nameLabel()->width(), 225);
    // QRect's right() is x + width - 1. A caption at x 0 and 225 wide ends at 224, so the control
    // may start at 229 at the earliest, leaving four clear pixels.
    EXPECT_GE(wide->x(), cell.nameLabel()->geometry().right() + 5);
    EXPECT_LE(wide->geometry().right(), 300);

    // A replaced control is the cell's to delete.
    QPointer<QWidget> old = wide;
    cell.setView(new QLabel("on"));
    // No events run between the replacement and this check, so the old control has to be destroyed
    // inside setView; a deferred delete would leave the pointer set.
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(ControlCell::systemPrefLabelColor(), QColor::fromRgbF(0.196f, 0.31f, 0.522f, 1));
}

TEST(ControlCellWidget, TextFieldCellLayout) {
    app_test::EnsureQtApp();
    TextFieldControlCell cell(QRect(0, 0, 320, 44), "field");
    EXPECT_EQ(cell.labelWidth(), 100);
    cell.resize(320, 44);
    cell.layoutSubviews();
    // The caption starts at 5 and is 100 wide, and 5 more precede the field: 5 + 100 + 5 = 110,
    // leaving 320 - 110 = 210. With a caption of 150 the same sum gives 160 and 160.
    EXPECT_EQ(cell.textField()->geometry(), QRect(110, 0, 210, 44));
    EXPECT_EQ(cell.nameLabel()->geometry().x(), 5);
    EXPECT_EQ(cell.nameLabel()->width(), 100);
    cell.setLabelWidth(150);
    EXPECT_EQ(cell.textField()->x(), 110) << "the width takes effect at the next layout";
    cell.layoutSubviews();
    EXPECT_EQ(cell.textField()->geometry(), QRect(160, 0, 160, 44));
}

// Wires one list to one delegate whose selectedRow hook records every reported row in picks. Tests
// add further hooks to the same delegate when they need them.
class SelectionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        delegate.selectedRow = [this](SelectionList* l, int row) {
            picks.push_back(row);
            EXPECT_EQ(l->mSelectedIndex(), row) << "the index is set before the delegate hears";
        };
        list.setSelectionDelegate(&delegate);
        list.resize(320, 400);
    }

    // The row's rectangle is used in viewport coordinates, so the click goes to the viewport and
    // not to the list itself. Call WillAppear first, so that the row exists.
    void TapRow(int row) {
        const QRect r = list.RowRect(TableIndex{0, row});
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
    }

    // Members are constructed in declaration order and before SetUp runs, so this has to stay
    // above list; the call in SetUp would come too late for it.
    QApplication* app = app_test::EnsureQtApp(); // before any widget
    SelectionList list;
    SelectionListDelegate delegate;
    std::vector<int> picks;
};

TEST_F(SelectionListTest, RowsChecksAndHeights) {
    // An empty list is given index 0, which names no row, and must still appear without trouble.
    list.setList({}, 0);
    list.WillAppear();
    EXPECT_EQ(list.RowCount(), 0);

    list.setList({"Arial", "Courier", "Times"}, 1);
    list.WillAppear();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.RowRect(TableIndex{0, 0}).height(), 44);
    EXPECT_EQ(list.mChoices()[2], "Times");

    // A delegate's font sets the row heights from its line.
    QFont big;
    big.setPixelSize(48);
    delegate.fontForRow = [big](SelectionList*, int) { return big; };
    list.WillAppear();
    // 44 is the least height; a font raises it once its line spacing passes 34. The next check
    // makes sure this font does, so the maximum is not just the floor.
    EXPECT_EQ(list.heightForRow(0), std::max(44.0, QFontMetricsF(big).lineSpacing() + 10));
    EXPECT_GT(list.heightForRow(0), 44);
    // The font was sized in pixels, so its own point size is unset (-1). QFontInfo supplies the
    // size in points that the font resolves to.
    EXPECT_EQ(list.cellForRow(0).fontPointSize, QFontInfo(big).pointSizeF());
}

TEST_F(SelectionListTest, TapsMoveTheCheckAndAlwaysTellTheDelegate) {
    list.setList({"Left", "Centre", "Right"}, 1);
    list.WillAppear();
    list.show();
    TapRow(2);
    EXPECT_EQ(list.mSelectedIndex(), 2);
    EXPECT_FALSE(list.SelectedIndex().has_value()) << "the row is deselected";
    TapRow(2);
    EXPECT_EQ(picks, (std::vector<int>{2, 2})) << "the checked row tells the delegate again";
    EXPECT_EQ(list.mSelectedIndex(), 2);
}

TEST_F(SelectionListTest, ADelegatesAccessoryDecidesEveryRow) {
    using A = TableCell::Accessory;
    // Rows are asked for directly from here on, without WillAppear: cellForRow reflects the
    // current list and delegate at each call.
    list.setList({"a", "b", "c"}, 1);
    EXPECT_EQ(list.cellForRow(0).accessory, A::None);
    EXPECT_EQ(list.cellForRow(1).accessory, A::Checkmark);
    // Once this hook is set its answer replaces the check entirely, even though row 1 remains the
    // selected index.
    delegate.accessoryTypeForRow = [](SelectionList*, int row) {
        return row == 0 ? A::DisclosureIndicator : A::None;
    };
    EXPECT_EQ(list.cellForRow(0).accessory, A::DisclosureIndicator);
    EXPECT_EQ(list.cellForRow(1).accessory, A::None) << "the checked row's too";
    EXPECT_EQ(list.cellForRow(2).accessory, A::None);
    EXPECT_EQ(list.cellForRow(2).text, "c");
}

TEST_F(SelectionListTest, AnIndexNamingNoChoiceChecksNoRow) {
    // Index 7 lies past the two rows and -1 before them. Neither is clamped to a real row, and -1
    // reads back unchanged.
    list.setList({"a", "b"}, 7);
    list.WillAppear();
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.cellForRow(0).accessory, TableCell::Accessory::None);
    EXPECT_EQ(list.cellForRow(1).accessory, TableCell::Accessory::None);
    list.setSelection(-1);
    list.WillAppear();
    EXPECT_EQ(list.mSelectedIndex(), -1);
}

TEST(SelectionListPopover, SizedToTheTablesContent) {
    app_test::EnsureQtApp();
    FixedDeviceProfile tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    NavigationStack stack(tablet);
    stack.resize(768, 1004);
    auto list = std::make_unique<SelectionList>();
    list->setList({"8", "10", "12", "14"}, 2);
    // Taken before the move, which leaves the unique_ptr null while the stack takes over the list.
    SelectionList* shown = list.get();
    stack.PresentPopover(std::move(list), RectF{100, 100, 40, 40});
    EXPECT_EQ(shown->PopoverContentSize(),
              (std::pair<double, double>{SelectionList::kPopoverWidth, 4 * 44.0}));
    ASSERT_NE(stack.popoverWindow(), nullptr);
    const QWidget* popover = shown->parentWidget();
    // Climbs from the list to its nearest enclosing navigation stack, which is the popover's own.
    // Reaching the outer 768 by 1004 stack instead would fail the size check.
    while (popover != nullptr && dynamic_cast<const NavigationStack*>(popover) == nullptr)
        popover = popover->parentWidget();
    ASSERT_NE(popover, nullptr);
    // Four rows of 44 make 176, and 44 more for the bar make 220.
    EXPECT_EQ(popover->size(), QSize(320, 4 * 44 + 44)) << "the content under the bar";
}

TEST(ToolbarViewWidget, FramesForTheFourCases) {
    app_test::EnsureQtApp();
    ToolbarView view(QRect(0, 0, 320, 480));
    view.setView(new QWidget());
    view.layoutSubviews();
    // The bar's natural height depends on the widget style, so the expected frames are worked out
    // from it. It must be above zero, or the shown and hidden frames would be the same.
    const int th = view.toolbar()->sizeHint().height();
    ASSERT_GT(th, 0);
    EXPECT_EQ(view.toolbar()->geometry(), QRect(0, 480 - th, 320, th));
    EXPECT_EQ(view.view()->geometry(), QRect(0, 0, 320, 480 - th));
    view.setToolbarHidden(true);
    QCoreApplication::sendPostedEvents(&view, QEvent::LayoutRequest);
    EXPECT_EQ(view.view()->geometry(), QRect(0, 0, 320, 480));
    // A hidden bar is parked just outside the view, its top on the bottom edge, while the content
    // takes the full height.
    EXPECT_EQ(view.toolbar()->y(), 480);
    view.setTopAligned(true);
    view.setToolbarHidden(false, true);
    // Both the new alignment and the bar's return are checked after this one delivery of layout
    // requests.
    QCoreApplication::sendPostedEvents(&view, QEvent::LayoutRequest);
    EXPECT_EQ(view.toolbar()->geometry(), QRect(0, 0, 320, th));
    EXPECT_EQ(view.view()->geometry(), QRect(0, th, 320, 480 - th));
    view.setToolbarHidden(true);
    QCoreApplication::sendPostedEvents(&view, QEvent::LayoutRequest);
    // Aligned to the top, the hidden bar leaves upwards: at -th its lower edge meets the view's
    // top.
    EXPECT_EQ(view.toolbar()->y(), -th);
    EXPECT_EQ(view.view()->geometry(), QRect(0, 0, 320, 480));
}

} // namespace control_cells_test
