// Pictures of the text attributes screen, offscreen, against golden PNGs: the three pages, the
// colour grid and the list grid of a corpus document's lists, on the phone (320 x 460) and in
// the tablet's popover; and pixel probes that a numbered cell draws 1, 2 and 3.
#include <gtest/gtest.h>

#include "gallery-golden.h"
#include "qt-test-env.h"
#include "word-attributes-fixture.h"
#include "app/ui/navigation-stack.h"
#include "app/views/color-picker-view-controller.h"
#include "app/wordproc/list-option-grid.h"
#include "app/wordproc/text-attributes-pages.h"
#include "app/wordproc/text-attributes-view-controller.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace test_word_attributes_pictures {

using word_attributes::AttributesDoc;

QImage Grab(QWidget& w) {
    // Lets pending layout and paint events run first, so the picture shows the widget's settled
    // state.
    QApplication::processEvents();
    return w.grab().toImage();
}

TEST(WordAttributesPicturesCorpus, PagesAndGridsOnPhoneAndTablet) {
    app_test::EnsureQtApp();
    AttributesDoc doc("poi/document/simple-list.doc");
    ASSERT_TRUE(doc.ok());
    doc.select(0, 0);
    for (InterfaceIdiom idiom : {InterfaceIdiom::Phone, InterfaceIdiom::Tablet}) {
        // A new profile and screen for each idiom. The screen is given the profile when it is
        // constructed, so the idiom must be set before that.
        FixedDeviceProfile device;
        device.SetIdiom(idiom);
        const std::string profile = idiom == InterfaceIdiom::Tablet ? "tablet" : "phone";
        TextAttributesViewController screen(doc.file, nullptr, 0, device);
        screen.resize(320, 460);
        screen.show();
        const char* const names[3] = {"character", "paragraph", "list"};
        // The loop index serves both as the page to switch to and as the index of its name, so the
        // names must stay in page order. The goldens are then called, for example,
        // "word-attributes-phone-paragraph".
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(names[type]);
            screen.switchTextAttributesView(type);
            if (type == 2)
                screen.listAttributes()->grid()->setCategory(ListAttributes::kInUseCategory);
            app_test::ExpectGalleryGolden(Grab(screen),
                                          "word-attributes-" + profile + "-" + names[type], 2);
        }
        ColorPickerViewController picker;
        picker.resize(idiom == InterfaceIdiom::Tablet ? 480 : 320, idiom == InterfaceIdiom::Tablet ? 416 : 416);
        picker.setSelectedColor(QColor(255, 0, 0));
        picker.show();
        picker.loadView();
        app_test::ExpectGalleryGolden(Grab(picker), "word-attributes-" + profile + "-colours", 2);
    }
}

// Compares the cell with a reference picture of each line, built from the text, colour and
// position that draw() reports for it.
TEST(WordAttributesPictures, NumberedCellsDrawOneTwoThree) {
    app_test::EnsureQtApp();
    AttributesDoc doc;
    ASSERT_TRUE(doc.ok());
    ListAttributes lists(doc.file);
    lists.load();
    ASSERT_FALSE(lists.formats(1).empty());
    QImage cell(100, 100, QImage::Format_RGB32);
    cell.fill(Qt::gray);
    std::vector<ListPreviewLine> lines;
    {
        QPainter p(&cell);
        lines = ListOptionView::draw(p, QRectF(0, 0, 100, 100), *doc.file, lists.formats(1)[0],
                                     nullptr, false);
    }
    // The loop below indexes three lines, so fewer must stop the test here.
    ASSERT_GE(lines.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(lines[k].text.find(std::to_string(k + 1)), std::string::npos) << lines[k].text;
        // The line's text as drawn alone in the same font, colour and place.
        QImage expected(100, 100, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QFont font = QApplication::font();
        font.setPixelSize(int(ListOptionView::kPhoneTextSize));
        const QString text = QString::fromStdString(lines[k].text);
        {
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(QColor(lines[k].colour.red, lines[k].colour.green, lines[k].colour.blue));
            // The 7 pixels kept free on the right match the scan's limit of x < 93. The height of
            // 200 keeps the rectangle from cutting the line off at the bottom.
            p.drawText(QRectF(lines[k].x, lines[k].top, 100 - lines[k].x - 7, 200),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        const int width = int(QFontMetricsF(font).horizontalAdvance(text));
        // ink counts the reference's dark pixels, differ those where cell and reference disagree
        // on dark or light. Splitting at grey 128 instead of comparing colours keeps faint
        // smoothing at the glyph edges from counting.
        int ink = 0, differ = 0;
        for (int y = int(lines[k].top); y < int(lines[k].top) + 18 && y < 100; ++y)
            for (int x = int(lines[k].x); x < int(lines[k].x) + width && x < 93; ++x) {
                const bool dark = qGray(expected.pixel(x, y)) < 128;
                ink += dark ? 1 : 0;
                differ += dark != (qGray(cell.pixel(x, y)) < 128) ? 1 : 0;
            }
        // Without this floor a blank reference would match a blank cell.
        EXPECT_GT(ink, 10);
        // A tenth of the ink may differ: with 57 dark pixels, up to 5.
        EXPECT_LE(differ, ink / 10);
    }
}

} // namespace test_word_attributes_pictures
