// Ending the program with a password-protected workbook that has unsaved edits. Such a workbook
// is closed at the end, not suspended (the journal of its edits holds the typed cells in the
// clear), so closing the window asks first with the unsaved-changes sheet: Save writes the file
// encrypted with its password and ends, Discard ends with the file as it was, Cancel keeps the
// window and the workbook. A quit that cannot ask (a signal) saves without a question. Nothing
// of the workbook is left in the scratch folders once the program has ended.
#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "app/files/text-entry-screen.h"
#include "app/sheet/gridwell-screen.h"
#include "app/shell/app-delegate.h"
#include "app/shell/lifecycle.h"
#include "app/shell/tab-bar.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/ui-utils.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"
#include "quit-prompt-checks.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <filesystem>

#include <gtest/gtest.h>

namespace gridwell_quit_prompt_test {

namespace fs = std::filesystem;
using State = GridwellDocumentViewController::State;

constexpr const char kEdit[] = "Kept through the quit";

/// Runs the event loop until `done` or a minute has passed; whether `done`.
bool PumpUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 60000);
}

std::string ReadAll(const fs::path& path) {
    return testsupport::ReadAll<std::string>(path.string());
}

/// `text` as the journal and the plain parts hold it: UTF-16LE and UTF-8.
bool HoldsText(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (const char c : text)
        wide += std::string{c, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

/// Files under `folder` holding the workbook in the clear: a package, a compound file, or the
/// typed text (a journal).
std::vector<std::string> PlainUnder(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return found;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string bytes = ReadAll(it->path());
        if (bytes.rfind("PK\x03\x04", 0) == 0 || bytes.rfind("\xD0\xCF\x11\xE0", 0) == 0 ||
            HoldsText(bytes, kEdit))
            found.push_back(it->path().string());
    }
    return found;
}

/// The cells of `path` opened with `password` as ostx lists them.
std::string Cells(const fs::path& path, const char* password) {
    const auto cells =
        testsupport::Run({OSTX_OSTX, "sheet", "cells", path, "--password", password}, 60);
    EXPECT_EQ(cells.status, 0) << cells.err;
    return cells.out;
}

/// kError: the unexpected-error alert's OK, which leaves the screen.
enum class Way { kSave, kDiscard, kCancel, kSignal, kError };

struct Case {
    const char* name;
    const char* kind; ///< xls: the corpus's password workbook; xlsx: one ostx encrypts
    Way way;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class GridwellScreenQuitPromptCorpus : public ::testing::TestWithParam<Case> {};

TEST_P(GridwellScreenQuitPromptCorpus, KeepsOrDropsTheEditsAsAnsweredAndLeavesNothingInTheClear) {
    const Case& c = GetParam();
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const fs::path scratch = dir / "scratch";
    ScratchSetRoot(scratch.c_str());
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    fs::create_directories(dir / "mine");
    const bool xls = std::string(c.kind) == "xls";
    const char* password = xls ? "password" : "secret";
    const fs::path book = dir / (std::string("mine/locked.") + c.kind);
    if (xls) {
        fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/password.xls"), book);
    } else {
        const auto encrypted =
            testsupport::Run({OSTX_OSTX, "encrypt", "--password", password,
                              testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx"), book},
                             60);
        ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    }
    fs::permissions(book, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = ReadAll(book);
    ASSERT_EQ(Cells(book, password).find(kEdit), std::string::npos);

    auto alerts = std::make_shared<RecordingAlerts>();
    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    options.alerts = alerts;
    options.registerScreens = [](const ShellServices& shell) {
        RegisterGridwellScreens(*shell.factory, shell);
    };
    {
        OstraneAppDelegate delegate(std::move(options));
        LifecycleAdapter lifecycle(delegate);
        ASSERT_TRUE(lifecycle.Start({book}));
        QPointer<QWidget> window = delegate.Window();
        window->show();
        NavigationStack* stack = delegate.RootViewController()->SelectedStack();
        QPointer<GridwellScreen> screen = dynamic_cast<GridwellScreen*>(stack->Top());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(PumpUntil(
            [&] { return dynamic_cast<TextEntryViewController*>(stack->Modal()) != nullptr; }));
        auto* prompt = dynamic_cast<TextEntryViewController*>(stack->Modal());
        QTest::keyClicks(prompt->textField(), password);
        QTest::keyClick(prompt->textField(), Qt::Key_Return);
        GridwellDocumentViewController& controller = screen->controller();
        ASSERT_TRUE(PumpUntil([&] { return !screen->loading(); }));
        ASSERT_EQ(controller.state(), State::kOpen);
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*controller.file(), "C3", kEdit), kResultOk);
        ASSERT_TRUE(controller.hasUnsavedChanges());
        ASSERT_TRUE(controller.quitLosesEdits());
        // While it is open its journal holds the typed text as it stands.
        ASSERT_FALSE(PlainUnder(scratch).empty()) << "no journal of the edit";

        if (c.way == Way::kError) {
            controller.alertAnswered(kGridwellTagError, 0);
            EXPECT_TRUE(
                PumpUntil([&] { return screen.isNull() || stack->Top() != screen.data(); }));
            lifecycle.Quit();
        } else if (c.way == Way::kSignal) {
            // What the signals' self-pipe calls: nobody can be asked.
            lifecycle.Quit();
            EXPECT_EQ(alerts->OpenCount(), 0u);
        } else {
            AlertRequest sheet;
            ASSERT_NO_FATAL_FAILURE(quit_prompt_checks::CloseAsksWithTheUnsavedSheet(
                window, lifecycle, *alerts, kGridwellTagUnsavedChangesSheet, &sheet));
            if (c.way == Way::kCancel) {
                ASSERT_TRUE(alerts->Press(sheet.cancelIndex));
                QTest::qWait(200);
                EXPECT_FALSE(lifecycle.Quitting());
                EXPECT_FALSE(lifecycle.Asking());
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(stack->Top(), screen.data());
                EXPECT_EQ(controller.state(), State::kOpen);
                EXPECT_TRUE(controller.hasUnsavedChanges());
                EXPECT_TRUE(ReadAll(book) == before) << "the file was written";
                // Closing again asks again; the program ends once the edits are given up.
                EXPECT_FALSE(window->close());
                ASSERT_EQ(alerts->OpenCount(), 1u);
                ASSERT_TRUE(alerts->Press(alerts->Last()->destructiveIndex));
            } else {
                ASSERT_TRUE(alerts->Press(c.way == Way::kSave ? sheet.defaultIndex
                                                              : sheet.destructiveIndex));
            }
            EXPECT_TRUE(PumpUntil([&] { return lifecycle.Quitting(); }));
            // The workbook closed with its screen.
            EXPECT_TRUE(screen.isNull());
        }
        EXPECT_EQ(delegate.RootViewController(), nullptr);
    }
    const std::string after = ReadAll(book);
    if (c.way == Way::kSave || c.way == Way::kSignal || c.way == Way::kError) {
        // Saved encrypted: no text in the clear, and its password opens it with the edit.
        EXPECT_TRUE(after != before) << "the file was not written";
        EXPECT_EQ(after.rfind("\xD0\xCF\x11\xE0", 0), 0u);
        EXPECT_FALSE(HoldsText(after, kEdit));
        EXPECT_NE(Cells(book, password).find(kEdit), std::string::npos);
    } else {
        EXPECT_TRUE(after == before) << "the file was written";
    }
    EXPECT_EQ(PlainUnder(scratch), std::vector<std::string>());
    ScratchSetRoot(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, GridwellScreenQuitPromptCorpus,
                         ::testing::Values(Case{"xls_Save", "xls", Way::kSave},
                                           Case{"xls_Discard", "xls", Way::kDiscard},
                                           Case{"xls_Cancel", "xls", Way::kCancel},
                                           Case{"xls_Signal", "xls", Way::kSignal},
                                           Case{"xlsx_Save", "xlsx", Way::kSave},
                                           Case{"xlsx_Signal", "xlsx", Way::kSignal},
                                           Case{"xls_Error", "xls", Way::kError}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace gridwell_quit_prompt_test
