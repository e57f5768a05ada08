// A scripted session on the word screen, offscreen, in a corpus .doc and .docx: keys and an
// input-method commit type a paragraph with an emoji, a double click selects a word and Delete
// removes it, Ctrl+V pastes a line another program put on the clipboard, and the document is
// saved. python3-docx, antiword and Apache POI then read the expected text (one peer process of
// each for the batch).
#include "app/views/tiled-scroll-view.h"
#include "app/ui/clipboard.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-entry-view.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace word_screen_typing_session_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

class LineClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override { text = utf8; }
    std::string Text() const override { return text; }
    bool HasText() const override { return !text.empty(); }
    // Text and other data do not stand side by side here: storing data empties the text.
    void SetData(const std::string&, const std::vector<uint8_t>&) override { text.clear(); }
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
};

// Returns the condition's last answer, so a timeout shows up as false for the caller to check; Qt
// events run between the checks.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// Types, selects, deletes, pastes and saves in `path`; the first paragraph it should hold.
std::u16string Session(const std::string& path, word_screen_driver::World& world,
                       LineClipboard& clipboard) {
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    EXPECT_NE(screen, nullptr);
    // The googletest ASSERT macros need a function that returns void, so a missing screen is
    // reported by EXPECT and ends the session here with an empty string.
    if (screen == nullptr)
        return {};
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    EXPECT_TRUE(WaitFor([&] { return screen->controller().state() == State::kOpen; }));
    EXPECT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
    TextEntryView& entry = screen->textEntryView();
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        // With the caret at offset 0, everything typed lands before the document's own text.
        EXPECT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
    }
    QTest::keyClicks(&entry, "Typed words here ");
    // The emoji is two UTF-16 units, a surrogate pair, and the commit string delivers both in one
    // event.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\U0001F600"));
    entry.inputMethodEvent(&commit);
    // Return splits off the document's old text, so the first paragraph holds just what was typed
    // and can be compared whole. The expected string leaves the break out.
    QTest::keyClick(&entry, Qt::Key_Return);
    std::u16string first = u"Typed words here \U0001F600";

    // A double click on "words".
    QPoint at;
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ost_rect r[3] = {};
        uint32_t count = 0;
        // "Typed " takes 6 characters, so "words" is the range 6 to 11, end exclusive.
        EXPECT_EQ(pgw_pagination_locate_character_range(screen->controller().activePagination(),
                                                        kPgwViewMain, 6, 11, r, &count),
                  kResultOk);
        const double s = screen->controller().screenScale();
        // The clicks go to the text-entry view, so the point is mapped by that view, after
        // division by the screen scale.
        at = entry
                 .mapFromContent(
                     QPointF((r[0].x + r[0].width / 2.0) / s, (r[0].y + r[0].height / 2.0) / s))
                 .toPoint();
    }
    QTest::mouseClick(&entry, Qt::LeftButton, {}, at);
    QTest::mouseClick(&entry, Qt::LeftButton, {}, at);
    CaretTracking& caret = screen->caretTracking();
    EXPECT_TRUE(WaitFor([&] { return caret.selectionEnd() > caret.selectionStart(); }, 5000));
    // Read before Delete changes the selection. The end is 11 for the word alone, or 12 with the
    // space after it.
    const uint32_t s = caret.selectionStart(), e = caret.selectionEnd();
    EXPECT_EQ(s, 6u);
    EXPECT_TRUE(e == 11 || e == 12) << e;
    entry.setFocus();
    QTest::keyClick(&entry, Qt::Key_Delete);
    // The expected text follows the real selection: for 6 to 12, "Typed words here " becomes
    // "Typed here ", and the paste at 6 then makes it "Typed Pasted line here ". For 6 to 11 a
    // second space stays before "here".
    first.erase(s, e - s);

    clipboard.text = "Pasted line ";
    QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
    first.insert(s, u"Pasted line ");
    // Saving comes before the return, which destroys the screen; the readers open the file from
    // disk later.
    EXPECT_EQ(screen->controller().saveDocument(), kResultOk);
    return first;
}

std::string Utf8(const std::u16string& s) {
    return QString::fromStdU16String(s).toStdString();
}

TEST(WordScreenTypingSessionCorpusPeer, TypeSelectDeletePasteSaveReadByPeers) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    LineClipboard clipboard;
    world.services.scheduler = &scheduler;
    world.services.clipboard = &clipboard;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/simple.doc";
    const std::string docx = world.dir / "Documents/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), doc);
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), docx);
    // copy_file carries the corpus file's permissions over, so the copy is made writable for its
    // owner in case the original is read-only.
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(docx, fs::perms::owner_read | fs::perms::owner_write);
    const std::u16string inDoc = Session(doc, world, clipboard);
    const std::u16string inDocx = Session(docx, world, clipboard);
    ASSERT_FALSE(inDoc.empty());
    // The emoji, once, as one character (never two halves or "_").
    EXPECT_EQ(inDocx.find(u"\U0001F600"), inDocx.size() - 2);

    const auto py = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import docx, sys\nprint(docx.Document(sys.argv[1]).paragraphs[0].text)", docx},
        60);
    ASSERT_EQ(py.status, 0) << py.err;
    // print adds the one newline, so the first paragraph must equal the expected text with nothing
    // before or after it.
    EXPECT_EQ(py.out, Utf8(inDocx) + "\n");

    const auto words = testsupport::Run({"antiword", "-m", "UTF-8.txt", doc}, 60);
    ASSERT_EQ(words.status, 0) << words.err;
    // The last two units are the emoji's surrogate pair; antiword's output is searched only for
    // the text before it.
    EXPECT_NE(words.out.find(Utf8(inDoc.substr(0, inDoc.size() - 2))), std::string::npos)
        << words.out;

    // POI's text comes as UTF-16 code units, four hex digits each.
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar";
    const auto poi = testsupport::Run({OSTX_JAVA, "-cp", classPath, "PoiDump", "text", doc}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    std::string hex;
    // Each unit becomes four lowercase digits padded with zeros: "T" gives 0054 and the emoji
    // d83dde00.
    for (const char16_t c : inDoc)
        hex += QStringLiteral("%1").arg(int(c), 4, 16, QLatin1Char('0')).toStdString();
    std::string dump = poi.out;
    // The expected digits are lowercase, so the dump is lowered to match whatever case it uses.
    for (char& c : dump)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The "text" label and tab before the digits tie the match to the start of an entry; what
    // follows the expected text is not checked.
    EXPECT_NE(dump.find("text\t" + hex), std::string::npos) << poi.out.substr(0, 400);
}

} // namespace word_screen_typing_session_test
