// The file row drawn offscreen and probed pixel by pixel: the icon's place, the text's start,
// the edit mode's shift, the size under the delete confirmation, the marked background, reuse,
// badges, and the size texts.
#include "app/ui/file-cell.h"
#include "qt-test-env.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace file_cell_test {

constexpr int kWidth = 320;
constexpr int kHeight = 44;

/// A 32 x 32 icon filled with one colour, so its pixels are easy to tell.
QImage SolidIcon(QColor colour, int size = 32) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

/// The application exists before the first widget.
struct AppFirst {
    AppFirst() {
        app_test::EnsureQtApp();
        FileCell::SetAnimationsEnabled(false);
    }
};

struct Cell : AppFirst {
    Cell() {
        cell.resize(kWidth, kHeight);
        cell.fileCellView()->imageView()->setImage(SolidIcon(Qt::red));
        cell.fileCellView()->titleLabel()->setText(QStringLiteral("Quarterly Report.doc"));
        cell.fileCellView()->dateLabel()->setText(QStringLiteral("Dec 14, 2026 11:00 AM"));
        cell.fileCellView()->setSizeLabelWithSize(2048);
        cell.layoutSubviews();
    }
    QImage Shot() { return cell.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    FileCell cell;
};

/// The first column from `x0` that has ink darker than the background in rows y0..y1.
int FirstInkColumn(const QImage& image, int x0, int y0, int y1, QColor background = Qt::white) {
    for (int x = x0; x < image.width(); ++x)
        for (int y = y0; y <= y1; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                60)
                return x;
        }
    return -1;
}

TEST(FileCell, SizeTexts) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},
                 {1024, "1024 B"},
                 {1025, "1 KB"},
                 {1048576, "1024 KB"},
                 {1048577, "1 MB"},
                 {1073741824, "1024 MB"},
                 {3221225472ull, "3 GB"},
                 // 6 TB reads in whole gigabytes.
                 {6597069766656ull, "6144 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(FileCellView::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(FileCell, IconAtTenSixAndTextFromFiftyTwo) {
    Cell c;
    FileCellView* view = c.cell.fileCellView();
    EXPECT_EQ(view->imageView()->geometry(), QRect(10, 6, 32, 32));
    EXPECT_EQ(view->titleLabel()->x(), 52);
    EXPECT_EQ(view->dateLabel()->x(), 52);
    const QImage shot = c.Shot();
    EXPECT_EQ(shot.pixelColor(10, 6), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(41, 37), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(9, 6), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(42, 22), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(10, 5), QColor(Qt::white));
    // The title's ink starts at the text area (a glyph's side bearing at most later).
    const int ink = FirstInkColumn(shot, 43, 0, view->titleLabel()->y() + view->titleHeight() - 1);
    EXPECT_GE(ink, 52);
    EXPECT_LE(ink, 54);
    // The second line is light grey, the title black.
    const auto darkest = [&shot](const QRect& box) {
        int least = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                least = std::min(least, qGray(shot.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(view->titleLabel()->geometry()), 60);
    EXPECT_GE(darkest(view->dateLabel()->geometry()), 160);
    EXPECT_LT(darkest(view->dateLabel()->geometry()), 200);
    EXPECT_GE(darkest(view->sizeLabel()->geometry()), 160);
    // Title and second line are centred together.
    const int both = view->titleHeight() + view->dateHeight();
    EXPECT_EQ(view->titleLabel()->y(), int(kHeight / 2.0 - both / 2.0));
    EXPECT_EQ(view->dateLabel()->y(), view->titleLabel()->y() + view->titleHeight());
    // The size sits at the right end of the text area.
    EXPECT_EQ(view->sizeLabel()->geometry().right() + 1, kWidth - 10);
    EXPECT_EQ(view->dateLabel()->width() + view->sizeLabel()->width(), kWidth - 42 - 20);
}

TEST(FileCell, EditModeShiftsTheContentByTheMarkAndTen) {
    Cell c;
    const int markWidth = c.cell.selectionView()->width();
    ASSERT_GT(markWidth, 0);
    EXPECT_EQ(c.cell.selectionView()->x(), -markWidth);
    c.cell.setEditing(true, false);
    c.cell.willTransitionToState(FileCell::kShowingEditControl);
    c.cell.didTransitionToState(FileCell::kShowingEditControl);
    EXPECT_DOUBLE_EQ(c.cell.selectionView()->alpha(), 1.0);
    EXPECT_EQ(c.cell.selectionView()->x(), 10);
    EXPECT_EQ(c.cell.fileCellView()->x(), markWidth + 10);
    const QImage shot = c.Shot();
    // The icon moved with the content; the mark's ring is drawn left of it.
    EXPECT_EQ(shot.pixelColor(markWidth + 10 + 10, 6), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(10, 6), QColor(Qt::white));
    EXPECT_GE(FirstInkColumn(shot, 0, 0, kHeight - 2), 10);
    EXPECT_LT(FirstInkColumn(shot, 0, 0, kHeight - 2), 10 + markWidth);

    // A row that cannot be marked keeps its content and its mark off-screen.
    Cell d;
    d.cell.setCellSelectable(false);
    d.cell.willTransitionToState(FileCell::kShowingEditControl);
    EXPECT_EQ(d.cell.fileCellView()->x(), 0);
    EXPECT_EQ(d.cell.selectionView()->x(), -d.cell.selectionView()->width());
    EXPECT_EQ(d.Shot().pixelColor(10, 6), QColor(Qt::red));
}

TEST(FileCell, DeleteConfirmationHidesTheSizeUntilItEnds) {
    Cell c;
    FileCellView* view = c.cell.fileCellView();
    const QRect sizeBox = view->sizeLabel()->geometry();
    ASSERT_GT(sizeBox.width(), 0);
    EXPECT_GT(FirstInkColumn(c.Shot(), sizeBox.left(), sizeBox.top(), sizeBox.bottom()), 0);
    c.cell.willTransitionToState(FileCell::kShowingDeleteConfirmation);
    EXPECT_DOUBLE_EQ(view->sizeLabel()->alpha(), 0.0);
    EXPECT_EQ(view->dateLabel()->width(), kWidth - 42 - 20);
    EXPECT_EQ(FirstInkColumn(c.Shot(), sizeBox.left(), sizeBox.top(), sizeBox.bottom()), -1);
    c.cell.didTransitionToState(FileCell::kShowingDeleteConfirmation);
    EXPECT_DOUBLE_EQ(view->sizeLabel()->alpha(), 0.0); // still showing
    c.cell.willTransitionToState(0);
    c.cell.didTransitionToState(0);
    EXPECT_DOUBLE_EQ(view->sizeLabel()->alpha(), 1.0);
    EXPECT_GT(FirstInkColumn(c.Shot(), sizeBox.left(), sizeBox.top(), sizeBox.bottom()), 0);
}

TEST(FileCell, MarkedRowIsPaleBlueAndAReusedCellIsNot) {
    Cell c;
    c.cell.setEditing(true, false);
    c.cell.willTransitionToState(FileCell::kShowingEditControl);
    const QColor pale = FileCell::SelectedBackgroundColor();
    EXPECT_EQ(pale, QColor::fromRgbF(0.914f, 0.941f, 0.98f, 1.0f));
    const QPoint empty(kWidth - 60, 2); // above the labels, left of the accessory
    EXPECT_EQ(c.Shot().pixelColor(empty), QColor(Qt::white));
    c.cell.setCellSelected(true);
    EXPECT_EQ(c.Shot().pixelColor(empty).rgb(), pale.rgb());
    c.cell.setCellSelected(false);
    EXPECT_EQ(c.Shot().pixelColor(empty), QColor(Qt::white));

    c.cell.setCellSelected(true);
    c.cell.prepareForReuse();
    EXPECT_FALSE(c.cell.cellSelected());
    EXPECT_TRUE(c.cell.cellSelectable());
    EXPECT_EQ(c.cell.cellStateMask(), 0);
    EXPECT_DOUBLE_EQ(c.cell.selectionView()->alpha(), 0.0);
    EXPECT_EQ(c.Shot().pixelColor(empty), QColor(Qt::white));
}

TEST(FileCell, BadgesStraddleTheIconsCorners) {
    Cell c;
    FileCellView* view = c.cell.fileCellView();
    view->topLeftBadge()->setImage(SolidIcon(Qt::green, 10));
    view->bottomRightBadge()->setImage(SolidIcon(Qt::blue, 10));
    view->layoutSubviews();
    EXPECT_EQ(view->topLeftBadge()->geometry(), QRect(5, 1, 10, 10));
    EXPECT_EQ(view->bottomRightBadge()->geometry(), QRect(37, 33, 10, 10));
    EXPECT_EQ(view->topRightBadge()->size(), QSize(0, 0)); // no image: left alone
    const QImage shot = c.Shot();
    EXPECT_EQ(shot.pixelColor(6, 2), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(46, 42), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red));
}

TEST(FileCell, ListImagesExistForEveryRole) {
    app_test::EnsureQtApp();
    for (const char* name : {"folder.png", "computer.png", "emptyCircle.png", "filledCircle.png",
                             "filledCircleDark.png", "fileType_docx.png", "fileType_doc_gray.png",
                             "sort.png", "new.png", "garbage.png"})
        EXPECT_FALSE(FileListImage(name).isNull()) << name;
}

} // namespace file_cell_test
