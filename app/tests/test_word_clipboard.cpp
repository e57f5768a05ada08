// The word screen's clipboard: the shared clip files and their modes, the mirror of the system
// clipboard, copy, cut and paste through the engine (a refused or unwritable copy leaves every
// clipboard as it was), the edit menu's offer and place, and formatting carried between two
// screens as a reader of the saved package sees it.
#include "appbase/scheduler.h"
#include "app/ui/clipboard.h"
#include "app/ui/qt-system-ports.h"
#include "app/views/clipboard-files.h"
#include "app/wordproc/edit-menu.h"
#include "qt-test-env.h"
#include "serving-run.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace word_clipboard_test {

namespace fs = std::filesystem;
using pagewell::ClipboardFiles;
using pagewell::EditAction;
using pagewell::EditCommands;
using word_screen_driver::ScreenDriver;
using word_screen_driver::World;

class FakeClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override {
        text = utf8;
        hasText = true;
        sets++;
    }
    std::string Text() const override { return hasText ? text : std::string(); }
    bool HasText() const override { return hasText; }
    void SetData(const std::string&, const std::vector<uint8_t>&) override { hasText = false; }
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
    bool hasText = false;
    int sets = 0;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

std::string Le(const std::u16string& s) {
    const auto bytes = pagewell::Utf16LeBytes(s);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WordClipboardFiles, MadePrivateAndMirrorTheSystemClipboard) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FakeClipboard system;
    system.SetText("one\ntwo é 😀");
    ResultCode rc = -1;
    auto clips = ClipboardFiles::create(dir / "docs/.hidden", &system, &rc);
    ASSERT_TRUE(clips) << std::hex << rc;
    EXPECT_EQ(clips->folder(), dir / "docs/.hidden/zuv_clipboard");
    EXPECT_EQ(Mode(clips->folder()), 0700u);
    EXPECT_EQ(Mode(clips->plainPath()), 0600u);
    EXPECT_EQ(Mode(clips->rtfPath()), 0600u);
    // Text from elsewhere: UTF-16LE without a mark, line feeds as paragraph ends.
    EXPECT_EQ(ReadBytes(clips->plainPath()), Le(u"one\rtwo é 😀"));
    EXPECT_EQ(ReadBytes(clips->rtfPath()), "");
    EXPECT_EQ(clips->pasteRecord().type, pagewell::kClipTypePlain);

    // A copy made here (both clips written): the same text on the system clipboard keeps the
    // RTF clip, so a paste keeps the formatting.
    WriteBytes(clips->plainPath(), Le(u"kept\rtext"));
    WriteBytes(clips->rtfPath(), "{\\rtf1 kept}");
    system.SetText("kept\ntext");
    EXPECT_TRUE(clips->syncWithSystemClipboard(&system));
    EXPECT_EQ(ReadBytes(clips->rtfPath()), "{\\rtf1 kept}");
    EXPECT_EQ(clips->pasteRecord().type, pagewell::kClipTypeRtf);

    // Different text, or none at all (a picture), replaces both clips.
    system.SetText("other");
    EXPECT_TRUE(clips->syncWithSystemClipboard(&system));
    EXPECT_EQ(ReadBytes(clips->plainPath()), Le(u"other"));
    EXPECT_EQ(ReadBytes(clips->rtfPath()), "");
    system.SetData("image/png", {1, 2, 3});
    EXPECT_TRUE(clips->syncWithSystemClipboard(&system));
    EXPECT_EQ(ReadBytes(clips->plainPath()), "");
    EXPECT_EQ(Mode(clips->plainPath()), 0600u) << "rewritten clips stay private";

    // Back out: paragraph ends become line feeds, a CR LF pair one of them.
    WriteBytes(clips->plainPath(), Le(u"a\rb\r\nc"));
    EXPECT_TRUE(clips->flushToSystemClipboard(&system));
    EXPECT_EQ(system.text, "a\nb\nc");
    // An unreadable clip leaves the system clipboard alone.
    fs::remove(clips->plainPath());
    fs::create_directory(clips->plainPath());
    system.SetText("untouched");
    EXPECT_FALSE(clips->flushToSystemClipboard(&system));
    EXPECT_EQ(system.text, "untouched");

    // The folder made by another run keeps its files; a folder with the wrong mode is narrowed.
    fs::remove(clips->plainPath());
    WriteBytes(clips->rtfPath(), "{\\rtf1 x}");
    ::chmod(clips->folder().c_str(), 0755);
    system.hasText = false;
    auto again = ClipboardFiles::create(dir / "docs/.hidden", nullptr, &rc);
    ASSERT_TRUE(again);
    EXPECT_EQ(Mode(again->folder()), 0700u);
    EXPECT_EQ(ReadBytes(again->rtfPath()), "{\\rtf1 x}");
    EXPECT_EQ(ReadBytes(again->plainPath()), "");
    // A file where the folder should be: no clips, and a code saying so.
    WriteBytes(dir / "file", "x");
    EXPECT_FALSE(ClipboardFiles::create(dir / "file", nullptr, &rc));
    EXPECT_NE(rc, kResultOk);
}

/// The screen as the commands see it, recording what they ask.
class FakeEditHost : public pagewell::IEditHost {
public:
    uint32_t selectionStart() const override { return start; }
    uint32_t selectionEnd() const override { return end; }
    double screenScale() const override { return 2; }
    pgw_pagination* activePagination() const override { return nullptr; }
    RectF caretFrame() const override { return caret; }
    RectF selectionFrame() const override { return selection; }
    RectF visibleBounds() const override { return visible; }
    void textChangedOutside() override { invalidations++; }
    void handleError(ResultCode code) override { errors.push_back(code); }
    void showSelection() override { shown++; }
    void presentMenu(RectF target, const std::vector<EditAction>& actions) override {
        menuAt = target;
        menu = actions;
        menus++;
    }
    void hideMenu() override { hides++; }

    uint32_t start = 0, end = 0;
    RectF caret{40.5, 100, 2, 18};
    RectF selection{20, 100, 200, 40};
    RectF visible{0, 0, 320, 480};
    int invalidations = 0, shown = 0, menus = 0, hides = 0;
    std::vector<ResultCode> errors;
    RectF menuAt;
    std::vector<EditAction> menu;
    bool keyboard = false;
    bool keyboardUp() const override { return keyboard; }
};

/// Engine calls that fail on demand and record select-word's point.
struct FailingCalls {
    static inline ResultCode copyResult = kResultOk;
    static inline int32_t wordX = -1, wordY = -1;
    static ResultCode Copy(pgw_file* f, uint32_t n, const pgw_clipboard* c) {
        if (copyResult != kResultOk) {
            // A refusing engine may have written part of a clip already.
            std::ofstream(fs::path(reinterpret_cast<const char16_t*>(c[0].filepath)),
                          std::ios::binary)
                << "partial";
            return copyResult;
        }
        return pgw_file_copy(f, n, c);
    }
    static ResultCode Cut(pgw_file* f, uint32_t n, const pgw_clipboard* c) {
        return copyResult != kResultOk ? copyResult : pgw_file_cut(f, n, c);
    }
    static ResultCode SelectWord(pgw_pagination*, pgw_view_mode, int32_t x, int32_t y) {
        wordX = x;
        wordY = y;
        return kErrFailed;
    }
    static pagewell::EditEngineCalls Table() {
        pagewell::EditEngineCalls t;
        t.copy = &Copy;
        t.cut = &Cut;
        t.selectWord = &SelectWord;
        return t;
    }
};

class WordClipboard : public testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        FailingCalls::copyResult = kResultOk;
        doc = world.dir / "Documents/Clip.docx";
        fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", doc);
        screen = std::make_unique<ScreenDriver>(world, doc, 0);
        ASSERT_TRUE(screen->controller);
        ASSERT_TRUE(screen->Open());
        ASSERT_EQ(screen->controller->state(), ScreenDriver::State::kOpen);
        clips = ClipboardFiles::create(world.files.UserDocumentsPath(), &system);
        ASSERT_TRUE(clips);
        commands = std::make_unique<EditCommands>(screen->controller->file(), *clips, &system, host,
                                                  FailingCalls::Table());
        ASSERT_EQ(screen->Type(u"Hello clipboard"), kResultOk);
    }
    void Select(uint32_t start, uint32_t end) {
        PagewellFile& file = *screen->controller->file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, start, end), kResultOk);
        host.start = start;
        host.end = end;
    }

    World world;
    std::string doc;
    std::unique_ptr<ScreenDriver> screen;
    FakeClipboard system;
    FakeEditHost host;
    std::unique_ptr<ClipboardFiles> clips;
    std::unique_ptr<EditCommands> commands;
};

TEST_F(WordClipboard, CopyCutAndPasteThroughTheClips) {
    Select(6, 15);
    commands->copy();
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(system.text, "clipboard");
    EXPECT_NE(ReadBytes(clips->rtfPath()), "") << "a copy here writes the RTF clip";

    Select(0, 6);
    commands->cut();
    EXPECT_EQ(system.text, "Hello ");
    EXPECT_EQ(screen->Text().substr(0, 9), u"clipboard");
    EXPECT_EQ(screen->Text().find(u"Hello"), std::u16string::npos);
    EXPECT_EQ(host.invalidations, 1) << "the input method's text went stale";
    Select(9, 9);
    commands->paste();
    EXPECT_EQ(screen->Text().substr(0, 15), u"clipboardHello ");
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(host.invalidations, 2);

    // Text from another program: plain, each line feed a new paragraph.
    system.SetText("first\nsecond");
    Select(0, 0);
    commands->paste();
    EXPECT_TRUE(host.errors.empty());
    // The input method's text shows paragraph ends as spaces; a copy of everything keeps them.
    {
        PagewellFile& file = *screen->controller->file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_select_all(file.file()), kResultOk);
    }
    host.end = 1;
    commands->copy();
    EXPECT_EQ(clips->readPlain().value_or(u"").substr(0, 27), u"first\rsecondclipboardHello ");
}

TEST_F(WordClipboard, FailedCopyLeavesEveryClipboardAsItWas) {
    Select(0, 5);
    commands->copy();
    ASSERT_EQ(system.text, "Hello");
    const std::string plain = ReadBytes(clips->plainPath());
    const std::string rtf = ReadBytes(clips->rtfPath());
    const int sets = system.sets;

    // The engine refuses after writing part of a clip.
    FailingCalls::copyResult = kErrFailed;
    Select(6, 15);
    commands->copy();
    commands->cut();
    EXPECT_EQ(host.errors, (std::vector<ResultCode>{kErrFailed, kErrFailed}));
    EXPECT_EQ(system.sets, sets) << "the system clipboard was not touched";
    EXPECT_EQ(ReadBytes(clips->plainPath()), plain);
    EXPECT_EQ(ReadBytes(clips->rtfPath()), rtf);
    EXPECT_EQ(screen->Text().substr(0, 15), u"Hello clipboard") << "a refused cut keeps the text";

    // The engine succeeds but the clip cannot be replaced (a folder stands in its place).
    FailingCalls::copyResult = kResultOk;
    host.errors.clear();
    fs::remove(clips->plainPath());
    fs::create_directory(clips->plainPath());
    commands->copy();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(system.text, "Hello");
    EXPECT_EQ(system.sets, sets);
    EXPECT_EQ(ReadBytes(clips->rtfPath()), rtf);
    // No fresh file is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(clips->folder()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "only the RTF clip";
}

TEST_F(WordClipboard, MenuOffersAndPlaces) {
    struct Case {
        uint32_t start, end;
        RectF visible;
        std::vector<EditAction> menu; // empty: no menu
        RectF at;
        bool keyboard = false;
    };
    using A = EditAction;
    const Case cases[] = {
        {3, 3, {0, 0, 320, 480}, {A::kPaste, A::kSelect, A::kSelectAll}, {40.5, 100, 2, 18}},
        {2, 9, {0, 0, 320, 480}, {A::kCut, A::kCopy, A::kPaste}, {20, 100, 200, 40}},
        // Partly in sight: the visible part; wholly out of sight: no menu.
        {2, 9, {0, 120, 320, 480}, {A::kCut, A::kCopy, A::kPaste}, {20, 120, 200, 20}},
        {2, 9, {0, 400, 320, 480}, {}, {}},
        {3, 3, {0, 200, 320, 480}, {}, {}},
        // With the keyboard up a caret's menu is Paste alone; a selection's is unchanged.
        {3, 3, {0, 0, 320, 480}, {A::kPaste}, {40.5, 100, 2, 18}, true},
        {2, 9, {0, 0, 320, 480}, {A::kCut, A::kCopy, A::kPaste}, {20, 100, 200, 40}, true},
    };
    for (const Case& c : cases) {
        host.start = c.start;
        host.end = c.end;
        host.visible = c.visible;
        host.keyboard = c.keyboard;
        host.menus = 0;
        host.hides = 0;
        commands->showMenuController();
        EXPECT_EQ(host.hides, 1) << "the old menu goes first";
        EXPECT_EQ(host.menus, c.menu.empty() ? 0 : 1);
        if (!c.menu.empty()) {
            EXPECT_EQ(host.menu, c.menu);
            EXPECT_EQ(host.menuAt, c.at);
        }
        const bool caret = c.start == c.end;
        for (A a : {A::kCut, A::kCopy, A::kPaste, A::kSelect, A::kSelectAll}) {
            const bool offered = a == A::kPaste || (caret ? a == A::kSelect || a == A::kSelectAll
                                                          : a == A::kCut || a == A::kCopy);
            EXPECT_EQ(commands->canPerformAction(a), offered) << int(a);
        }
    }

    // Select asks for the word at the caret's left edge and middle, in engine pixels.
    host.keyboard = false;
    host.start = host.end = 3;
    commands->select();
    EXPECT_EQ(FailingCalls::wordX, 81);
    EXPECT_EQ(FailingCalls::wordY, 218);
    EXPECT_EQ(host.errors, (std::vector<ResultCode>{kErrFailed}));

    // Select All selects the whole story and shows the menu over it.
    host.visible = {0, 0, 320, 480};
    host.menus = 0;
    commands->selectAll();
    EXPECT_EQ(host.menus, 1);
}

TEST_F(WordClipboard, QtMenuRunsTheChosenCommand) {
    QWidget anchor;
    anchor.resize(320, 480);
    anchor.show();
    pagewell::QtEditMenu menu(&anchor, *commands);
    Select(0, 5);
    menu.present({20, 100, 200, 40}, commands->menuActions());
    ASSERT_TRUE(menu.menu()->isVisible());
    QStringList titles;
    for (QAction* a : menu.menu()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Cut", "Copy", "Paste"}));
    menu.menu()->actions()[1]->trigger();
    EXPECT_EQ(system.text, "Hello");
    menu.hide();
    EXPECT_FALSE(menu.menu()->isVisible());
}

/// Sets a bold red run over [start, end) in `screen`.
void MakeBoldRed(ScreenDriver& screen, uint32_t start, uint32_t end) {
    PagewellFile& file = *screen.controller->file();
    std::lock_guard<PagewellFile> hold(file);
    ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, start, end), kResultOk);
    pgw_char_format* format = nullptr;
    ASSERT_EQ(pgw_file_get_character_format(file.file(), &format), kResultOk);
    ASSERT_EQ(pgw_char_format_set_boolean_value(format, kPgwCharBold, true), kResultOk);
    ASSERT_EQ(pgw_char_format_set_rgb_value(format, kPgwCharTextColor, 0x0000FF), kResultOk);
    ASSERT_EQ(pgw_file_set_character_format(file.file(), format), kResultOk);
    (void)pgw_release_character_format(&format);
}

// Copied in one screen, pasted in another: the RTF clip carries the run's formatting, which
// python3-docx reads from the saved package; text from another program arrives plain, one
// paragraph a line.
TEST(WordClipboardPeer, FormattingTravelsBetweenScreens) {
    app_test::EnsureQtApp();
    World world;
    FakeClipboard system;
    const std::string a = world.dir / "Documents/A.docx";
    const std::string b = world.dir / "Documents/B.docx";
    fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", a);
    fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", b);
    ScreenDriver first(world, a, 0), second(world, b, 0);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    auto clips = ClipboardFiles::create(world.files.UserDocumentsPath(), &system);
    ASSERT_TRUE(clips);
    FakeEditHost hostA, hostB;
    EditCommands copyFrom(first.controller->file(), *clips, &system, hostA);
    EditCommands pasteInto(second.controller->file(), *clips, &system, hostB);

    ASSERT_EQ(first.Type(u"plain Bold red tail"), kResultOk);
    MakeBoldRed(first, 6, 14);
    {
        PagewellFile& file = *first.controller->file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 19), kResultOk);
    }
    copyFrom.copy();
    ASSERT_TRUE(hostA.errors.empty());
    EXPECT_EQ(system.text, "plain Bold red tail");

    ASSERT_EQ(second.Type(u"Start "), kResultOk);
    {
        PagewellFile& file = *second.controller->file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 6, 6), kResultOk);
    }
    pasteInto.paste();
    ASSERT_TRUE(hostB.errors.empty());
    // Another program's text after it.
    system.SetText("other one\nother two");
    pasteInto.paste();
    ASSERT_TRUE(hostB.errors.empty());
    ASSERT_EQ(second.controller->saveDocument(), kResultOk);

    const std::string script = R"(
import docx, sys
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    print("P|" + p.text)
    for r in p.runs:
        c = r.font.color.rgb if r.font.color is not None and r.font.color.type is not None else None
        print("R|%s|%s|%s" % (r.text, bool(r.bold), c))
)";
    const auto read = testsupport::Run({"/usr/bin/python3", "-c", script, b}, 60);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("P|Start plain Bold red tailother one\n"), std::string::npos)
        << read.out;
    EXPECT_NE(read.out.find("P|other two\n"), std::string::npos) << read.out;
    // However the runs are cut, "Bold red" is bold and red and nothing around it is.
    std::string boldRed, other;
    bool allBoldRed = true;
    std::istringstream lines(read.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("R|", 0) != 0)
            continue;
        const size_t bar = line.find('|', 2);
        const std::string text = line.substr(2, bar - 2);
        if (text.empty())
            continue;
        if (text.find_first_not_of("Bold re") == std::string::npos) {
            boldRed += text;
            allBoldRed = allBoldRed && line.substr(bar) == "|True|FF0000";
        } else {
            other += line.substr(bar) + ";";
        }
    }
    EXPECT_EQ(boldRed, "Bold red") << read.out;
    EXPECT_TRUE(allBoldRed) << read.out;
    EXPECT_EQ(other.find("True"), std::string::npos) << read.out;
    EXPECT_EQ(other.find("FF0000"), std::string::npos) << read.out;
}

// The system clipboard of an X display shared with xclip, both ways. The outer test starts
// this binary's inner test under its own X server.
TEST(WordClipboardXclipPeer, TextTravelsBothWays) {
    testsupport::ScopedDir xdg;
    ::chmod(xdg.path().c_str(), 0700);
    const std::string self = fs::read_symlink("/proc/self/exe");
    const auto run = testsupport::Run(
        {"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + xdg.path().string(),
         "OSTX_XCLIP_INNER=1", "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 640x480x24", self,
         "--gtest_also_run_disabled_tests", "--gtest_filter=WordClipboardXclip.DISABLED_Inner"},
        120);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

using app_test::RunServing;

TEST(WordClipboardXclip, DISABLED_Inner) {
    ASSERT_NE(std::getenv("OSTX_XCLIP_INNER"), nullptr);
    app_test::EnsureQtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    World world;
    QtClipboard system;
    const std::string doc = world.dir / "Documents/X.docx";
    fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", doc);
    ScreenDriver screen(world, doc, 0);
    ASSERT_TRUE(screen.Open());
    auto clips = ClipboardFiles::create(world.files.UserDocumentsPath(), &system);
    ASSERT_TRUE(clips);
    FakeEditHost host;
    EditCommands commands(screen.controller->file(), *clips, &system, host);

    // In: xclip owns the clipboard; its lines become paragraphs.
    RunServing({"xclip", "-selection", "clipboard", "-i"}, "from xclip\nsecond line");
    // xclip serves the text from a child of its own, which takes the clipboard a moment later.
    QElapsedTimer waited;
    waited.start();
    while (system.Text().empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(system.Text(), "from xclip\nsecond line");
    commands.paste();
    ASSERT_TRUE(host.errors.empty());
    EXPECT_EQ(screen.Text().substr(0, 22), u"from xclip second line") << "a paragraph end";

    // Out: a copy here is what xclip reads.
    {
        PagewellFile& file = *screen.controller->file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 5, 22), kResultOk);
    }
    commands.copy();
    ASSERT_TRUE(host.errors.empty());
    EXPECT_EQ(RunServing({"xclip", "-selection", "clipboard", "-o"}), "xclip\nsecond line");
}

} // namespace word_clipboard_test
