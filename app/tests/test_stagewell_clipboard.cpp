// The presentation screen's clip and its edit menu: the clip file's place, modes and encoding,
// paragraph ends between the clip and the system clipboard (round trips unchanged, CRLF one
// line end), and cut, copy and paste through the engine in the outline and the notes, with the
// menu's offers.
#include "app/slides/stagewell-clipboard.h"
#include "app/ui/clipboard.h"
#include "app/ui/qt-system-ports.h"
#include "qt-test-env.h"
#include "serving-run.h"
#include "stagewell-driver.h"
#include "stagewell-pane-session.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace stagewell_clipboard_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

class FakeClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override {
        text = utf8;
        hasText = true;
    }
    std::string Text() const override { return hasText ? text : std::string(); }
    bool HasText() const override { return hasText; }
    void SetData(const std::string&, const std::vector<uint8_t>&) override { hasText = false; }
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
    bool hasText = false;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StagewellClipText, ParagraphEndsBetweenClipAndSystem) {
    const struct {
        const char16_t* system;
        const char16_t* clip;
    } cases[] = {
        {u"", u""},
        {u"one", u"one"},
        {u"a\nb", u"a\rb"},
        {u"a\r\nb", u"a\rb"},       // one line end, not two
        {u"a\n\nb\n", u"a\r\rb\r"}, // empty paragraphs kept
        {u"a\r\n\r\nb", u"a\r\rb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StagewellClipboard::FromSystemText(c.system), std::u16string(c.clip));
    }
    // Text with line feeds round-trips unchanged.
    for (const std::u16string text : {u"x", u"a\nb\n\nc", u"\n", u"tab\there\nend"})
        EXPECT_EQ(StagewellClipboard::ToSystemText(StagewellClipboard::FromSystemText(text)), text);
}

TEST(StagewellClipFile, MadeWithModesAndTakesTheSystemText) {
    testsupport::ScopedDir dir;
    FakeClipboard system;
    system.SetText("one\r\ntwo\n");
    ResultCode rc = 1;
    auto clip = StagewellClipboard::create(dir / "docs/deep", &system, &rc);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(rc, kResultOk);
    EXPECT_EQ(clip->path(), dir / "docs/deep/zuv_clipboard/sgw_clip_plain.zuv");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "docs/deep/zuv_clipboard").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(clip->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // UTF-16 little-endian without a byte-order mark, carriage returns for paragraph ends.
    EXPECT_EQ(ReadBytes(clip->path()), std::string("o\0n\0e\0\r\0t\0w\0o\0\r\0", 16));
    EXPECT_EQ(clip->entry().type, 0);
    // Back out: line feeds.
    FakeClipboard other;
    ASSERT_TRUE(clip->flushToSystemClipboard(&other));
    EXPECT_EQ(other.text, "one\ntwo\n");
    // A second screen finds the clip there and keeps it while the system text is the same.
    auto again = StagewellClipboard::create(dir / "docs/deep", &system, &rc);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->read(), std::u16string(u"one\rtwo\r"));
    // Without a system clipboard the clip is the only one: it is kept.
    EXPECT_TRUE(again->syncWithSystemClipboard(nullptr));
    EXPECT_TRUE(again->nonEmpty());
}

struct Edit : ::testing::Test {
    void SetUp() override {
        world.services.clipboard = &system;
        const std::string path = world.home + "/Documents/deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        c = world.Make(path);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->clipboard(), nullptr);
        ASSERT_TRUE(world.Open(*c));
        ASSERT_EQ(c->state(), StagewellDocumentViewController::State::kOpen);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*c->file());
        ASSERT_TRUE(canvas->ok);
    }
    void Select(sgw_view_mode view, uint32_t start, uint32_t end) {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), view, start, end), kResultOk);
    }
    uint32_t Find(const std::u16string& text) {
        const size_t at = stagewell_driver::OutlineText(*c->file()).find(text);
        EXPECT_NE(at, std::u16string::npos);
        return uint32_t(at);
    }
    FakeClipboard system;
    stagewell_driver::World world;
    std::unique_ptr<StagewellDocumentViewController> c;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
};

// Copied outline text reaches the system clipboard with line feeds; text another program put
// there pastes as paragraphs; the menu offers each command only when it applies.
TEST_F(Edit, OutlineCopyAndPasteThroughTheSystemClipboard) {
    world.view.outline = true;
    const uint32_t at = Find(u"Subtitle of the first slide");
    // Nothing but the notes or the outline offers anything.
    EXPECT_FALSE(c->canPerformAction(StagewellEditAction::kCopy, false, false));
    Select(kSgwViewOutline, at, at);
    EXPECT_TRUE(c->canPerformAction(StagewellEditAction::kSelect, true, false));
    EXPECT_TRUE(c->canPerformAction(StagewellEditAction::kSelectAll, true, false));
    EXPECT_FALSE(c->canPerformAction(StagewellEditAction::kCopy, true, false));

    // "Subtitle of the first slide", the empty paragraph and "This bit": two paragraph ends.
    const uint32_t end = Find(u"This bit") + 8;
    Select(kSgwViewOutline, at, end);
    EXPECT_FALSE(c->canPerformAction(StagewellEditAction::kSelect, true, false));
    ASSERT_TRUE(c->canPerformAction(StagewellEditAction::kCopy, true, false));
    c->copy(true);
    EXPECT_EQ(system.text, "Subtitle of the first slide\n\nThis bit");
    EXPECT_TRUE(world.alerts.Alerts().empty());

    // Another program's text, with a CRLF and a LF, pastes at the caret as three paragraphs.
    system.SetText("one\r\ntwo\nthree");
    const std::u16string before = stagewell_driver::OutlineText(*c->file());
    Select(kSgwViewOutline, at, at);
    ASSERT_TRUE(c->canPerformAction(StagewellEditAction::kPaste, true, false));
    const int invalidated = world.view.invalidated;
    c->paste(true);
    std::u16string expected = before;
    expected.insert(at, u"one\rtwo\rthree");
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()), expected);
    EXPECT_EQ(world.view.invalidated, invalidated + 1);
    EXPECT_TRUE(world.view.undoEnabled);

    // Cut takes the pasted words out again and publishes them.
    Select(kSgwViewOutline, at, at + 13);
    ASSERT_TRUE(c->canPerformAction(StagewellEditAction::kCut, true, false));
    c->cut(true);
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()), before);
    EXPECT_EQ(system.text, "one\ntwo\nthree");
}

// Paste is offered when the clip is empty but the system clipboard holds text; with neither
// it is not.
TEST_F(Edit, PasteOfferedFromTheSystemClipboard) {
    system.hasText = false;
    ASSERT_TRUE(c->clipboard()->syncWithSystemClipboard(&system));
    EXPECT_FALSE(c->clipboard()->nonEmpty());
    EXPECT_FALSE(c->canPerformAction(StagewellEditAction::kPaste, true, false));
    system.SetText("words");
    EXPECT_TRUE(c->canPerformAction(StagewellEditAction::kPaste, true, false));
}

// The system clipboard of an X display shared with another process (xclip), both ways through
// the outline's keys. The outer test starts this binary's inner test under its own X server.
TEST(StagewellClipboardXclipCorpusPeer, OutlineTextTravelsBothWays) {
    testsupport::ScopedDir xdg;
    ::chmod(xdg.path().c_str(), 0700);
    const std::string self = fs::read_symlink("/proc/self/exe");
    // The session bus library keeps a buffer to the end of a process with a window on X.
    const std::string suppressions = xdg / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const auto run = testsupport::Run(
        {"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + xdg.path().string(),
         "LSAN_OPTIONS=suppressions=" + suppressions, "OSTX_XCLIP_INNER=1", "/usr/bin/xvfb-run",
         "-a", "-s", "-screen 0 640x480x24", self, "--gtest_also_run_disabled_tests",
         "--gtest_filter=StagewellClipboardXclip.DISABLED_Inner"},
        120);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST(StagewellClipboardXclip, DISABLED_Inner) {
    ASSERT_NE(std::getenv("OSTX_XCLIP_INNER"), nullptr);
    app_test::EnsureQtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtClipboard system;
    stagewell_driver::PaneSession s("poi/slideshow/SampleShow.pptx", &system);
    ASSERT_NE(s.pane, nullptr);
    ASSERT_TRUE(s.pane->inOutline());
    const std::u16string before = stagewell_driver::OutlineText(s.file());
    const size_t found = before.find(u"Subtitle of the first slide");
    ASSERT_NE(found, std::u16string::npos);
    const uint32_t at = uint32_t(found);
    auto caret = [&](uint32_t start, uint32_t end) {
        {
            std::lock_guard<StagewellFile> hold(s.file());
            ASSERT_EQ(sgw_file_set_selection(s.file().file(), kSgwViewOutline, start, end),
                      kResultOk);
        }
        s.outline->textField()->setFocus();
    };

    // In: xclip owns the clipboard with a line feed and a CRLF; Ctrl+V in the outline pastes
    // three paragraphs at the caret, nothing of it in the hidden field.
    app_test::RunServing({"xclip", "-selection", "clipboard", "-i"}, "from xclip\nsecond\r\nthird");
    // xclip serves the text from a child of its own, which takes the clipboard a moment later.
    ASSERT_TRUE(app_test::ServeUntil([&] { return system.HasText(); }));
    ASSERT_EQ(system.Text(), "from xclip\nsecond\r\nthird");
    caret(at, at);
    QTest::keyClick(s.outline->textField(), Qt::Key_V, Qt::ControlModifier);
    std::u16string expected = before;
    expected.insert(at, u"from xclip\rsecond\rthird");
    EXPECT_EQ(stagewell_driver::OutlineText(s.file()), expected);
    EXPECT_FALSE(s.outline->textField()->text().contains("from xclip"));
    EXPECT_TRUE(s.world.alerts.Alerts().empty());

    // Out: "second", its paragraph end and "third" copied with Ctrl+C are what xclip reads,
    // the paragraph end a line feed.
    const uint32_t second = at + 11;
    caret(second, second + 12);
    // A real key press carries a fresh X server time, which the clipboard's owner claim uses;
    // QTest's events do not: a property change of the window brings one.
    s.screen->setWindowTitle("copying");
    app_test::ServeUntil([] { return false; }, 300);
    QTest::keyClick(s.outline->textField(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(app_test::RunServing({"xclip", "-selection", "clipboard", "-o"}), "second\nthird");
    EXPECT_TRUE(s.world.alerts.Alerts().empty());
}

// In the notes: a paste the engine refuses (the note cannot be edited) brings that alert, not
// the error one; a paste that goes in has the note read again.
TEST_F(Edit, NotesPasteReadsTheNoteAgainOrAlerts) {
    int reads = 0;
    c->refreshNoteContents = [&] {
        reads++;
        return kResultOk;
    };
    uint32_t start = 0, end = 0;
    {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(
            sgw_file_get_slide_character_range(c->file()->file(), kSgwViewNotes, 0, &start, &end),
            kResultOk);
    }
    Select(kSgwViewNotes, start, start);
    system.SetText("Pasted ");
    ASSERT_TRUE(c->canPerformAction(StagewellEditAction::kPaste, false, true));
    c->paste(false);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(world.alerts.Alerts().empty());

    stagewell_driver::EngineFaults::Get().Fail("paste", 0x07372C1B);
    c->paste(false);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(world.alerts.Alerts().size(), 1u);
    EXPECT_EQ(world.alerts.Alerts().back().request.title, "Cannot Edit Note");
}

} // namespace stagewell_clipboard_test
