// The Qt list of a browser on a fake data source: the Delete key and the row menu walk the
// swipe deletion, edit mode shows marks, and cells scrolled out of sight come back unmarked.
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-cell.h"
#include "qt-test-env.h"

#include <QTest>

#include <gtest/gtest.h>

namespace file_browser_screen_test {

class Source : public FileBrowserDataSource,
               public FileBrowserDeletion,
               public FileBrowserItemEditability {
public:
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

struct List {
    explicit List(int rows) : source(rows) {
        app_test::EnsureQtApp();
        FileCell::SetAnimationsEnabled(false);
        auto controller = std::make_unique<Browser>();
        controller->setDataSource(&source);
        screen = std::make_unique<FileBrowserScreen>(std::move(controller));
        screen->resize(320, 5 * FileBrowserScreen::kRowHeight);
        screen->show();
        screen->WillAppear();
    }
    void Key(Qt::Key key) { QTest::keyClick(screen.get(), key); }
    Source source;
    std::unique_ptr<FileBrowserScreen> screen;
};

TEST(FileBrowserScreen, DeleteKeyRevealsThenDeletesAndTheSizeGivesWay) {
    List list(3);
    list.screen->SelectRow(1);
    list.Key(Qt::Key_Delete);
    ASSERT_EQ(list.screen->RevealedRow(), std::optional<int>(1));
    EXPECT_TRUE(list.screen->Controller().inSwipeEditMode());
    EXPECT_TRUE(list.screen->ConfirmButton()->isVisible());
    FileCell* cell = list.screen->CellForRow(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->cellStateMask(), FileCell::kShowingDeleteConfirmation);
    EXPECT_DOUBLE_EQ(cell->fileCellView()->sizeLabel()->alpha(), 0.0);
    EXPECT_EQ(list.screen->CellForRow(0)->cellStateMask(), 0); // no marks elsewhere
    list.Key(Qt::Key_Delete);
    EXPECT_EQ(list.source.deleted, (std::vector<std::string>{"file1001.doc"}));
    EXPECT_EQ(list.screen->RowCount(), 2);
    EXPECT_FALSE(list.screen->RevealedRow().has_value());
    EXPECT_FALSE(list.screen->Controller().isEditing());
    for (int row = 0; row < 2; ++row)
        EXPECT_DOUBLE_EQ(list.screen->CellForRow(row)->fileCellView()->sizeLabel()->alpha(), 1.0);
}

TEST(FileBrowserScreen, RowMenuConfirmsOrCancels) {
    List list(3);
    EXPECT_EQ(list.screen->MenuEntries(2), QStringList{"Delete"});
    list.screen->ChooseMenuEntry(2, "Delete");
    EXPECT_EQ(list.screen->MenuEntries(2), (QStringList{"Confirm Delete", "Cancel"}));
    list.screen->ChooseMenuEntry(2, "Cancel");
    EXPECT_FALSE(list.screen->RevealedRow().has_value());
    EXPECT_FALSE(list.screen->Controller().isEditing());
    EXPECT_TRUE(list.source.deleted.empty());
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
    EXPECT_EQ(list.screen->CellForRow(0), nullptr);
    for (int row : list.screen->VisibleRows())
        EXPECT_FALSE(list.screen->CellForRow(row)->cellSelected()) << row;
    // Scrolled back, the list marks them again.
    list.screen->SelectRow(0);
    EXPECT_TRUE(list.screen->CellForRow(0)->cellSelected());
    EXPECT_FALSE(list.screen->CellForRow(1)->cellSelected());
    EXPECT_TRUE(list.screen->CellForRow(2)->cellSelected());
}

} // namespace file_browser_screen_test
