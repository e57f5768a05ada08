// A session on the real widgets, offscreen: an encrypted Word document is opened through the
// word screen, the password typed into the prompt, the text edited through the engine, the
// back button pressed and "Save" chosen on the sheet. The saved file stays encrypted: another
// tool decrypts it with the password, and antiword and Apache POI read the edit. A scripted
// session scrolls, zooms and turns a long document before saving from the sheet.
#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "app/files/text-entry-screen.h"
#include "app/views/tiled-scroll-view.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-alerts.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-view.h"
#include "core/scratch.h"
#include "ostrane-window-shot.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace word_screen_session_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

/// The open message box whose text or title holds `text`, or none.
QMessageBox* FindBox(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        for (QMessageBox* box : widget->findChildren<QMessageBox*>()) {
            if (box->isVisible() &&
                (box->text().contains(text) || box->windowTitle().contains(text)))
                return box;
        }
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() &&
            (box->text().contains(text) || box->windowTitle().contains(text)))
            return box;
    }
    return nullptr;
}

std::string GoldenPath(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + name;
}

/// Compares a picture with a golden one kept with the tests; a few pixels may differ at the
/// text's edges.
void ExpectGolden(const QImage& picture, const char* golden) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        GoldenPath(golden), (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize) << result.written;
    EXPECT_LE(result.differences, rgb.width() * rgb.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

TEST(WordScreenSessionCorpusPeer, PasswordEditDoneSave) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    ScratchSetRoot((dir / "scratch").c_str());
    const std::string doc = home.documents + "/Tika.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/password_tika_binaryrc4.doc"), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);

    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    options.registerScreens = [](const ShellServices& services) {
        RegisterWordScreens(*services.factory, services);
    };
    OstraneAppDelegate delegate(std::move(options));
    ASSERT_TRUE(delegate.DidFinishLaunching({}));
    delegate.DidBecomeActive();
    NavigationStack* stack = delegate.RootViewController()->SelectedStack();
    stack->Push(delegate.Factory().Make(ScreenKinds::kWordViewer, ScreenArgs{doc, 0}), false);
    auto* screen = dynamic_cast<PagewellDocumentScreen*>(stack->Top());
    ASSERT_NE(screen, nullptr);
    PagewellDocumentViewController& controller = screen->controller();

    // The prompt comes up once the worker found the password missing.
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<TextEntryViewController*>(stack->Modal()); }));
    auto* prompt = dynamic_cast<TextEntryViewController*>(stack->Modal());
    EXPECT_EQ(prompt->textField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(prompt->textField(), QStringLiteral("tika"));
    QTest::keyClick(prompt->textField(), Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return controller.state() == State::kOpen; }))
        << int(controller.state());

    // The edit, through the engine under the file lock (typing comes with the text view).
    {
        PagewellFile& file = *controller.file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), 0u);
        const std::u16string text = u"Edited ";
        ASSERT_EQ(pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(text.c_str())),
                  0u);
    }

    // The back button, then "Save" on the sheet.
    // The edit enabled Undo, so the bar is laid out again: its buttons show once events ran.
    QList<QAbstractButton*> backs;
    ASSERT_TRUE(PumpUntil([&] {
        backs.clear();
        for (QAbstractButton* button : stack->bar()->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Back"))
                backs.push_back(button);
        return !backs.empty();
    }));
    ASSERT_EQ(backs.size(), 1);
    QTest::mouseClick(backs.front(), Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (sheet = FindBox(QStringLiteral("There are unsaved changes"))) != nullptr; },
        10000));
    ExpectGolden(sheet->grab().toImage(), "word-unsaved-changes-sheet.png");
    QAbstractButton* save = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == QStringLiteral("Save"))
            save = button;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return stack->Top() != screen; }, 30000));

    const std::string plain = dir / "plain.doc";
    const auto decrypted =
        testsupport::Run({"/usr/bin/msoffcrypto-tool", "-p", "tika", doc, plain}, 60);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    const auto words = testsupport::Run({"antiword", plain}, 60);
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find("Edited This is an encrypted"), std::string::npos) << words.out;
    // POI's text comes as UTF-16 code units, four hex digits each.
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar";
    const auto poi = testsupport::Run({OSTX_JAVA, "-cp", classPath, "PoiDump", "text", plain}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    std::string hex;
    for (const char c : std::string("Edited This"))
        hex += QStringLiteral("%1").arg(int(c), 4, 16, QLatin1Char('0')).toStdString();
    std::string dump = poi.out;
    for (char& c : dump)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(dump.find("text\t" + hex), std::string::npos) << poi.out;
    ScratchSetRoot(nullptr);
}

/// Presses the navigation bar's Back button, then `choice` on the unsaved-changes sheet.
void BackThenChooseOnTheSheet(NavigationStack& stack, const QString& choice) {
    QList<QAbstractButton*> backs;
    for (QAbstractButton* button : stack.bar()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Back"))
            backs.push_back(button);
    ASSERT_EQ(backs.size(), 1);
    QTest::mouseClick(backs.front(), Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (sheet = FindBox(QStringLiteral("There are unsaved changes"))) != nullptr; },
        10000));
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == choice)
            chosen = button;
    ASSERT_NE(chosen, nullptr);
    QTest::mouseClick(chosen, Qt::LeftButton);
}

// A scripted session in the program's own window (offscreen) on a long .doc and a .docx: the
// wheel, Page Down, Ctrl+wheel, a turn across the diagonal (no layout work, the top-left
// character kept), an edit typed through the driver, then Back and "Save" on the sheet as a
// person does it; antiword and python3-docx read the saved edit.
TEST(WordScreenScriptCorpusPeer, ScrollZoomTurnEditSaveFromTheSheet) {
    app_test::EnsureQtApp();
    const char* docs[] = {"poi/document/Bug47731.doc", "poi/document/issue_51265_3.docx"};
    for (const char* corpus : docs) {
        SCOPED_TRACE(corpus);
        testsupport::ScopedDir dir;
        AppHome home;
        ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
        fs::create_directories(home.documents);
        ScratchSetRoot((dir / "scratch").c_str());
        const std::string doc = home.documents + "/" + fs::path(corpus).filename().string();
        fs::copy_file(testsupport::CorpusPath(corpus), doc);
        fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);

        AppDelegateOptions options;
        options.home = home;
        options.defaults = std::make_shared<MemoryUserDefaults>();
        options.windowWidth = 320;
        options.windowHeight = 480;
        options.registerScreens = [](const ShellServices& services) {
            RegisterWordScreens(*services.factory, services);
        };
        OstraneAppDelegate delegate(std::move(options));
        ASSERT_TRUE(delegate.DidFinishLaunching({}));
        delegate.DidBecomeActive();
        delegate.Window()->show();
        NavigationStack* stack = delegate.RootViewController()->SelectedStack();
        stack->Push(delegate.Factory().Make(ScreenKinds::kWordViewer, ScreenArgs{doc, 0}), false);
        auto* screen = dynamic_cast<PagewellDocumentScreen*>(stack->Top());
        ASSERT_NE(screen, nullptr);
        PagewellDocumentViewController& c = screen->controller();
        ASSERT_TRUE(PumpUntil([&] { return c.state() == State::kOpen; }));
        ASSERT_TRUE(c.activeIsPortrait());
        IPagewellDocumentView& view = screen->documentView();
        grid::TiledScrollView& scroll = *screen->pagewellView().docScrollView();
        QWidget* viewport = scroll.viewport();

        QWheelEvent wheel(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(viewport, &wheel);
        QTest::qWait(400); // the wheel scroll's end
        const double afterWheel = view.VisibleBounds().y;
        EXPECT_GT(afterWheel, 0);
        QTest::keyClick(&scroll, Qt::Key_PageDown);
        EXPECT_TRUE(PumpUntil([&] { return view.VisibleBounds().y > afterWheel; }, 5000));
        QTest::qWait(400);
        EXPECT_GT(c.topLeftCharacter(), 0u);

        QWheelEvent zoom(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(),
                         QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                         false);
        QApplication::sendEvent(viewport, &zoom);
        ASSERT_TRUE(PumpUntil([&] { return c.state() == State::kLayingOut; }, 5000));
        ASSERT_TRUE(PumpUntil([&] { return c.state() == State::kOpen; }));
        EXPECT_GT(c.dpi(), 112);
        EXPECT_LE(c.dpi(), 200);
        QTest::qWait(400);

        // Across the diagonal: the other orientation's layout shows at once, at the same place.
        const uint32_t place = c.topLeftCharacter();
        const uint64_t laid = c.activeLayoutId();
        delegate.Window()->resize(480, 320);
        EXPECT_TRUE(PumpUntil([&] { return !c.activeIsPortrait(); }, 5000));
        EXPECT_EQ(c.state(), State::kOpen) << "a turn needs no layout";
        QTest::qWait(int(wordscreen::kResizeQuietMs) + 100);
        EXPECT_EQ(c.state(), State::kOpen);
        EXPECT_NE(c.activeLayoutId(), laid) << "the other layout shows";
        EXPECT_EQ(c.topLeftCharacter(), place);

        ASSERT_EQ(word_screen_driver::TypeInto(c, u"Scripted edit "), kResultOk);
        QTest::qWait(20);
        BackThenChooseOnTheSheet(*stack, QStringLiteral("Save"));
        ASSERT_TRUE(PumpUntil([&] { return stack->Top() != screen; }, 30000));

        const bool isDoc = fs::path(doc).extension() == ".doc";
        const auto read = isDoc ? testsupport::Run({"antiword", doc}, 60)
                                : testsupport::Run({"/usr/bin/python3", "-c",
                                                    "import docx, sys\n"
                                                    "d = docx.Document(sys.argv[1])\n"
                                                    "print(d.paragraphs[0].text)",
                                                    doc},
                                                   60);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_NE(read.out.find("Scripted edit"), std::string::npos) << read.out.substr(0, 400);
        ScratchSetRoot(nullptr);
    }
}

// ostrane on an X server, handed an encrypted document at start: the word screen asks for the
// password in the window, photographed from the display.
TEST(WordScreenWindowCorpusPeer, PasswordPromptMatchesTheGolden) {
    testsupport::ScopedDir dir;
    const std::string homeRoot = dir / "home";
    const std::string doc = dir / "Tika.doc";
    fs::create_directories(homeRoot + "/Documents");
    fs::copy_file(testsupport::CorpusPath("poi/document/password_tika_binaryrc4.doc"), doc);
    const std::string shot = dir / "prompt.png";
    const auto run = app_test::ShootOstraneWindow(homeRoot, dir.str(), shot, {doc}, 3);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    ExpectGolden(picture, "word-password-prompt.png");
}

} // namespace word_screen_session_test
