// A scripted formatting session on the word screen, offscreen, in a corpus .doc and .docx: keys
// type a paragraph, a triple click selects it, the toolbar's commands make it bold, centred,
// numbered, red and Arial, find mode replaces all of a word, and the document is saved.
// python3-docx reads the .docx and LibreOffice's .docx conversions of both files; Apache POI
// (resolved formatting and text) and antiword read the .doc. One LibreOffice, one JVM and one
// python for the batch.
#include "app/views/find-options-view.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-find-chrome.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/text-entry-view.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace word_format_session_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

constexpr char kTyped[] = "Harbour pilots meet the evening ferry";
/// After replace all of "ferry" by "boat".
constexpr char kFinal[] = "Harbour pilots meet the evening boat";

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// Types the paragraph at the start of `path`, selects it and formats it through the toolbar's
/// commands, then saves.
void Session(const std::string& path, word_screen_driver::World& world) {
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == State::kOpen; }));
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
    TextEntryView& entry = screen->textEntryView();
    {
        PagewellFile& file = *c.file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
    }
    QTest::keyClicks(&entry, kTyped);
    QTest::keyClick(&entry, Qt::Key_Return);

    // A triple click in the typed line selects the paragraph.
    QPoint at;
    {
        PagewellFile& file = *c.file();
        std::lock_guard<PagewellFile> hold(file);
        ost_rect r[3] = {};
        uint32_t count = 0;
        ASSERT_EQ(pgw_pagination_locate_character_range(c.activePagination(), kPgwViewMain, 3, 4, r,
                                                        &count),
                  kResultOk);
        const double s = c.screenScale();
        at = entry
                 .mapFromContent(
                     QPointF((r[0].x + r[0].width / 2.0) / s, (r[0].y + r[0].height / 2.0) / s))
                 .toPoint();
    }
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&entry, Qt::LeftButton, {}, at);
    CaretTracking& caret = screen->caretTracking();
    const uint32_t length = uint32_t(std::strlen(kTyped));
    ASSERT_TRUE(WaitFor(
        [&] { return caret.selectionStart() == 0 && caret.selectionEnd() >= length; }, 5000))
        << caret.selectionStart() << "-" << caret.selectionEnd();

    c.boldItalicUnderlineSelected(0);
    ASSERT_EQ(c.alignmentSelected(1), kResultOk);
    c.listFormattingChoiceSelected(wordscreen::kNumberedListItem);
    const float red[3] = {1, 0, 0};
    c.colorPickerViewSetColor(wordscreen::kTextColorPickerTag, red, 3);
    const std::optional<wordscreen::FontPickerChoices> fonts = c.fontPickerChoices();
    ASSERT_TRUE(fonts);
    const auto arial = std::find(fonts->names.begin(), fonts->names.end(), "Arial");
    ASSERT_NE(arial, fonts->names.end());
    c.fontPickerDone(int(arial - fonts->names.begin()), std::nullopt);

    // Replace all, from a caret at the start: typed into find mode's two fields, each
    // continue question answered "Yes" until the count is told.
    {
        PagewellFile& file = *c.file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
    }
    c.toggleFindMode();
    ASSERT_TRUE(c.inFindMode());
    QTest::keyClicks(screen->pagewellView().findOptionsView()->replaceField(), "boat");
    QTest::keyClicks(screen->findChrome().findField(), "ferry");
    QTest::qWait(50);
    c.replaceAll();
    std::string told;
    for (int step = 0; step < 8 && told.empty(); ++step) {
        ASSERT_TRUE(WaitFor([&] { return world.alerts.OpenCount() > 0; }, 30000));
        const AlertRequest& shown = *world.alerts.Last();
        if (shown.message.starts_with("Made ")) {
            told = shown.message;
            ASSERT_TRUE(world.alerts.Press(0));
        } else {
            // Only continue questions come between the press and the count: no engine call
            // made while the replace-all waits is refused and reported.
            ASSERT_EQ(shown.title, "Continue Find") << shown.message;
            ASSERT_TRUE(world.alerts.Press(1)) << shown.message;
        }
    }
    EXPECT_TRUE(told.starts_with("Made 1 ")) << told;
    c.didPressDoneButton();
    EXPECT_FALSE(c.inFindMode());
    EXPECT_EQ(c.saveDocument(), kResultOk);
}

/// "key<TAB>value" lines, per "file<TAB>PATH" line.
std::map<std::string, std::map<std::string, std::string>> Parse(const std::string& out) {
    std::map<std::string, std::map<std::string, std::string>> files;
    std::string current;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "file")
            current = value;
        else
            files[current][key] = value;
    }
    return files;
}

/// The first paragraph of each package: its text, whether every run is bold, its alignment and
/// whether it is in a list (directly or by its style), its runs' colours and fonts.
constexpr char kDocxReader[] = R"PY(import docx, sys
for path in sys.argv[1:]:
    d = docx.Document(path)
    p = d.paragraphs[0]
    runs = [r for r in p.runs if r.text.strip()]
    ppr = p._p.pPr
    numbered = ppr is not None and ppr.numPr is not None
    style = p.style.element.pPr if p.style is not None else None
    numbered = numbered or (style is not None and style.numPr is not None)
    print("file\t" + path)
    print("text\t" + p.text)
    print("bold\t%d" % all(r.bold for r in runs))
    align = p.alignment
    if align is None and p.style is not None:
        align = p.style.paragraph_format.alignment
    print("align\t%s" % (int(align) if align is not None else "none"))
    print("numbered\t%d" % numbered)
    print("color\t" + ",".join(sorted({str(r.font.color.rgb) for r in runs})))
    print("font\t" + ",".join(sorted({str(r.font.name) for r in runs})))
)PY";

TEST(WordFormatSessionCorpusPeer, TypeSelectFormatSaveReadByPeers) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/simple.doc";
    const std::string docx = world.dir / "Documents/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), doc);
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), docx);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(docx, fs::perms::owner_read | fs::perms::owner_write);
    Session(doc, world);
    Session(docx, world);

    // LibreOffice's reading of both, as packages python3-docx reads.
    const std::string converted = world.dir / "converted";
    fs::create_directories(converted);
    const auto lo = testsupport::SofficeConvert(world.dir / "lo", "docx", converted, {doc, docx});
    ASSERT_EQ(lo.status, 0) << lo.err;
    const std::string script = world.dir / "read.py";
    std::ofstream(script) << kDocxReader;
    const std::string ours = docx;
    const std::string fromDocx = converted + "/sample.docx";
    const std::string fromDoc = converted + "/simple.docx";
    const auto py = testsupport::Run({"/usr/bin/python3", script, ours, fromDocx, fromDoc}, 120);
    ASSERT_EQ(py.status, 0) << py.err;
    const auto read = Parse(py.out);
    ASSERT_EQ(read.size(), 3u) << py.out;
    for (const auto& [path, values] : read) {
        SCOPED_TRACE(path);
        EXPECT_EQ(values.at("text"), kFinal);
        EXPECT_EQ(values.at("bold"), "1");
        EXPECT_EQ(values.at("numbered"), "1");
        EXPECT_EQ(values.at("align"), "1") << "centred";
        EXPECT_EQ(values.at("color"), "FF0000");
        EXPECT_EQ(values.at("font"), "Arial");
    }

    const auto words = testsupport::Run({"antiword", "-m", "UTF-8.txt", doc}, 60);
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find(kFinal), std::string::npos) << words.out;

    // POI: the first paragraph centred (jc 1) and in a list (ilfo above 0), its runs bold; its
    // text as UTF-16 code units, four hex digits each.
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar";
    const auto poi =
        testsupport::Run({OSTX_JAVA, "-cp", classPath, "PoiDump", "resolved,text", doc}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    std::istringstream lines(poi.out);
    std::string firstPara;
    std::vector<std::string> typedRuns;
    const int typedEnd = int(std::strlen(kFinal));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("para\t") && firstPara.empty())
            firstPara = line;
        if (line.starts_with("run\t")) {
            std::istringstream fields(line.substr(4));
            int start = 0;
            fields >> start;
            if (start < typedEnd)
                typedRuns.push_back(line);
        }
    }
    std::vector<std::string> para;
    {
        std::istringstream fields(firstPara);
        for (std::string f; std::getline(fields, f, '\t');)
            para.push_back(f);
    }
    ASSERT_GE(para.size(), 15u) << firstPara;
    EXPECT_EQ(para[4], "1") << firstPara;
    EXPECT_NE(para[13], "0") << firstPara;
    ASSERT_FALSE(typedRuns.empty());
    for (const std::string& run : typedRuns) {
        std::vector<std::string> f;
        std::istringstream fields(run);
        for (std::string x; std::getline(fields, x, '\t');)
            f.push_back(x);
        ASSERT_GE(f.size(), 9u);
        EXPECT_EQ(f[5], "1") << run;
    }
    std::string hex;
    for (const char c : std::string(kFinal))
        hex += QStringLiteral("%1").arg(int(c), 4, 16, QLatin1Char('0')).toStdString();
    std::string dump = poi.out;
    for (char& c : dump)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(dump.find(hex), std::string::npos);
}

} // namespace word_format_session_test
