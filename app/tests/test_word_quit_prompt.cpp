// Ending the program with a password-protected word document that has unsaved edits. Such a
// document is closed at the end, not suspended (its working files are the decrypted package),
// so closing the window asks first with the unsaved-changes sheet: Save writes the file
// encrypted with its password and ends, Discard ends with the file as it was, Cancel keeps the
// window and the document. A quit that cannot ask (a signal) saves without a question. Nothing
// decrypted is left in the scratch folders once the program has ended.
#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "app/shell/app-delegate.h"
#include "app/shell/lifecycle.h"
#include "app/shell/tab-bar.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "qt-test-env.h"
#include "quit-prompt-checks.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace word_quit_prompt_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

constexpr const char kPassword[] = "secret";
constexpr const char kEdit[] = "Kept through the quit ";

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// Files under `folder` holding decrypted material: a package (a ZIP) or plain parts of one.
std::vector<std::string> DecryptedUnder(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return found;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string bytes = ReadAll(it->path());
        if (bytes.rfind("PK\x03\x04", 0) == 0 || bytes.find("<w:") != std::string::npos ||
            bytes.find("[Content_Types]") != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

/// The main part of the package `docx` encrypted with the password: empty when it does not
/// open with it.
std::string DecryptedDocumentXml(const fs::path& docx, const fs::path& work) {
    const std::string plain = work / "check.docx";
    fs::remove(plain);
    const auto decrypted =
        testsupport::Run({OSTX_OSTX, "decrypt", docx, plain, "--password", kPassword}, 60);
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    if (decrypted.status != 0)
        return std::string();
    const auto xml = testsupport::Run({"unzip", "-p", plain, "word/document.xml"}, 30);
    EXPECT_EQ(xml.status, 0) << xml.err;
    return xml.out;
}

/// `doc`: the test's own package encrypted with the password by ostx.
void MakeEncrypted(const std::string& doc) {
    const auto encrypted =
        testsupport::Run({OSTX_OSTX, "encrypt", "--password", kPassword,
                          std::string(OSTX_SOURCE_DIR) + "/app/tests/data/word-items.docx", doc},
                         60);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
}

std::u16string Utf16(const char* ascii) {
    std::u16string out;
    for (const char* p = ascii; *p != '\0'; ++p)
        out.push_back(char16_t(*p));
    return out;
}

enum class Way { kSave, kDiscard, kCancel, kSignal };

struct Case {
    const char* name;
    Way way;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class WordScreenQuitPrompt : public ::testing::TestWithParam<Case> {};

TEST_P(WordScreenQuitPrompt, KeepsOrDropsTheEditsAsAnsweredAndLeavesNothingDecrypted) {
    const Case& c = GetParam();
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const fs::path scratch = dir / "scratch";
    ScratchSetRoot(scratch.c_str());
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    fs::create_directories(dir / "mine");
    const std::string doc = dir / "mine/locked.docx";
    ASSERT_NO_FATAL_FAILURE(MakeEncrypted(doc));
    const std::string before = ReadAll(doc);
    ASSERT_EQ(DecryptedDocumentXml(doc, dir.path()).find(kEdit), std::string::npos);

    auto alerts = std::make_shared<RecordingAlerts>();
    word_screen_driver::FakePasswordPrompt prompt;
    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    options.alerts = alerts;
    options.registerScreens = [&prompt](const ShellServices& shell) {
        WordScreenServices services = WordScreenServicesFrom(shell);
        services.passwordPrompt = &prompt;
        RegisterWordScreens(*shell.factory, services);
    };
    {
        OstraneAppDelegate delegate(std::move(options));
        LifecycleAdapter lifecycle(delegate);
        ASSERT_TRUE(lifecycle.Start({doc}));
        QPointer<QWidget> window = delegate.Window();
        window->show();
        NavigationStack* stack = delegate.RootViewController()->SelectedStack();
        auto* screen = dynamic_cast<PagewellDocumentScreen*>(stack->Top());
        ASSERT_NE(screen, nullptr);
        PagewellDocumentViewController& controller = screen->controller();
        ASSERT_TRUE(PumpUntil([&] { return prompt.Open(); }));
        ASSERT_TRUE(prompt.Respond(std::string(kPassword)));
        ASSERT_TRUE(PumpUntil([&] { return controller.state() == State::kOpen; }))
            << int(controller.state());
        ASSERT_EQ(word_screen_driver::TypeInto(controller, Utf16(kEdit)), kResultOk);
        ASSERT_TRUE(controller.hasUnsavedChanges());
        ASSERT_FALSE(DecryptedUnder(scratch).empty()) << "the document is not open decrypted";

        if (c.way == Way::kSignal) {
            // What the signals' self-pipe calls: nobody can be asked.
            lifecycle.Quit();
            EXPECT_EQ(alerts->OpenCount(), 0u);
        } else {
            AlertRequest sheet;
            ASSERT_NO_FATAL_FAILURE(quit_prompt_checks::CloseAsksWithTheUnsavedSheet(
                window, lifecycle, *alerts, kTagUnsavedChangesSheet, &sheet));
            if (c.way == Way::kCancel) {
                ASSERT_TRUE(alerts->Press(sheet.cancelIndex));
                QTest::qWait(200);
                EXPECT_FALSE(lifecycle.Quitting());
                EXPECT_FALSE(lifecycle.Asking());
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(stack->Top(), screen);
                EXPECT_EQ(controller.state(), State::kOpen);
                EXPECT_TRUE(controller.hasUnsavedChanges());
                EXPECT_TRUE(ReadAll(doc) == before) << "the file was written";
                // Closing again asks again; the program ends once the edits are given up.
                EXPECT_FALSE(window->close());
                ASSERT_EQ(alerts->OpenCount(), 1u);
                ASSERT_TRUE(alerts->Press(alerts->Last()->destructiveIndex));
            } else {
                ASSERT_TRUE(alerts->Press(c.way == Way::kSave ? sheet.defaultIndex
                                                              : sheet.destructiveIndex));
            }
            EXPECT_TRUE(PumpUntil([&] { return lifecycle.Quitting(); }));
        }
        EXPECT_EQ(delegate.RootViewController(), nullptr);
    }
    if (c.way == Way::kSave || c.way == Way::kSignal) {
        // Saved encrypted: the file is no plain package, and opens with its password.
        const std::string after = ReadAll(doc);
        EXPECT_TRUE(after != before) << "the file was not written";
        EXPECT_EQ(after.rfind("\xD0\xCF\x11\xE0", 0), 0u);
        EXPECT_NE(DecryptedDocumentXml(doc, dir.path()).find(kEdit), std::string::npos);
    } else {
        EXPECT_TRUE(ReadAll(doc) == before) << "the file was written";
    }
    EXPECT_EQ(DecryptedUnder(scratch), std::vector<std::string>());
    ScratchSetRoot(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, WordScreenQuitPrompt,
                         ::testing::Values(Case{"Save", Way::kSave}, Case{"Discard", Way::kDiscard},
                                           Case{"Cancel", Way::kCancel},
                                           Case{"Signal", Way::kSignal}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Which documents a quit asks about: only a password-protected one with unsaved edits (the
// others keep their edits in their suspension).
TEST(WordScreenQuitLosesEdits, OnlyAProtectedDocumentWithEditsAsks) {
    word_screen_driver::World world;
    const std::string plain = world.dir / "Documents/plain.docx";
    const std::string locked = world.dir / "Documents/locked.docx";
    fs::copy_file(std::string(OSTX_SOURCE_DIR) + "/app/tests/data/word-items.docx", plain);
    ASSERT_NO_FATAL_FAILURE(MakeEncrypted(locked));
    for (const std::string& path : {plain, locked}) {
        SCOPED_TRACE(path);
        word_screen_driver::ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        if (path == locked)
            ASSERT_TRUE(s.Password(std::string(kPassword)));
        ASSERT_EQ(s.controller->state(), State::kOpen);
        EXPECT_FALSE(s.controller->quitLosesEdits());
        ASSERT_EQ(s.Type(Utf16(kEdit)), kResultOk);
        EXPECT_EQ(s.controller->quitLosesEdits(), path == locked);
    }
}

enum class Answer { kSaveAsCancelled, kSaveAsDone, kScreenGone };

struct AnswerCase {
    const char* name;
    Answer answer;
    bool closed;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class WordScreenQuitAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The ways the sheet ends other than its own buttons: the program hears once, and goes on only
// when the document closed.
TEST_P(WordScreenQuitAnswer, TheProgramHearsOnceWhetherTheDocumentClosed) {
    const AnswerCase& c = GetParam();
    word_screen_driver::World world;
    const std::string locked = world.dir / "Documents/locked.docx";
    ASSERT_NO_FATAL_FAILURE(MakeEncrypted(locked));
    auto s = std::make_unique<word_screen_driver::ScreenDriver>(world, locked, 0);
    ASSERT_TRUE(s->Open());
    ASSERT_TRUE(s->Password(std::string(kPassword)));
    ASSERT_EQ(s->Type(Utf16(kEdit)), kResultOk);
    std::vector<bool> heard;
    s->controller->askBeforeQuit([&heard](bool closed) { heard.push_back(closed); });
    ASSERT_EQ(s->OpenTag(), kTagUnsavedChangesSheet);
    EXPECT_TRUE(heard.empty());
    const AlertRequest sheet = *world.alerts.Last();
    const auto saveAs = std::find(sheet.buttons.begin(), sheet.buttons.end(), Localized("Save As"));
    ASSERT_NE(saveAs, sheet.buttons.end());
    switch (c.answer) {
    case Answer::kSaveAsCancelled:
    case Answer::kSaveAsDone:
        ASSERT_TRUE(s->Press(kTagUnsavedChangesSheet, int(saveAs - sheet.buttons.begin())));
        ASSERT_NE(world.saveAsHandler, nullptr);
        EXPECT_TRUE(heard.empty()); // the save-as screen is up
        if (c.answer == Answer::kSaveAsCancelled)
            world.saveAsHandler->saveAsViewDismissed(std::string(), true);
        else
            world.saveAsHandler->saveAsViewDismissed(world.dir / "Documents/copy.docx", false);
        break;
    case Answer::kScreenGone:
        s.reset();
        break;
    }
    EXPECT_EQ(heard, std::vector<bool>{c.closed});
    if (s != nullptr)
        EXPECT_EQ(s->controller->state(), c.closed ? State::kClosed : State::kOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WordScreenQuitAnswer,
    ::testing::Values(AnswerCase{"SaveAsCancelled", Answer::kSaveAsCancelled, false},
                      AnswerCase{"SaveAsDone", Answer::kSaveAsDone, true},
                      AnswerCase{"ScreenGone", Answer::kScreenGone, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

} // namespace word_quit_prompt_test
