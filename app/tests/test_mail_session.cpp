// A session of the whole application offscreen: the first start offers the getting-started
// wizard, whose Close takes it away; then a new e-mail from the local files attaches two corpus
// documents through the file picker and sends them. A stand-in mail program on PATH records
// its arguments: both paths arrive, and the files they name are byte for byte the corpus files.
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/files/attachments-screen.h"
#include "app/files/pickers.h"
#include "app/shell/app-delegate.h"
#include "app/shell/help-screens.h"
#include "app/shell/tab-bar.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace mail_session_test {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// Picks `path` through a file picker presented over the attachment list.
void PickThroughPicker(NavigationStack& listLayer, AttachmentsListViewController& list,
                       const std::string& path) {
    list.addFile();
    NavigationStack* pickerLayer = listLayer.modalStack();
    ASSERT_NE(pickerLayer, nullptr);
    auto* picker = dynamic_cast<FilePickerViewController*>(pickerLayer->Top());
    ASSERT_NE(picker, nullptr);
    picker->selectRow(FileSourcesPickerViewController::kLocalFilesRow);
    auto* page = dynamic_cast<FileBrowserScreen*>(pickerLayer->Top());
    ASSERT_NE(page, nullptr);
    auto& browser = dynamic_cast<LocalFileBrowserViewController&>(page->Controller());
    int row = -1;
    for (int i = 0; i < browser.data()->itemCount(); ++i)
        if (browser.data()->localFilePathAtIndex(i) == path)
            row = i;
    ASSERT_GE(row, 0) << path;
    browser.selectedItemAtIndexPath(0, row);
    EXPECT_EQ(listLayer.modalStack(), nullptr);
    QTest::qWait(20); // the picker's layer goes at the next turn of the loop
}

TEST(OstraneMailSessionCorpusPeer, AttachTwoCorpusDocumentsAndSend) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    const std::string docx = testsupport::CorpusPath("poi/document/sample.docx");
    const std::string doc = testsupport::CorpusPath("poi/document/53379.doc");
    fs::copy_file(docx, home.documents + "/sample.docx");
    fs::copy_file(doc, home.documents + "/53379.doc");

    // The mail program the application finds on PATH.
    const std::string bin = dir / "bin";
    fs::create_directories(bin);
    const std::string record = dir / "args.txt";
    std::ofstream(bin + "/xdg-email")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record
        << ".tmp && mv " << record << ".tmp " << record << "\n";
    fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);

    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    auto defaults = options.defaults;
    OstraneAppDelegate delegate(std::move(options));
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(delegate.DidFinishLaunching());
    delegate.DidBecomeActive();
    TabBarController* tabs = delegate.RootViewController();
    NavigationStack* stack = nullptr;
    for (int i = 0; i < tabs->Count(); ++i)
        if (tabs->TagAt(i) == kTabLocal)
            stack = tabs->StackAt(i);
    ASSERT_NE(stack, nullptr);

    // The first start's wizard, with Close, which takes it away; it is not offered again.
    auto* wizard = dynamic_cast<GettingStartedWizardViewController*>(stack->Modal());
    ASSERT_NE(wizard, nullptr);
    ASSERT_EQ(wizard->LeftBarItems().size(), 1u);
    wizard->LeftBarItems()[0].action();
    EXPECT_EQ(stack->Modal(), nullptr);
    EXPECT_EQ(defaults->GetString(kPrefShowGettingStarted), "NO");

    auto* local = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(local, nullptr);
    local->Controller().createNewEmail();
    NavigationStack* listLayer = stack->modalStack();
    ASSERT_NE(listLayer, nullptr);
    auto* list = dynamic_cast<AttachmentsListViewController*>(listLayer->Top());
    ASSERT_NE(list, nullptr);
    PickThroughPicker(*listLayer, *list, home.documents + "/sample.docx");
    PickThroughPicker(*listLayer, *list, home.documents + "/53379.doc");
    ASSERT_EQ(list->attachments().size(), 2u);

    list->done();
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(record); })) << "the mail program never ran";
    const std::vector<std::string> args = Lines(record);
    ASSERT_EQ(args, (std::vector<std::string>{"--utf8", "--attach", home.documents + "/sample.docx",
                                              "--attach", home.documents + "/53379.doc"}));
    EXPECT_EQ(testsupport::Run({"cmp", args[2], docx}, 30).status, 0);
    EXPECT_EQ(testsupport::Run({"cmp", args[4], doc}, 30).status, 0);
    // Sent: the list is gone.
    EXPECT_TRUE(PumpUntil([&] { return stack->modalStack() == nullptr; }));
    delegate.WillTerminate();
}

} // namespace mail_session_test
