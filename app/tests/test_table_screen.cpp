// The table screen: rows and sections, selection, deletion through the Delete key, the row menu
// and the edit control, and scrolling through many rows.
#include "app/ui/navigation-stack.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/table-screen.h"
#include "qt-test-env.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace table_screen_test {

/// Sections of numbered rows; odd rows may be deleted.
class NumberSource : public ITableSource {
public:
    // Takes one count per section, and the numbering starts again in each: {3, 2} gives "Row 0" to
    // "Row 2" and then "Row 0" and "Row 1". There may be fewer titles than sections.
    explicit NumberSource(std::vector<int> counts, std::vector<std::string> titles = {})
        : m_titles(std::move(titles)) {
        for (int count : counts) {
            std::vector<std::string> rows;
            for (int i = 0; i < count; ++i)
                rows.push_back("Row " + std::to_string(i));
            m_rows.push_back(rows);
        }
    }
    int SectionCount() const override { return int(m_rows.size()); }
    // The section is not checked against the range, so the table must ask only for sections below
    // SectionCount.
    int RowCount(int section) const override { return int(m_rows[size_t(section)].size()); }
    std::string SectionTitle(int section) const override {
        // A section without a title returns an empty text, and the table then draws no header: in
        // the untitled tests the first row starts at y 0.
        return size_t(section) < m_titles.size() ? m_titles[size_t(section)] : std::string();
    }
    TableCell Cell(const TableIndex& index) const override {
        TableCell cell;
        cell.text = m_rows[size_t(index.section)][size_t(index.row)];
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        return cell;
    }
    double RowHeight(const TableIndex& index) const override {
        // Heights run 60, 44, 44, 60 and so on, so a table that multiplied the row number by one
        // height would miss the positions these tests expect.
        return index.row % 3 == 0 ? 60 : 44;
    }
    // Goes by the current position and not by the text, so after a deletion the row that moves up
    // into an odd place may be deleted in turn.
    bool CanDelete(const TableIndex& index) const override { return index.row % 2 == 1; }
    void CommitDelete(const TableIndex& index) override {
        auto& rows = m_rows[size_t(index.section)];
        // The text is copied before the erase removes it. The remaining rows keep their texts:
        // after "Row 1" goes, position 1 holds "Row 2".
        deleted.push_back(rows[size_t(index.row)]);
        rows.erase(rows.begin() + index.row);
    }
    void DidSelect(const TableIndex& index) override { selected.push_back(index); }

    std::vector<std::string> deleted;
    std::vector<TableIndex> selected;

private:
    std::vector<std::vector<std::string>> m_rows;
    std::vector<std::string> m_titles;
};

class TableScreenTest : public ::testing::Test {
protected:
    // Widgets need an application object, and SetUp runs before the test body creates its table.
    void SetUp() override { app_test::EnsureQtApp(); }
    void Show(TableScreen& table) {
        // The click positions in the tests count on this size.
        table.resize(320, 400);
        table.show();
    }
};

TEST_F(TableScreenTest, RowsSectionsAndHitTesting) {
    NumberSource source({3, 2}, {"First", "Second"});
    TableScreen table("Numbers", &source);
    Show(table);
    EXPECT_EQ(table.RowCount(), 5);
    // Header, rows of 60, 44, 44; header, rows of 60, 44.
    EXPECT_EQ(table.RowRect({0, 0}), QRect(0, 24, table.viewport()->width(), 60));
    // The sum is 196: a header of 24, the three rows of the first section, and the second header.
    EXPECT_EQ(table.RowRect({1, 0}).top(), 24 + 60 + 44 + 44 + 24);
    EXPECT_EQ(table.RowAt(QPoint(10, 10)), std::nullopt); // on the first header
    // The first row covers y 24 to 83 and the second 84 to 127, so 90 falls in the second.
    EXPECT_EQ(table.RowAt(QPoint(10, 90)), (TableIndex{0, 1}));
    // The content ends at 300, which is 196 plus rows of 60 and 44.
    EXPECT_EQ(table.RowAt(QPoint(10, 390)), std::nullopt); // past the last row
    // A section that does not exist yields an invalid rectangle instead of reading past the
    // source's rows.
    EXPECT_FALSE(table.RowRect({2, 0}).isValid());
}

TEST_F(TableScreenTest, ClickAndKeysSelect) {
    NumberSource source({4});
    TableScreen table("Numbers", &source);
    Show(table);
    // Without a header the first row ends at y 59, so 70 is in the second row.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(50, 70));
    EXPECT_EQ(table.SelectedIndex(), (TableIndex{0, 1}));
    EXPECT_EQ(source.selected, (std::vector<TableIndex>{{0, 1}}));
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.SelectedIndex(), (TableIndex{0, 2}));
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(source.selected.back(), (TableIndex{0, 2}));
}

TEST_F(TableScreenTest, DeleteKeyWalksTheSwipeStates) {
    NumberSource source({4});
    TableScreen table("Numbers", &source);
    Show(table);
    // A row that cannot be deleted stays idle.
    table.SelectRow(TableIndex{0, 0});
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Idle);
    // Delete reveals the button on the row, Escape puts it away, Delete twice deletes.
    table.SelectRow(TableIndex{0, 1});
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Revealed);
    EXPECT_TRUE(table.DeleteButton()->isVisible());
    EXPECT_TRUE(table.RowRect({0, 1}).contains(table.DeleteButton()->geometry()));
    QTest::keyClick(&table, Qt::Key_Escape);
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Idle);
    EXPECT_FALSE(table.DeleteButton()->isVisible());
    // Escape left the row selected, so the first press reveals the button again and the second one
    // deletes.
    QTest::keyClick(&table, Qt::Key_Delete);
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(source.deleted, std::vector<std::string>{"Row 1"});
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Idle);
    // The selection is cleared with the deleted row; otherwise the next Delete would start on the
    // row that moved into its place.
    EXPECT_EQ(table.SelectedIndex(), std::nullopt);
}

TEST_F(TableScreenTest, MenuEntryWalksTheSameStates) {
    NumberSource source({4});
    TableScreen table("Numbers", &source);
    Show(table);
    EXPECT_TRUE(table.MenuEntries({0, 0}).isEmpty()); // not deletable: no menu
    EXPECT_EQ(table.MenuEntries({0, 3}), QStringList{"Delete"});
    table.ChooseMenuEntry({0, 3}, "Delete");
    EXPECT_EQ(table.Swipe().Revealed(), (TableIndex{0, 3}));
    EXPECT_EQ(table.MenuEntries({0, 3}), (QStringList{"Confirm Delete", "Cancel"}));
    table.ChooseMenuEntry({0, 3}, "Cancel");
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Idle);
    table.ChooseMenuEntry({0, 3}, "Delete");
    // Another row's entry moves the button there.
    table.ChooseMenuEntry({0, 1}, "Delete");
    // Only one row can be revealed at a time, so choosing row 1 takes the button away from row 3,
    // and the confirmation below deletes "Row 1" alone.
    EXPECT_EQ(table.Swipe().Revealed(), (TableIndex{0, 1}));
    table.ChooseMenuEntry({0, 1}, "Confirm Delete");
    EXPECT_EQ(source.deleted, std::vector<std::string>{"Row 1"});
}

TEST_F(TableScreenTest, EditControlRevealsAndTheButtonConfirms) {
    NumberSource source({4});
    TableScreen table("Numbers", &source);
    Show(table);
    table.SetEditing(true);
    const QRect row = table.RowRect({0, 1});
    // The x of 18 hits the edit control at the left of the row; a click there reveals the button
    // and does not count as selecting the row.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(18, row.center().y()));
    EXPECT_EQ(table.Swipe().Revealed(), (TableIndex{0, 1}));
    EXPECT_TRUE(source.selected.empty());
    QTest::mouseClick(table.DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(source.deleted, std::vector<std::string>{"Row 1"});
    // A touch elsewhere while revealed only puts the button away.
    table.StepDelete({0, 1});
    // Position 1 now holds "Row 2", which may be deleted because its position is odd.
    EXPECT_EQ(table.Swipe().Revealed(), (TableIndex{0, 1}));
    // The point lies in the first row, where a click would otherwise select, so the empty list
    // below shows that the touch was used up.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_EQ(table.Swipe().CurrentState(), SwipeToDelete::State::Idle);
    EXPECT_TRUE(source.selected.empty());
}

TEST_F(TableScreenTest, ThousandsOfRowsScroll) {
    NumberSource source({50000});
    QElapsedTimer timer;
    timer.start();
    TableScreen table("Many", &source);
    Show(table);
    QScrollBar* bar = table.verticalScrollBar();
    // A lower bound, taking each row at the smaller height of 44 and subtracting the table's
    // height of 400.
    EXPECT_GT(bar->maximum(), 50000 * 44 - 400);
    for (int step = 0; step <= 20; ++step) {
        bar->setValue(bar->maximum() * step / 20);
        // repaint draws at once, while update would only queue the drawing, so the painting at
        // each of the 21 positions falls within the measured time.
        table.viewport()->repaint();
    }
    // Selecting a row scrolls it into view; for the last row that means the very end of the bar.
    table.SelectRow(TableIndex{0, 49999});
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(table.RowAt(QPoint(10, table.viewport()->height() - 5)), (TableIndex{0, 49999}));
    table.SelectRow(TableIndex{0, 0});
    EXPECT_EQ(bar->value(), 0);
    // The clock started before the table was built, so the limit covers laying out the rows as
    // well as drawing and jumping.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(TableScreenTest, InANavigationStack) {
    FixedDeviceProfile device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    NumberSource source({5});
    auto table = std::make_unique<TableScreen>("Numbers", &source);
    // Taken before the move, because the stack owns the table after Push; the pointer is good only
    // while the stack keeps the screen.
    TableScreen* shown = table.get();
    stack.Push(std::move(table), false);
    stack.show();
    EXPECT_EQ(stack.bar()->titleLabel()->text(), "Numbers");
    // The screen is already on the stack, so the new title has to reach the bar without another
    // push.
    shown->SetTitle("Renamed");
    EXPECT_EQ(stack.bar()->titleLabel()->text(), "Renamed");
}

} // namespace table_screen_test
