// The word screen's text-input bridge on real documents: input-method event sequences through
// the text-entry view (compositions, commits, replacement ranges, texts with line feeds and
// tabs, an emoji), the text cache and its counting seam, edits by others emptying it, keys
// against the same steps in an `ostx doc edit` script, the text styling's size and font name,
// the show-selection request's coalescing, positions, and the tokenizer's units.
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "app/views/tiled-scroll-view.h"
#include "app/ui/qt-scheduler.h"
#include "app/views/edit-commands.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/text-entry-view.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "text-input-doc.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace text_input_bridge_test {

namespace fs = std::filesystem;
using text_input_doc::Doc;
using text_input_doc::LayoutWords;

const char* const kDocs[] = {"poi/document/simple.doc", "poi/document/sample.docx"};

std::u16string U(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

/// Points the view's bridge at the document (the screen does this in its `prepare`).
void Attach(TextEntryView& view, Doc& doc) {
    view.bridge().setFile(doc.file);
    view.bridge().setActivePagination(doc.pagination);
    view.bridge().setEditCounter(&doc.edits);
}

/// One step of an input-method script: a composition, a commit with its replacement, or a key.
struct ImStep {
    QString preedit;
    QString commit;
    int replaceFrom = 0;
    int replaceLength = 0;
    Qt::Key key = Qt::Key_unknown;
};

ImStep Pre(const QString& text) {
    ImStep s;
    s.preedit = text;
    return s;
}
ImStep Commit(const QString& text, int from = 0, int length = 0) {
    ImStep s;
    s.commit = text;
    s.replaceFrom = from;
    s.replaceLength = length;
    return s;
}
ImStep Key(Qt::Key key) {
    ImStep s;
    s.key = key;
    return s;
}

void RunSteps(TextEntryView& view, const std::vector<ImStep>& steps) {
    for (const ImStep& s : steps) {
        if (s.key != Qt::Key_unknown) {
            QTest::keyClick(&view, s.key);
            continue;
        }
        QInputMethodEvent event(s.preedit, {});
        if (!s.commit.isEmpty() || s.replaceLength > 0)
            event.setCommitString(s.commit, s.replaceFrom, s.replaceLength);
        view.inputMethodEvent(&event);
    }
}

/// The engine steps the same text takes when typed key by key: runs typed, Return a new
/// paragraph, Tab a smart tab.
void TypeByKeys(Doc& doc, const std::u16string& text) {
    std::lock_guard<PagewellFile> hold(*doc.file);
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            ASSERT_EQ(pgw_file_enter_text(doc.file->file(),
                                          reinterpret_cast<const uint16_t*>(run.c_str())),
                      0u);
        run.clear();
    };
    for (char16_t c : text) {
        if (c == u'\n' || c == u'\t') {
            flush();
            ASSERT_EQ(
                pgw_file_enter_control_character(
                    doc.file->file(), c == u'\n' ? kPgwControlReturn : kPgwControlSmartTab, false),
                0u);
        } else {
            run.push_back(c);
        }
    }
    flush();
}

class TextInputBridgeTest : public testing::Test {
protected:
    void SetUp() override { app_test::EnsureQtApp(); }
    testsupport::ScopedDir dir;
};

// Input-method sequences on a .doc and a .docx, typed at the start of the text: what the
// document holds afterwards, where the caret is and whether anything is still marked.
TEST_F(TextInputBridgeTest, InputMethodSequencesOnRealDocuments) {
    struct Case {
        const char* name;
        std::vector<ImStep> steps;
        std::u16string typed; // what stands before the original text
        uint32_t caret;
    };
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    const std::vector<Case> cases = {
        {"composition grows, then commits once", {Pre("a"), Pre("ab"), Commit("abc")}, u"abc", 3},
        {"backspace takes the marked text only",
         {Commit("xy"), Pre("pq"), Key(Qt::Key_Backspace)},
         u"xy",
         2},
        {"empty composition takes the marked text away",
         {Commit("xy"), Pre("pq"), Pre("")},
         u"xy",
         2},
        {"replacement range", {Commit("Hello"), Commit("J", -5, 1)}, u"Jello", 1},
        {"commit over a composition with a line feed and a tab",
         {Pre("zz"), Commit("a\tb\nc")},
         u"a",
         0},
        {"emoji: one arrow steps over it, one backspace removes it",
         {Commit("x" + emoji), Key(Qt::Key_Left), Key(Qt::Key_Right), Key(Qt::Key_Backspace)},
         u"x",
         1},
    };
    for (const char* corpus : kDocs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(corpus) + ": " + c.name);
            const fs::path folder = dir.path() / c.name;
            fs::create_directories(folder);
            Doc doc(testsupport::CorpusPath(corpus), folder);
            ASSERT_TRUE(doc.ok()) << std::hex << doc.openResult;
            const std::u16string before = doc.Text();
            TextEntryView view;
            Attach(view, doc);
            ASSERT_EQ(doc.Select(0, 0), 0u);
            RunSteps(view, c.steps);
            EXPECT_TRUE(view.bridge().markedNSRange().none());
            EXPECT_FALSE(view.bridge().markedTextRange().has_value());
            if (c.typed == u"a") {
                // The tab and the line feed are entered as the keys would enter them.
                fs::create_directories(folder / "keys");
                Doc keys(testsupport::CorpusPath(corpus), folder / "keys");
                ASSERT_EQ(keys.Select(0, 0), 0u);
                TypeByKeys(keys, u"a\tb\nc");
                EXPECT_EQ(doc.Text(), keys.Text());
                EXPECT_EQ(doc.Selection(), keys.Selection());
                EXPECT_NE(doc.Text(), before);
                continue;
            }
            EXPECT_EQ(doc.Text(), c.typed + before);
            EXPECT_EQ(doc.Selection(), std::make_pair(c.caret, c.caret));
        }
    }
}

// The emoji's two units: an arrow never stops between them, Backspace takes both.
TEST_F(TextInputBridgeTest, SurrogatePairIsOneStepForArrowsAndBackspace) {
    Doc doc(testsupport::CorpusPath(kDocs[1]), dir.path());
    ASSERT_TRUE(doc.ok());
    const std::u16string before = doc.Text();
    TextEntryView view;
    Attach(view, doc);
    ASSERT_EQ(doc.Select(0, 0), 0u);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\U0001F600"));
    view.inputMethodEvent(&commit);
    EXPECT_EQ(doc.Selection(), std::make_pair(2u, 2u));
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(doc.Selection(), std::make_pair(0u, 0u));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(doc.Selection(), std::make_pair(2u, 2u));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(doc.Text(), before);
    EXPECT_EQ(doc.Selection(), std::make_pair(0u, 0u));
}

// Shift with the caret keys extends the selection from where it stood; Ctrl+Home and Ctrl+End
// go to the document's start and end, Ctrl+Shift+End selects to the end; a plain arrow after a
// selection collapses it. Each row starts from a caret at 3, in a .doc and a .docx.
TEST_F(TextInputBridgeTest, ShiftSelectsAndCtrlHomeEndReachTheDocumentsEnds) {
    struct Row {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        /// The selection's ends, low first; -1 stands for the end of the text.
        int low, high;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const Row rows[] = {
        {"shift right twice", {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, 3, 5},
        {"shift left", {{Qt::Key_Left, shift}}, 2, 3},
        {"shift right, then shift left", {{Qt::Key_Right, shift}, {Qt::Key_Left, shift}}, 3, 3},
        {"shift right, then right", {{Qt::Key_Right, shift}, {Qt::Key_Right, {}}}, 4, 4},
        {"ctrl home", {{Qt::Key_Home, ctrl}}, 0, 0},
        {"ctrl end", {{Qt::Key_End, ctrl}}, -1, -1},
        {"ctrl shift end", {{Qt::Key_End, ctrl | shift}}, 3, -1},
        {"ctrl shift home", {{Qt::Key_Home, ctrl | shift}}, 0, 3},
    };
    for (const char* corpus : kDocs) {
        const fs::path folder = dir.path() / fs::path(corpus).stem();
        fs::create_directories(folder);
        Doc doc(testsupport::CorpusPath(corpus), folder);
        ASSERT_TRUE(doc.ok()) << corpus;
        const int end = int(doc.Text().size());
        TextEntryView view;
        Attach(view, doc);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(corpus) + ": " + row.name);
            ASSERT_EQ(doc.Select(3, 3), 0u);
            for (const auto& [key, mods] : row.keys)
                QTest::keyClick(&view, key, mods);
            const auto [s, e] = doc.Selection();
            const auto at = [end](int v) { return uint32_t(v < 0 ? end : v); };
            EXPECT_EQ(std::min(s, e), at(row.low));
            EXPECT_EQ(std::max(s, e), at(row.high));
        }
        EXPECT_EQ(doc.Text().size(), size_t(end)); // moving edits nothing
    }
}

// The input method's queries: the caret's rectangle from the engine, the text around the caret
// from the cache, the cursor and anchor inside it, the selection.
TEST_F(TextInputBridgeTest, QueriesAnswerFromTheEngineAndTheCache) {
    Doc doc(testsupport::CorpusPath(kDocs[0]), dir.path());
    ASSERT_TRUE(doc.ok());
    TextEntryView view;
    view.resize(320, 480);
    Attach(view, doc);
    ASSERT_EQ(doc.Select(0, 0), 0u);
    QInputMethodEvent commit;
    commit.setCommitString("Hello world ");
    view.inputMethodEvent(&commit);
    ASSERT_EQ(doc.Select(6, 11), 0u);
    const std::u16string text = doc.Text();
    EXPECT_EQ(U(view.inputMethodQuery(Qt::ImCurrentSelection).toString()), u"world");
    EXPECT_EQ(view.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 6);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 11);
    const std::u16string around = U(view.inputMethodQuery(Qt::ImSurroundingText).toString());
    EXPECT_EQ(around, (text + u" ").substr(0, around.size())) << "the final mark as a space";
    EXPECT_GE(around.size(), std::min<size_t>(text.size(), 139));

    std::lock_guard<PagewellFile> hold(*doc.file);
    ost_rect rects[3]{};
    uint32_t count = 0;
    ASSERT_EQ(
        pgw_pagination_locate_character_range(doc.pagination, kPgwViewMain, 11, 11, rects, &count),
        0u);
    const QRectF r = view.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(r.x(), rects[0].x);
    EXPECT_EQ(r.y(), rects[0].y);
    EXPECT_EQ(r.height(), rects[0].height);
}

// Counting seam over the cache's two engine reads.
struct ReadSeam {
    static inline int texts = 0, counts = 0;
    static ResultCode Text(pgw_file* f, pgw_view_mode v, uint32_t start, int32_t count,
                           uint16_t* buffer, int32_t* length) {
        texts++;
        return pgw_file_get_predictive_text(f, v, start, count, buffer, length);
    }
    static ResultCode Count(pgw_file* f, pgw_view_mode v, uint32_t* start, uint32_t* end) {
        counts++;
        return pgw_file_get_character_count(f, v, start, end);
    }
    static int Calls() { return texts + counts; }
    static TextInputReads Reads() {
        TextInputReads reads;
        reads.getPredictiveText = &ReadSeam::Text;
        reads.getCharacterCount = &ReadSeam::Count;
        return reads;
    }
};

/// A plain-text document of `paragraphs` lines of 38 characters ("line 000 " and letters),
/// each with its paragraph mark.
constexpr uint32_t kLineCps = 39;
std::string Lines(const fs::path& folder, int paragraphs) {
    const std::string path = (folder / "lines.txt").string();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < paragraphs; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "line %03d ", i);
        out << head << std::string(40 - 9 - 2, char('a' + i % 26)) << "\r\n";
    }
    return path;
}

TEST_F(TextInputBridgeTest, CacheServesReadsInsideItWithoutTheEngine) {
    fs::create_directories(dir.path() / "src");
    Doc doc(Lines(dir.path() / "src", 60), dir.path());
    ASSERT_TRUE(doc.ok());
    const std::u16string text = doc.Text();
    ASSERT_GT(text.size(), 2000u);
    ASSERT_EQ(text.substr(kLineCps, 9), u"line 001 ") << "one paragraph per line";
    TextInputBridge& b = doc.bridge;
    b.setReads(ReadSeam::Reads());
    ReadSeam::texts = ReadSeam::counts = 0;

    // A miss at 100 fills 1,024 characters in chunks of 256.
    EXPECT_EQ(b.textInRange({100, 10}), text.substr(100, 10));
    EXPECT_EQ(b.cachedTextRange(), (TextRange{100, 1024}));
    EXPECT_EQ(ReadSeam::texts, 4);
    EXPECT_EQ(ReadSeam::counts, 1);
    // Reads inside it, the whole cache included, make no call; a paragraph mark is a space.
    const int calls = ReadSeam::Calls();
    EXPECT_EQ(b.textInRange({120, 400}), text.substr(120, 400));
    EXPECT_EQ(b.textInRange({100, 1024}), text.substr(100, 1024));
    EXPECT_EQ(b.textInRange({3 * kLineCps + 38, 1}), u" ") << "the line's paragraph mark";
    EXPECT_EQ(ReadSeam::Calls(), calls);

    // The bridge's own typing inside the cache keeps it current, away from CP 0 too.
    ASSERT_EQ(doc.Select(130, 130), 0u);
    b.insertText(u"XYZ");
    const int afterTyping = ReadSeam::Calls();
    EXPECT_EQ(b.textInRange({125, 20}), doc.Text().substr(125, 20));
    EXPECT_EQ(ReadSeam::Calls(), afterTyping);

    // Near the end: what is left up to the end, or the asked length when longer.
    const uint32_t last = uint32_t(doc.Text().size());
    EXPECT_EQ(b.textInRange({last - 10, 4}), doc.Text().substr(last - 10, 4));
    EXPECT_EQ(b.cachedTextRange(), (TextRange{last - 10, 10}));
    EXPECT_EQ(b.textInRange({last - 3, 8}).size(), 3u + 1) << "up to the final mark, no further";
}

// Edits the bridge did not make (cut, paste, undo, replace-all, as the clipboard, undo and
// replace commands make them) empty the cache: the next read shows the current text.
TEST_F(TextInputBridgeTest, EditsByOthersEmptyTheCache) {
    struct Case {
        const char* name;
        std::function<ResultCode(Doc&, const std::u16string& clip)> edit;
    };
    const Case cases[] = {
        {"cut",
         [](Doc& d, const std::u16string& clip) {
             std::lock_guard<PagewellFile> hold(*d.file);
             pgw_clipboard c{0, reinterpret_cast<const uint16_t*>(clip.c_str())};
             ResultCode rc = pgw_file_set_selection(d.file->file(), kPgwViewMain, 2, 6);
             return rc != 0 ? rc : pgw_file_cut(d.file->file(), 1, &c);
         }},
        {"paste",
         [](Doc& d, const std::u16string& clip) {
             std::lock_guard<PagewellFile> hold(*d.file);
             pgw_clipboard c{0, reinterpret_cast<const uint16_t*>(clip.c_str())};
             ResultCode rc = pgw_file_set_selection(d.file->file(), kPgwViewMain, 2, 6);
             if (rc == 0)
                 rc = pgw_file_copy(d.file->file(), 1, &c);
             if (rc == 0)
                 rc = pgw_file_set_selection(d.file->file(), kPgwViewMain, 0, 0);
             return rc != 0 ? rc : pgw_file_paste(d.file->file(), &c);
         }},
        {"undo",
         [](Doc& d, const std::u16string&) {
             std::lock_guard<PagewellFile> hold(*d.file);
             return pgw_file_undo(d.file->file());
         }},
        {"replace-all",
         [](Doc& d, const std::u16string&) {
             std::lock_guard<PagewellFile> hold(*d.file);
             pgw_file* f = d.file->file();
             ResultCode rc = pgw_file_initialize_find_replace(f, pgw_find_procedure_flags(3), 0);
             if (rc == 0)
                 rc = pgw_file_set_find_replace_parameters(
                     f, reinterpret_cast<const uint16_t*>(u"line"),
                     reinterpret_cast<const uint16_t*>(u"LINE!"), pgw_find_replace_flags(0));
             pgw_find_status status = kPgwFindFound;
             uint32_t count = 0;
             for (int i = 0; rc == 0 && status != kPgwFindAllSearched && i < 10; ++i)
                 rc = pgw_file_do_replace_all(f, &status, &count);
             (void)pgw_file_end_find_replace(f);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / c.name;
        fs::create_directories(folder / "src");
        Doc doc(Lines(folder / "src", 5), folder);
        ASSERT_TRUE(doc.ok());
        TextInputBridge& b = doc.bridge;
        // Something typed through the bridge, so that undo has a step to take back.
        ASSERT_EQ(doc.Select(0, 0), 0u);
        b.insertText(u"typed ");
        ASSERT_EQ(b.textInRange({0, 30}), doc.Text().substr(0, 30));
        const std::u16string clip = U(QString::fromStdString((folder / "clip.txt").string()));
        ASSERT_EQ(c.edit(doc, clip), 0u);
        ASSERT_NE(doc.Text().substr(0, 30), u"typed line 000 aaaaaaaaaaaaaaa");
        EXPECT_EQ(b.textInRange({0, 30}), doc.Text().substr(0, 30));
    }
}

/// Records what the bridge tells the input method.
struct Recorder : ITextInputObserver {
    int resets = 0, textChanges = 0;
    void textDidChange() override { textChanges++; }
    void resetInputMethod() override { resets++; }
};

// An edit by others while text is marked: the composition ends (the input method is reset) and
// the next commit types at the caret instead of replacing by the old range.
TEST_F(TextInputBridgeTest, OutsideChangeWhileMarkedResetsTheInputMethod) {
    fs::create_directories(dir.path() / "src");
    Doc doc(Lines(dir.path() / "src", 3), dir.path());
    ASSERT_TRUE(doc.ok());
    Recorder recorder;
    doc.bridge.setObserver(&recorder);
    ASSERT_EQ(doc.Select(5, 5), 0u);
    doc.bridge.setMarkedText(u"ab");
    EXPECT_EQ(recorder.resets, 0) << "the bridge's own edit reported back is not the outside";
    EXPECT_EQ(doc.bridge.markedNSRange(), (TextRange{5, 2}));
    {
        std::lock_guard<PagewellFile> hold(*doc.file);
        ASSERT_EQ(pgw_file_set_selection(doc.file->file(), kPgwViewMain, 0, 3), 0u);
        ASSERT_EQ(pgw_file_enter_control_character(doc.file->file(), kPgwControlBackspace, false),
                  0u);
    }
    EXPECT_EQ(recorder.resets, 1);
    EXPECT_TRUE(doc.bridge.markedNSRange().none());
    doc.bridge.insertText(u"Q");
    EXPECT_EQ(doc.Text().substr(0, 9), u"Qe ab000 ");
    EXPECT_EQ(doc.Selection(), std::make_pair(1u, 1u));
    doc.bridge.setObserver(nullptr);
}

// Arrows, Home, End, Backspace, Delete, Return, Tab and Shift+Tab through the view leave the
// text and caret that the same steps leave in `ostx doc edit` (a marker typed after each step
// shows where the caret was).
TEST_F(TextInputBridgeTest, KeysMatchOstxDocEditScripts) {
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* line;
    };
    const Step steps[] = {
        {Qt::Key_Right, {}, "move right"},
        {Qt::Key_Right, {}, "move right"},
        {Qt::Key_Down, {}, "move down"},
        {Qt::Key_End, {}, "move end"},
        {Qt::Key_Home, {}, "move home"},
        {Qt::Key_Up, {}, "move up"},
        {Qt::Key_Left, {}, "move left"},
        {Qt::Key_Delete, {}, "key delete"},
        {Qt::Key_Backspace, {}, "key backspace"},
        {Qt::Key_Return, {}, "key return"},
        {Qt::Key_Enter, {}, "key return"},
        {Qt::Key_Tab, {}, "key tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "key shift-tab"},
    };
    for (const char* corpus : kDocs) {
        SCOPED_TRACE(corpus);
        const fs::path folder = dir.path() / fs::path(corpus).stem();
        fs::create_directories(folder / "ostx");
        std::string script = "select 3 3\n";
        for (const Step& s : steps)
            script += std::string(s.line) + "\ntype #\n";
        const std::string scriptPath = (folder / "script.txt").string();
        std::ofstream(scriptPath) << script;
        const std::string copy = (folder / "ostx" / fs::path(corpus).filename()).string();
        fs::copy_file(testsupport::CorpusPath(corpus), copy);
        const auto run = testsupport::Run({OSTX_OSTX, "doc", "edit", copy, "--script", scriptPath,
                                           "--print", "text", "--width", "320"},
                                          120);
        ASSERT_EQ(run.status, 0) << run.err;

        Doc doc(testsupport::CorpusPath(corpus), folder);
        ASSERT_TRUE(doc.ok());
        TextEntryView view;
        Attach(view, doc);
        ASSERT_EQ(doc.Select(3, 3), 0u);
        for (const Step& s : steps) {
            QTest::keyClick(&view, s.key, s.mods);
            QTest::keyClick(&view, '#');
        }
        // ostx prints the story with paragraph marks as line ends; the engine's read gives
        // spaces for them: compare with marks and line ends made spaces.
        std::u16string expected = U(QString::fromStdString(run.out));
        for (char16_t& c : expected)
            if (c < 0x20)
                c = u' ';
        std::u16string got = doc.Text();
        const size_t n = std::min(expected.size(), got.size());
        ASSERT_GT(n, 20u);
        EXPECT_EQ(U(QString::fromUtf16(got.data(), qsizetype(n)).trimmed()),
                  U(QString::fromUtf16(expected.data(), qsizetype(n)).trimmed()));
        // Every step left its marker but two: Delete took the one after the caret, Backspace
        // the one before it.
        EXPECT_EQ(size_t(std::count(got.begin(), got.end(), u'#')), std::size(steps) - 2);
    }
}

// Copy, Cut, Paste and Select All reach the screen's commands, when they allow it.
TEST_F(TextInputBridgeTest, EditShortcutsReachTheScreensCommands) {
    struct Commands : pagewell::IEditCommands {
        std::vector<std::string> log;
        bool allow = true;
        void copy() override { log.push_back("copy"); }
        void cut() override { log.push_back("cut"); }
        void paste() override { log.push_back("paste"); }
        void select() override { log.push_back("select"); }
        void selectAll() override { log.push_back("selectAll"); }
        bool canPerformAction(pagewell::EditAction) const override { return allow; }
    } commands;
    fs::create_directories(dir.path() / "src");
    Doc doc(Lines(dir.path() / "src", 2), dir.path());
    ASSERT_TRUE(doc.ok());
    TextEntryView view;
    Attach(view, doc);
    view.setEditCommands(&commands);
    const std::u16string before = doc.Text();
    for (QKeySequence::StandardKey k :
         {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll}) {
        const QKeyCombination combo = QKeySequence(k)[0];
        QTest::keyClick(&view, combo.key(), combo.keyboardModifiers());
    }
    commands.allow = false;
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(commands.log, (std::vector<std::string>{"copy", "cut", "paste", "selectAll"}));
    EXPECT_EQ(doc.Text(), before) << "no shortcut types its letter";
}

/// Writes .docx files (python's zipfile, one run for them all) whose first run uses a font
/// named by `nameLength` letters at `halfPoints`, followed by a run at 10 points; the file of
/// each (length, size) pair is "font-LENGTH-SIZE.docx" in `folder`.
void FontDocxes(const fs::path& folder, const std::vector<std::pair<int, int>>& kinds) {
    const std::string py = R"PY(
import sys, zipfile
def make(path, n, size):
  name = ("Longname" * 64)[:n]
  W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
  files = {
   "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/></Types>',
   "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
   "word/_rels/document.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable" Target="fontTable.xml"/></Relationships>',
   "word/fontTable.xml": '<?xml version="1.0" encoding="UTF-8"?><w:fonts %s><w:font w:name="Liberation Serif"/><w:font w:name="%s"/></w:fonts>' % (W, name),
   "word/document.xml": '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body><w:p><w:r><w:rPr><w:rFonts w:ascii="%s" w:hAnsi="%s"/><w:sz w:val="%s"/></w:rPr><w:t>Sized text</w:t></w:r><w:r><w:rPr><w:sz w:val="20"/></w:rPr><w:t> small</w:t></w:r></w:p></w:body></w:document>' % (W, name, name, size),
  }
  with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for k, v in files.items():
      z.writestr(k, v)
folder = sys.argv[1]
for pair in sys.argv[2:]:
  n, size = pair.split(",")
  make("%s/font-%s-%s.docx" % (folder, n, size), int(n), size)
)PY";
    const std::string script = (folder / "make_font_docx.py").string();
    std::ofstream(script) << py;
    std::vector<std::string> argv = {"/usr/bin/python3", script, folder.string()};
    for (const auto& [n, size] : kinds)
        argv.push_back(std::to_string(n) + "," + std::to_string(size));
    const auto run = testsupport::Run(argv, 60);
    EXPECT_EQ(run.status, 0) << run.err;
}

std::string FontDocx(const fs::path& folder, int nameLength, int halfPoints) {
    return (folder /
            ("font-" + std::to_string(nameLength) + "-" + std::to_string(halfPoints) + ".docx"))
        .string();
}

// The size the input method is told: half points to the layout's pixels (capped at 72) to
// points at the screen's scale; a mixed selection counts 12 half points; a position outside
// the selection gets the default. The font name is cut at the buffer, not over-read.
TEST_F(TextInputBridgeTest, TextStylingSizeAndFontName) {
    struct Case {
        int halfPoints;
        int32_t dpi;
        double scale;
        uint32_t start, end, at;
        uint32_t points;
    };
    const Case cases[] = {
        {48, 112, 2, 0, 3, 1, 18},                             // 24 points: 37 pixels, 18 points
        {48, 112, 1, 0, 3, 1, 37}, {200, 112, 2, 0, 3, 1, 36}, // 155 pixels capped at 72
        {48, 112, 2, 2, 14, 3, 4},                             // mixed: 12 half points, 9 pixels
        {48, 112, 2, 0, 3, 7, 16},                             // outside the selection: the default
    };
    fs::create_directories(dir.path() / "src");
    FontDocxes(dir.path() / "src", {{12, 48}, {12, 200}, {300, 48}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.halfPoints << " @" << c.dpi << " x" << c.scale << " ["
                                        << c.start << "," << c.end << ") at " << c.at);
        const fs::path folder = dir.path() / std::to_string(&c - cases);
        Doc doc(FontDocx(dir.path() / "src", 12, c.halfPoints), folder,
                LayoutWords{320, c.dpi, 768, c.scale});
        ASSERT_TRUE(doc.ok()) << std::hex << doc.openResult;
        ASSERT_EQ(doc.Select(c.start, c.end), 0u);
        const TextInputFont font = doc.bridge.textStylingAtPosition({int32_t(c.at)});
        EXPECT_EQ(font.points, c.points);
    }

    // A 300-letter name in the font table (the package reader keeps 255 of its letters): the
    // whole name the engine holds comes back, up to its terminator.
    Doc doc(FontDocx(dir.path() / "src", 300, 48), dir.path() / "long");
    ASSERT_TRUE(doc.ok()) << std::hex << doc.openResult;
    ASSERT_EQ(doc.Select(0, 3), 0u);
    int32_t longestNeeded = 0;
    {
        // The run's reader does not match so long a name; the run is given the table's entry.
        std::lock_guard<PagewellFile> hold(*doc.file);
        uint32_t fonts = 0;
        ASSERT_EQ(pgw_file_get_num_fonts(doc.file->file(), &fonts), 0u);
        uint32_t longest = 0;
        for (uint32_t i = 0; i < fonts; ++i) {
            int32_t needed = 0;
            ASSERT_EQ(pgw_file_get_font_name(doc.file->file(), i, nullptr, 0, &needed), 0u);
            if (needed > longestNeeded) {
                longestNeeded = needed;
                longest = i;
            }
        }
        ASSERT_GE(longestNeeded, 256) << "the long name fills the buffer";
        pgw_char_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_character_format(doc.file->file(), &format), 0u);
        ASSERT_EQ(pgw_char_format_set_uint_value(format, kPgwCharFont, longest), 0u);
        ASSERT_EQ(pgw_file_set_character_format(doc.file->file(), format), 0u);
        (void)pgw_release_character_format(&format);
    }
    const TextInputFont font = doc.bridge.textStylingAtPosition({1});
    EXPECT_EQ(font.documentName.size(), 255u);
    EXPECT_EQ(font.documentName.substr(0, 16), u"LongnameLongname");
    EXPECT_FALSE(font.family.empty()) << "an installed family stands in";
    EXPECT_EQ(font.points, 32u) << "24 points at 96 dots per inch";
}

/// Font names as an engine might hand them out: 255 letters with the whole length (301)
/// reported, or a failure.
struct FontNameSeam {
    static inline ResultCode fail = 0;
    static ResultCode Name(pgw_file*, uint32_t, uint16_t* buffer, int32_t capacity,
                           int32_t* needed) {
        if (fail != 0)
            return fail;
        const int32_t copied = std::min(capacity - 1, 300);
        for (int32_t i = 0; i < copied; ++i)
            buffer[i] = u'N';
        buffer[copied] = 0;
        *needed = 301;
        return 0;
    }
};

// The name is taken up to its terminator, never by the reported length (which would read past
// the 256-unit buffer); a failed read gives the default font.
TEST_F(TextInputBridgeTest, FontNameIsCutAtTheTerminatorAndAFailedReadGivesTheDefault) {
    fs::create_directories(dir.path() / "src");
    FontDocxes(dir.path() / "src", {{12, 48}});
    Doc doc(FontDocx(dir.path() / "src", 12, 48), dir.path());
    ASSERT_TRUE(doc.ok());
    TextInputReads reads;
    reads.getFontName = &FontNameSeam::Name;
    doc.bridge.setReads(reads);
    ASSERT_EQ(doc.Select(0, 3), 0u);
    FontNameSeam::fail = 0;
    TextInputFont font = doc.bridge.textStylingAtPosition({1});
    EXPECT_EQ(font.documentName, std::u16string(255, u'N'));
    FontNameSeam::fail = kErrBadArgument;
    font = doc.bridge.textStylingAtPosition({1});
    EXPECT_EQ(font.family, "Helvetica");
    EXPECT_EQ(font.points, 16u);
    EXPECT_TRUE(font.documentName.empty());
}

// A burst of keystrokes, each within 0.1 s of the last, asks once to show the selection; the
// caret placed at {0, 0} asks with the start's bias.
TEST_F(TextInputBridgeTest, ShowSelectionRequestsAreCoalesced) {
    fs::create_directories(dir.path() / "src");
    Doc doc(Lines(dir.path() / "src", 2), dir.path());
    ASSERT_TRUE(doc.ok());
    ManualScheduler clock;
    NotificationCenter center;
    std::vector<bool> bias;
    center.AddObserver(
        kPagewellShowSelectionRequestNotification, nullptr, [&](const Notification& n) {
            bias.push_back(n.userInfo.at(kPagewellShowSelectionBottomBiasKey).AsBool());
            EXPECT_FALSE(n.userInfo.at(kPagewellShowSelectionAnimatedKey).AsBool());
        });
    doc.bridge.setNotifications(&clock, &center);
    for (int i = 0; i < 10; ++i) {
        doc.bridge.insertText(u"k");
        clock.Advance(90);
    }
    EXPECT_TRUE(bias.empty());
    clock.Advance(10);
    EXPECT_EQ(bias, std::vector<bool>{true});
    doc.bridge.setSelectedTextRange({0, 0});
    clock.Advance(100);
    EXPECT_EQ(bias, (std::vector<bool>{true, false}));
    doc.bridge.setNotifications(nullptr, nullptr);
}

// Positions: offsets stay inside the text's CP range; a one-paragraph empty text has no
// position after 0; moves by layout direction leave the engine's selection where it was.
TEST_F(TextInputBridgeTest, PositionsAndProbingMoves) {
    fs::create_directories(dir.path() / "src");
    const std::string empty = (dir.path() / "src" / "empty.txt").string();
    std::ofstream(empty).flush();
    {
        Doc doc(empty, dir.path() / "e");
        ASSERT_TRUE(doc.ok());
        EXPECT_EQ(doc.bridge.endOfDocument().index, 0);
        EXPECT_FALSE(doc.bridge.positionFromPosition({0}, 1).has_value());
    }
    Doc doc(Lines(dir.path() / "src", 4), dir.path());
    ASSERT_TRUE(doc.ok());
    TextInputBridge& b = doc.bridge;
    EXPECT_EQ(b.positionFromPosition({5}, 3), std::optional<IndexedPosition>({8}));
    EXPECT_FALSE(b.positionFromPosition({5}, -6).has_value());
    EXPECT_EQ(b.positionWithinRange({{4, 6}}, TextDirection::kRight).index, 10);
    EXPECT_EQ(b.positionWithinRange({{4, 6}}, TextDirection::kUp).index, 4);
    EXPECT_EQ(b.characterRangeByExtendingPosition({7}, TextDirection::kLeft).range,
              (TextRange{0, 8}));
    EXPECT_EQ(IndexedPosition{12}.description(), "TextPosition: 12");
    EXPECT_EQ((IndexedRange{{3, 4}}.description()), "TextRange: {3, 4}");
    EXPECT_FALSE(IndexedRange::rangeWithNSRange({}).has_value());

    ASSERT_EQ(doc.Select(2, 9), 0u);
    EXPECT_EQ(b.positionFromPosition({5}, TextDirection::kRight, 2),
              std::optional<IndexedPosition>({7}));
    EXPECT_EQ(b.positionFromPosition({5}, TextDirection::kDown, 1),
              (std::optional<IndexedPosition>({int32_t(kLineCps) + 5})))
        << "the same column a line down";
    EXPECT_FALSE(b.positionFromPosition({0}, TextDirection::kLeft, 1).has_value());
    EXPECT_EQ(doc.Selection(), std::make_pair(2u, 9u)) << "the probes put the selection back";
    // Without an engine rectangle (a position past the text) the last caret rectangle stands.
    const RectF caret = b.caretRectForPosition({5});
    EXPECT_GT(caret.height, 0);
    EXPECT_EQ(b.caretRectForPosition({100000}), caret);
    EXPECT_EQ(b.firstRectForRange({100000, 3}), caret);
    const IndexedPosition inside = b.closestPositionToPoint(1000, 1000, IndexedRange{{4, 6}});
    EXPECT_GE(inside.index, 4);
    EXPECT_LE(inside.index, 10);
}

// The tokenizer: lines from the layout, words and sentences from the text.
TEST_F(TextInputBridgeTest, TokenizerUnits) {
    fs::create_directories(dir.path() / "src");
    const std::string path = (dir.path() / "src" / "words.txt").string();
    std::ofstream(path) << "Hello brave world. Next one here\r\nSecond\r\n";
    Doc doc(path, dir.path());
    ASSERT_TRUE(doc.ok());
    PagewellTextInputTokenizer tokenizer(doc.bridge);
    using G = TextGranularity;
    using D = TextDirection;
    EXPECT_EQ(tokenizer.rangeEnclosingPosition({8}, G::kWord, D::kForward)->range,
              (TextRange{6, 5}));
    EXPECT_FALSE(tokenizer.rangeEnclosingPosition({5}, G::kWord, D::kForward).has_value())
        << "a space is in no word";
    EXPECT_EQ(tokenizer.positionFromPositionToBoundary({6}, G::kWord, D::kForward),
              std::optional<IndexedPosition>({11}));
    EXPECT_TRUE(tokenizer.isPositionAtBoundary({11}, G::kWord, D::kForward));
    EXPECT_FALSE(tokenizer.isPositionAtBoundary({8}, G::kWord, D::kForward));
    EXPECT_EQ(tokenizer.positionFromPositionToBoundary({2}, G::kSentence, D::kForward),
              std::optional<IndexedPosition>({19}));
    // The first line ends before its paragraph mark (32); from the end of it, home is 0.
    EXPECT_EQ(tokenizer.positionFromPositionToBoundary({3}, G::kLine, D::kRight),
              std::optional<IndexedPosition>({31}));
    EXPECT_EQ(tokenizer.positionFromPositionToBoundary({20}, G::kLine, D::kLeft),
              std::optional<IndexedPosition>({0}));
    EXPECT_TRUE(tokenizer.isPositionAtBoundary({0}, G::kLine, D::kLeft));
    const std::optional<IndexedRange> line =
        tokenizer.rangeEnclosingPosition({10}, G::kLine, D::kRight);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->range, (TextRange{0, 31}));
    EXPECT_TRUE(tokenizer.isPositionWithinTextUnit({4}, G::kLine, D::kRight));
}

// Paragraphs are the document's own, not its sentences or lines: the first paragraph holds two
// sentences and wraps, the third is empty. The same text saved as .doc and as .docx.
TEST_F(TextInputBridgeTest, TokenizerParagraphsAreTheDocumentsParagraphs) {
    const std::u16string p1 =
        u"One paragraph with two sentences. The second runs on long enough to wrap.";
    const std::u16string p2 = u"Second.";
    const std::u16string p4 = u"Fourth, after an empty one.";
    const fs::path made = dir.path() / "made";
    fs::create_directories(made / "src");
    {
        std::ofstream txt(made / "src" / "paragraphs.txt", std::ios::binary);
        txt << QString::fromStdU16String(p1).toStdString() << "\r\n"
            << QString::fromStdU16String(p2).toStdString() << "\r\n\r\n"
            << QString::fromStdU16String(p4).toStdString();
    }
    const char* const kinds[] = {"paragraphs.doc", "paragraphs.docx"};
    {
        // The .doc saved by the engine from the text.
        Doc source((made / "src" / "paragraphs.txt").string(), made);
        ASSERT_TRUE(source.ok());
        std::lock_guard<PagewellFile> hold(*source.file);
        const std::u16string path = (made / kinds[0]).u16string();
        pgw_file_signature signature{};
        ASSERT_EQ(pgw_file_save_file_as(source.file->file(),
                                        reinterpret_cast<const uint16_t*>(path.c_str()), false,
                                        true, kPgwFormatWord97, &signature),
                  kResultOk);
    }
    {
        // The .docx written by python's zipfile: the same paragraphs, the third one empty.
        const std::string py = R"PY(
import sys, zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
paras = "".join("<w:p/>" if not t else "<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % t
                for t in sys.argv[2:])
files = {
 "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
 "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
 "word/document.xml": '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>%s</w:body></w:document>' % (W, paras),
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
  for k, v in files.items():
    z.writestr(k, v)
)PY";
        const std::string script = (made / "make_paragraphs_docx.py").string();
        std::ofstream(script) << py;
        const auto run = testsupport::Run({"/usr/bin/python3", script, (made / kinds[1]).string(),
                                           QString::fromStdU16String(p1).toStdString(),
                                           QString::fromStdU16String(p2).toStdString(), "",
                                           QString::fromStdU16String(p4).toStdString()},
                                          60);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const int32_t s2 = int32_t(p1.size()) + 1; // after the first mark
    const int32_t s3 = s2 + int32_t(p2.size()) + 1;
    const int32_t s4 = s3 + 1; // the empty paragraph is its mark alone
    const int32_t end = s4 + int32_t(p4.size());
    using G = TextGranularity;
    using D = TextDirection;
    using Pos = std::optional<IndexedPosition>;
    struct Move {
        int32_t from;
        D direction;
        Pos to;
    } moves[] = {
        {5, D::kForward, IndexedPosition{s2}},
        {5, D::kBackward, IndexedPosition{0}},
        {s2 + 2, D::kBackward, IndexedPosition{s2}},
        {s2, D::kBackward, IndexedPosition{0}}, // from a start, the previous one's
        {s2, D::kForward, IndexedPosition{s3}},
        {s3, D::kForward, IndexedPosition{s4}},
        {s4 + 3, D::kForward, IndexedPosition{end}},
        {end, D::kForward, std::nullopt},
        {0, D::kBackward, std::nullopt},
    };
    struct Enclosing {
        int32_t at;
        D direction;
        std::optional<TextRange> range;
    } ranges[] = {
        {40, D::kForward, TextRange{0, uint32_t(s2)}}, // past the first sentence and line
        {0, D::kForward, TextRange{0, uint32_t(s2)}},
        {s2, D::kForward, TextRange{uint32_t(s2), uint32_t(s3 - s2)}},
        {s2, D::kBackward, TextRange{0, uint32_t(s2)}}, // the character before: the mark
        {s3, D::kForward, TextRange{uint32_t(s3), 1}},
        {s4 + 2, D::kForward, TextRange{uint32_t(s4), uint32_t(end - s4)}},
        {end, D::kBackward, TextRange{uint32_t(s4), uint32_t(end - s4)}},
        {end, D::kForward, std::nullopt},
        {0, D::kBackward, std::nullopt},
    };
    const struct {
        int32_t at;
        bool boundary;
    } boundaries[] = {{0, true},  {40, false}, {s2 - 1, false}, {s2, true},
                      {s3, true}, {s4, true},  {s4 + 1, false}, {end, true}};

    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const fs::path folder = dir.path() / (std::string("open-") + kind);
        fs::create_directories(folder);
        Doc doc((made / kind).string(), folder);
        ASSERT_TRUE(doc.ok());
        ASSERT_EQ(doc.Text(), p1 + u" " + p2 + u"  " + p4) << "the fixture's text";
        ASSERT_EQ(doc.Select(3, 9), kResultOk);
        PagewellTextInputTokenizer tokenizer(doc.bridge);
        // The first sentence ends inside the first paragraph: the units differ.
        EXPECT_EQ(tokenizer.positionFromPositionToBoundary({5}, G::kSentence, D::kForward),
                  Pos(IndexedPosition{34}));
        for (const Move& m : moves) {
            SCOPED_TRACE(testing::Message() << "move from " << m.from);
            EXPECT_EQ(
                tokenizer.positionFromPositionToBoundary({m.from}, G::kParagraph, m.direction),
                m.to);
        }
        for (const Enclosing& e : ranges) {
            SCOPED_TRACE(testing::Message() << "range at " << e.at);
            const std::optional<IndexedRange> r =
                tokenizer.rangeEnclosingPosition({e.at}, G::kParagraph, e.direction);
            ASSERT_EQ(r.has_value(), e.range.has_value());
            if (r)
                EXPECT_EQ(r->range, *e.range);
        }
        for (const auto& b : boundaries) {
            SCOPED_TRACE(testing::Message() << "boundary at " << b.at);
            EXPECT_EQ(tokenizer.isPositionAtBoundary({b.at}, G::kParagraph, D::kForward),
                      b.boundary);
        }
        EXPECT_TRUE(tokenizer.isPositionWithinTextUnit({40}, G::kParagraph, D::kForward));
        EXPECT_FALSE(tokenizer.isPositionWithinTextUnit({s2}, G::kParagraph, D::kForward));
        EXPECT_EQ(doc.Selection(), std::make_pair(3u, 9u)) << "the probes put the selection back";
    }
}

} // namespace text_input_bridge_test

namespace text_input_bridge_screen_test {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// The word screen wires its text-entry view: it is the tiles' container, takes the focus when
// the screen appears, types into the open document through its layout, and an undo made by the
// screen (not the bridge) empties the text cache through the controller's hook.
TEST(TextEntryScreen, TheScreensViewTypesAndFollowsUndo) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/simple.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->DidAppear();
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }));
    TextEntryView& entry = screen->textEntryView();
    EXPECT_EQ(screen->pagewellView().docScrollView()->tileContainerView(), &entry);
    EXPECT_TRUE(entry.isFirstResponder());

    QTest::keyClicks(&entry, "Hi");
    QInputMethodEvent commit;
    commit.setCommitString("!");
    QApplication::sendEvent(&entry, &commit);
    TextInputBridge& bridge = entry.bridge();
    EXPECT_EQ(bridge.textInRange({0, 12}), u"Hi!This is a");
    EXPECT_EQ(bridge.selectedTextRange(), (TextRange{3, 0}));

    screen->controller().undo();
    const std::u16string after = bridge.textInRange({0, 12});
    EXPECT_NE(after, u"Hi!This is a") << "the cache was emptied by the screen's undo";
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        std::u16string engine(12, u'\0');
        int32_t length = 12;
        ASSERT_EQ(pgw_file_get_predictive_text(file.file(), kPgwViewMain, 0, 12,
                                               reinterpret_cast<uint16_t*>(engine.data()), &length),
                  0u);
        EXPECT_EQ(after, engine);
    }
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }));
    screen->controller().forceCloseDocument();
}

} // namespace text_input_bridge_screen_test
