// The header strips on the offscreen platform over a real workbook: each header is painted
// where the strip's layout put it (its separator lines, its text inside it), and with C2:E5
// selected only the column headers C to E and the row headers 2 to 5 carry the selected
// background, also after the selection moves and the strips refresh.
#include "app/sheet/grid/header-label-source.h"
#include "app/sheet/grid/header-scroll-view.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace sheet_headers_widget_test {

namespace fs = std::filesystem;

struct Host : IHeaderLabelHost {
    std::shared_ptr<GridwellFile> file;
    QRectF selection;
    void lockFile() override { file->lock(); }
    void unlockFile() override { file->unlock(); }
    gdw_file* engineHandle() override { return file->file(); }
    int sheetNumber() const override { return 0; }
    double zoomScale() const override { return 1.0; }
    QRectF selectionRect() const override { return selection; }
};

/// One header as the strip laid it out: its span along the axis in widget pixels.
struct Shown {
    int index;
    double start;
    double end;
};

std::vector<Shown> ShownHeaders(HeaderScrollView& view) {
    std::vector<Shown> out;
    const bool column = view.horizontal();
    for (const HeaderLabelPtr& cell : view.strip().cells()) {
        double at = (column ? cell->frame().x() : cell->frame().y()) -
                    (column ? view.contentOffset().x() : view.contentOffset().y());
        for (int i = 0; i < cell->numHeaders(); ++i) {
            int index = 0;
            float size = 0;
            EXPECT_TRUE(cell->getHeaderAt(i, &index, &size, nullptr));
            out.push_back({index, at, at + size});
            at += size;
        }
    }
    return out;
}

QImage Grab(HeaderScrollView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class SheetHeadersWidget : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        m_dir = fs::temp_directory_path() / ("sheet-headers-w-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        const std::string path = (m_dir / "sample.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        m_host.file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_TRUE(m_host.file);
        ASSERT_EQ(rc, kResultOk);
    }
    void TearDown() override {
        if (m_host.file)
            (void)m_host.file->closeFile();
        m_host.file.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    /// The rectangle of C2:E5 (or another range) in points at zoom 1.
    QRectF RangeRect(const char* first, const char* last) {
        gdw_cell_reference a{}, b{};
        EXPECT_TRUE(gridwell_driver::ParseCell(first, &a));
        EXPECT_TRUE(gridwell_driver::ParseCell(last, &b));
        std::lock_guard<GridwellFile> lock(*m_host.file);
        gdw_file* f = m_host.file->file();
        EXPECT_EQ(gdw_set_dpi(f, 96), 0);
        int32_t ax = 0, ay = 0, aw = 0, ah = 0, bx = 0, by = 0, bw = 0, bh = 0;
        EXPECT_EQ(gdw_get_cell_bounds_from_reference(f, 0, &a, &ax, &ay, &aw, &ah), 0);
        EXPECT_EQ(gdw_get_cell_bounds_from_reference(f, 0, &b, &bx, &by, &bw, &bh), 0);
        return QRectF(ax, ay, bx + bw - ax, by + bh - ay);
    }
    /// Checks every shown header: grey separator at its start, dark text pixels inside it, the
    /// selected background exactly when `selected` says.
    void CheckPainted(HeaderScrollView& view, const std::function<bool(int)>& selected) {
        const bool column = view.horizontal();
        const QImage image = Grab(view);
        const std::vector<Shown> shown = ShownHeaders(view);
        ASSERT_GE(shown.size(), 5u);
        const double thickness = column ? view.height() : view.width();
        const double length = column ? view.width() : view.height();
        int checked = 0;
        for (const Shown& h : shown) {
            if (h.start < 0 || h.end > length - 1)
                continue;
            SCOPED_TRACE(h.index);
            ++checked;
            const auto pixel = [&](double along, double across) {
                return column ? image.pixelColor(int(along), int(across))
                              : image.pixelColor(int(across), int(along));
            };
            EXPECT_EQ(pixel(h.start, thickness / 2), QColor(Qt::gray)) << "separator";
            int dark = 0;
            for (double a = h.start + 2; a < h.end - 1; a += 1)
                for (double c = 2; c < thickness - 2; c += 1)
                    dark += pixel(a, c).value() < 90 ? 1 : 0;
            EXPECT_GT(dark, 3) << "its text inside it";
            const QColor corner = pixel(h.start + 2, 1);
            if (selected(h.index)) {
                EXPECT_NE(corner, QColor(Qt::white)) << "selected background";
                EXPECT_GT(corner.blue(), corner.red());
            } else {
                EXPECT_EQ(corner, QColor(Qt::white)) << "no background";
            }
        }
        EXPECT_GE(checked, 4);
    }

    fs::path m_dir;
    Host m_host;
};

TEST_F(SheetHeadersWidget, StripsPaintWhereTheLayoutSaysAndHighlightTheSelection) {
    m_host.selection = RangeRect("C2", "E5");
    HeaderLabelSource source(m_host, 1.0);
    HeaderScrollView columns(QRect(0, 0, 600, 25), true);
    HeaderScrollView rows(QRect(0, 0, 35, 300), false);
    for (HeaderScrollView* strip : {&columns, &rows}) {
        strip->setDataSource(&source);
        strip->reloadDataWithNewContentSize(strip->horizontal() ? QSizeF(100000, 25)
                                                                : QSizeF(35, 100000));
        strip->layoutIfNeeded();
    }
    ASSERT_FALSE(columns.strip().cells().empty());
    CheckPainted(columns, [](int c) { return c >= 2 && c <= 4; });
    CheckPainted(rows, [](int r) { return r >= 1 && r <= 4; });

    // The selection moves to B7:B9; the strips refresh the old and the new rectangle.
    const QRectF old = m_host.selection;
    m_host.selection = RangeRect("B7", "B9");
    for (HeaderScrollView* strip : {&columns, &rows}) {
        strip->refreshRect(old);
        strip->refreshRect(m_host.selection);
    }
    CheckPainted(columns, [](int c) { return c == 1; });
    CheckPainted(rows, [](int r) { return r >= 6 && r <= 8; });

    // Scrolled by part of a header: the headers move with the offset and are still painted.
    columns.setContentOffset(QPointF(37, 0));
    rows.setContentOffset(QPointF(0, 11));
    CheckPainted(columns, [](int c) { return c == 1; });
    CheckPainted(rows, [](int r) { return r >= 6 && r <= 8; });

    // Touches anywhere on a strip go to its container.
    EXPECT_EQ(columns.hitTest(QPointF(10, 10)), columns.tileContainerView());
    EXPECT_EQ(columns.hitTest(QPointF(10, 30)), nullptr);
}

} // namespace sheet_headers_widget_test
