// A scripted session on the word screen, offscreen, in a corpus .doc and .docx: two typed
// paragraphs are selected, "More..." opens the text attributes screen, and mouse events make
// them bold and red on the character page, give them a first-line indent of 0.5", at-least
// 12-point spacing and 12 points before on the paragraph page and a numbered list on the list
// page; Done, save. python3-docx reads the .docx and Apache POI the .doc: one python and one
// JVM for the batch.
#include "app/controls/segmented-control.h"
#include "app/controls/control-cells.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/views/color-picker-view-controller.h"
#include "app/wordproc/list-option-grid.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-attributes-pages.h"
#include "app/wordproc/text-attributes-view-controller.h"
#include "app/views/color-button-view.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace word_attributes_session_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

// Both texts are 29 characters long. With the return between them the typed stretch is 59
// characters, the length used for the selection and again when the runs are checked.
const std::u16string kFirst = u"Harbour pilots meet the ferry";
const std::u16string kSecond = u"Gulls follow the evening boat";

// Waits by running the Qt event loop in 10 ms slices, so queued work can go on meanwhile. The
// condition is asked once more at the end, so one that comes true just as the time runs out still
// counts.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Clicks the middle of a segment, taking the segments as equally wide: with 300 pixels and 3
// segments, segment 1 is hit at x = 100 + 50.
void ClickSegment(controls::SegmentedControl* control, int segment) {
    const int w = control->width() / control->numberOfSegments();
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(w * segment + w / 2, control->height() / 2));
}

void ClickRow(TableScreen* table, TableIndex index) {
    // The click is in viewport coordinates, so the row must be scrolled into view before its
    // rectangle is asked for.
    table->ScrollToRow(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->RowRect(index).center());
}

void ClickBarButton(NavigationStack* stack, const QString& text) {
    for (QToolButton* b : stack->bar()->findChildren<QToolButton*>())
        if (b->isVisible() && b->text() == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Gives null when the top screen is of another type, which the callers check with ASSERT.
template <typename T> T* TopAs(NavigationStack* stack) {
    return dynamic_cast<T*>(stack->Top());
}

// Runs the whole session on one file and saves it in place. A failed ASSERT ends this call alone;
// the test goes on to the next file and to the readers.
void Session(const std::string& path, word_screen_driver::World& world) {
    FixedDeviceProfile phone;
    // The services point at a local profile, so the pointer is good for this call and each call
    // sets its own.
    world.services.device = &phone;
    NavigationStack host(phone);
    host.resize(320, 460);
    host.show();
    auto made = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(made, nullptr);
    // Taken before the move below, which hands ownership of the screen to the navigation stack.
    PagewellDocumentScreen* screen = made.get();
    host.Push(std::move(made), false);
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == State::kOpen; }));
    // An open document is not enough: the screen must also have settled before the text is changed
    // beneath it.
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
    {
        PagewellFile& file = *c.file();
        // The file stays locked across the typing and the selection, and is let go at the end of
        // this block, before the attributes screen is opened.
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
        std::u16string a = kFirst, b = kSecond;
        // The engine takes UTF-16 as uint16_t; c_str() supplies the terminating zero.
        ASSERT_EQ(pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(a.c_str())), kResultOk);
        ASSERT_EQ(pgw_file_enter_control_character(file.file(), kPgwControlReturn, false), kResultOk);
        ASSERT_EQ(pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(b.c_str())), kResultOk);
        ASSERT_EQ(pgw_file_enter_control_character(file.file(), kPgwControlReturn, false), kResultOk);
        // Selects from 0 to 29 + 1 + 29 = 59. The return between the paragraphs is inside, the one
        // after the second is not.
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0,
                                         uint32_t(kFirst.size() + 1 + kSecond.size())),
                  kResultOk);
    }
    c.moreChoiceSelected(wordscreen::kCharacterMoreItem);
    auto* attributes = dynamic_cast<TextAttributesViewController*>(host.Modal());
    ASSERT_NE(attributes, nullptr);
    NavigationStack* stack = attributes->stack();
    // Gives the newly opened screen time for layout, because the clicks below are computed from
    // widget sizes.
    QTest::qWait(20);

    // Character page: bold, then red from the colour grid, back.
    CharacterAttributesViewController* chars = attributes->characterAttributes();
    ClickSegment(chars->basicStylesControl(), 0);
    ClickRow(chars, TableIndex{3, 0});
    auto* picker = TopAs<ColorPickerViewController>(stack);
    ASSERT_NE(picker, nullptr);
    QTest::qWait(20);
    // Button 5 is the red that the readers later report as FF0000 in the .docx and as colour index
    // 6 in the .doc.
    QTest::mouseClick(picker->grid()->colorButtons()[5], Qt::LeftButton);
    EXPECT_EQ(picker->grid()->selectedColorIndex(), 5);
    QTest::mouseClick(stack->bar()->backButton(), Qt::LeftButton);
    QTest::qWait(20);

    // Paragraph page: first line 0.5", at least 12 pt, 12 pt before.
    ClickSegment(attributes->segmentedControl(), 1);
    // The stack is asked for again after each change of page, not assumed to be the same one.
    stack = attributes->stack();
    ParagraphAttributesViewController* paras = attributes->paragraphAttributes();
    // Taps a row of the page, then one choice for each list that opens. The top list is looked up
    // again for each choice, because the one before may have pushed a further list.
    auto pick = [&](TableIndex row, std::vector<int> choices) {
        ClickRow(paras, row);
        for (int choice : choices) {
            auto* list = TopAs<controls::SelectionList>(stack);
            ASSERT_NE(list, nullptr);
            ClickRow(list, TableIndex{0, choice});
            QTest::qWait(10);
        }
        QApplication::processEvents();
        // Whichever way the last list closes, by one level or straight to the page, just the page
        // must be left on the stack.
        EXPECT_EQ(stack->Depth(), 1u);
    };
    // Special indent, first line, 0.5"; then line spacing, at least, 12 pt; then space before, 12
    // pt. The second number in a pair is the row in the list opened by the first.
    pick(TableIndex{1, 2}, {1, 2});
    pick(TableIndex{2, 0}, {3, 2});
    pick(TableIndex{2, 1}, {2});
    EXPECT_EQ(paras->model().cell(TableIndex{1, 2}).detail, "First line by 0.50\"");
    EXPECT_EQ(paras->model().cell(TableIndex{2, 0}).detail, "At least 12 pt");

    // List page: the first numbering.
    ClickSegment(attributes->segmentedControl(), 2);
    stack = attributes->stack();
    ListOptionGridView* grid = attributes->listAttributes()->grid();
    ASSERT_NE(grid, nullptr);
    ClickSegment(grid->formatTypeChoices(), 1);
    const QRect cell = grid->cellRectInGrid(1);
    QWidget* content = grid->scrollView()->widget();
    // The cell's rectangle is in the grid's coordinates but the click goes to the scrolled
    // content, so the point is mapped across; that also takes in any scroll offset.
    QTest::mouseClick(content, Qt::LeftButton, {}, content->mapFrom(grid, cell.center()));
    EXPECT_TRUE(attributes->listAttributes()->listFormatChanged());
    ClickBarButton(stack, "Done");
    QApplication::processEvents();
    EXPECT_EQ(host.Modal(), nullptr);
    EXPECT_EQ(c.saveDocument(), kResultOk);
}

// Prints one key, a tab and the value per line. The first two paragraphs each give their own
// lines, while the list lines come once: "lists" is the number of different list ids, 1 when both
// paragraphs share a list. The id is then followed to its abstract numbering, whose level 0 gives
// the number format and text. Blank runs are left out of the bold and colour checks.
constexpr char kDocxReader[] = R"PY(import docx, sys
from docx.enum.text import WD_LINE_SPACING
d = docx.Document(sys.argv[1])
nums = set()
for p in d.paragraphs[:2]:
    f = p.paragraph_format
    print("first\t%s" % f.first_line_indent)
    print("before\t%s" % f.space_before)
    print("line\t%s\t%s" % (f.line_spacing, f.line_spacing_rule == WD_LINE_SPACING.AT_LEAST))
    runs = [r for r in p.runs if r.text.strip()]
    print("bold\t%d" % all(r.bold for r in runs))
    print("color\t" + ",".join(sorted({str(r.font.color.rgb) for r in runs})))
    ppr = p._p.pPr
    num = ppr.numPr.numId.val if ppr is not None and ppr.numPr is not None else None
    nums.add(num)
print("lists\t%d" % len(nums))
num = nums.pop()
ns = {"w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}
numbering = d.part.numbering_part.element
q = "w:num[@w:numId='%s']/w:abstractNumId" % num
abstract = numbering.xpath(q)[0].get("{%s}val" % ns["w"])
lvl = numbering.xpath("w:abstractNum[@w:abstractNumId='%s']/w:lvl[@w:ilvl='0']" % abstract)[0]
# A level without numFmt is decimal (ECMA-376 17.9.17).
fmt = lvl.find("w:numFmt", ns)
print("fmt\t" + (fmt.get("{%s}val" % ns["w"]) if fmt is not None else "decimal"))
print("text\t" + lvl.find("w:lvlText", ns).get("{%s}val" % ns["w"]))
)PY";

TEST(WordAttributesSessionCorpusPeer, FormatTwoParagraphsThroughTheScreenSaveReadByPeers) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    // Tasks for the main thread go through Qt's event queue, so they run while events are being
    // processed, as in the waits of Session.
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/simple.doc";
    const std::string docx = world.dir / "Documents/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), doc);
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), docx);
    // copy_file takes the source's permissions along; a copy of a read-only corpus file could not
    // be saved without this.
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(docx, fs::perms::owner_read | fs::perms::owner_write);
    Session(doc, world);
    Session(docx, world);

    const std::string script = world.dir / "read.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before python reads it.
    std::ofstream(script) << kDocxReader;
    const auto py = testsupport::Run({"/usr/bin/python3", script, docx}, 120);
    ASSERT_EQ(py.status, 0) << py.err;
    std::istringstream in(py.out);
    std::vector<std::pair<std::string, std::string>> values;
    for (std::string line; std::getline(in, line);) {
        // Splits at the first tab alone, so "line\t152400\tTrue" keeps "152400\tTrue" as its
        // value.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            values.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    // Collects the values of one key in the order printed: two for the paragraph keys, one for the
    // list keys.
    auto all = [&](const std::string& key) {
        std::vector<std::string> out;
        for (const auto& [k, v] : values)
            if (k == key)
                out.push_back(v);
        return out;
    };
        // The list, applied after the paragraph format, gives the paragraphs its level's indents
    // (left 720, hanging 360) in place of the first-line indent: no indent of their own.
    EXPECT_EQ(all("first"), (std::vector<std::string>{"None", "None"})) << py.out;
    // python-docx gives lengths in EMU, 12700 to the point: 12 * 12700 = 152400. The "at least"
    // height below is the same figure.
    EXPECT_EQ(all("before"), (std::vector<std::string>{"152400", "152400"})) << py.out;
    EXPECT_EQ(all("line"), (std::vector<std::string>{"152400\tTrue", "152400\tTrue"})) << py.out;
    EXPECT_EQ(all("bold"), (std::vector<std::string>{"1", "1"})) << py.out;
    EXPECT_EQ(all("color"), (std::vector<std::string>{"FF0000", "FF0000"})) << py.out;
    EXPECT_EQ(all("lists"), std::vector<std::string>{"1"}) << py.out;
    EXPECT_EQ(all("fmt"), std::vector<std::string>{"decimal"}) << py.out;
    ASSERT_EQ(all("text").size(), 1u) << py.out;
    // "%1" stands for the level's own number. What follows it, such as a full stop or bracket, is
    // left open.
    EXPECT_EQ(all("text")[0].substr(0, 2), "%1") << py.out;

    // POI: both paragraphs with the list level's indents (left 720, first line -360), 240
    // before, at least 240 (not a multiple), in one list.
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar";
    const auto poi = testsupport::Run({OSTX_JAVA, "-cp", classPath, "PoiDump", "resolved", doc}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    std::istringstream lines(poi.out);
    std::vector<std::vector<std::string>> paras, runs;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');)
            f.push_back(x);
        // Once two paragraphs are kept, later "para" lines match neither branch and are dropped;
        // the runs are all kept and sorted out below.
        if (line.starts_with("para\t") && paras.size() < 2)
            paras.push_back(f);
        else if (line.starts_with("run\t"))
            runs.push_back(f);
    }
    ASSERT_EQ(paras.size(), 2u) << poi.out;
    for (const auto& p : paras) {
        // Makes sure that the fields indexed below exist.
        ASSERT_GE(p.size(), 15u);
        EXPECT_EQ(p[5], "720");
        EXPECT_EQ(p[7], "-360");
        EXPECT_EQ(p[8], "240");
        EXPECT_EQ(p[10], "240");
        EXPECT_EQ(p[11], "0");
        EXPECT_NE(p[13], "0");
    }
    // Field 13 is the list: not 0 above, and here equal for both, so they share one list.
    EXPECT_EQ(paras[0][13], paras[1][13]);
    // The typed text's runs bold and red (colour index 6).
    const size_t typed = kFirst.size() + 1 + kSecond.size();
    // Counts the runs really checked, so that the loop cannot pass by skipping them all.
    size_t seen = 0;
    for (const auto& r : runs) {
        ASSERT_GE(r.size(), 9u);
        // Field 1 is where the run starts. Runs from 59 on hold the document's own text or the
        // last return and were not in the selection.
        if (std::stoul(r[1]) >= typed)
            continue;
        ++seen;
        EXPECT_EQ(r[5], "1") << r[1];
        EXPECT_EQ(r[8], "6") << r[1];
    }
    EXPECT_GE(seen, 1u);
}

} // namespace word_attributes_session_test
