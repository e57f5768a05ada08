// The attachment list of a new e-mail: the placeholder row and Done, files added through the
// picker and removed, the mail handed over in order with MIME types and names, the answers
// reported to the delegate, the alert without mail; the Linux composer started through PATH
// with a hostile file name as one argument; and the signature screen.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "app/files/attachments-screen.h"
#include "app/ui/device-profile.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/table-screen.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace attachments_screen_test {

namespace fs = std::filesystem;

class FakeMailer : public IMailer {
public:
    MailAvailability Availability() const override { return availability; }
    // The callback is stored, not called, so Compose returns with the mail still open, as a real
    // composer would. A test gives the answer by calling pending. A second Compose replaces a
    // callback that was not yet answered.
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        messages.push_back(message);
        pending = std::move(done);
    }
    MailAvailability availability = MailAvailability::Available;
    std::vector<MailMessage> messages;
    std::function<void(MailResult, const std::string&)> pending;
};

// Counts instead of flags, so that an answer reported twice shows up as 2.
class RecordingDelegate : public AttachmentsListViewControllerDelegate {
public:
    void attachmentsListControllerDone(AttachmentsListViewController&) override { ++done; }
    void attachmentsListControllerCancelled(AttachmentsListViewController&) override {
        ++cancelled;
    }
    int done = 0;
    int cancelled = 0;
};

// Member order matters. Each initializer uses members declared above it: folders needs dir, files
// needs folders, stack needs device. Destruction runs the other way, so the stack, which owns the
// list, goes before the delegate and the services the list points to.
struct Rig {
    Rig() {
        // By the time this body runs the members are already built, the stack among them, which is
        // why qtReady makes the same call earlier.
        app_test::EnsureQtApp();
        fs::create_directories(folders.localFiles);
        for (const char* name : {"a.doc", "b.xlsx", "notes.txt"})
            std::ofstream(folders.localFiles + "/" + name) << name;
        // The service pointers are filled in before the list is made from them.
        services.files = &files;
        services.alerts = &alerts;
        services.mailer = &mailer;
        services.factory = &factory;
        auto owned = std::make_unique<AttachmentsListViewController>(services);
        // The stack takes ownership below; this plain pointer is good only while the list stays on
        // the stack.
        list = owned.get();
        list->setDelegate(&delegate);
        stack.Push(std::move(owned), false);
    }
    std::string File(const char* name) const { return folders.localFiles + "/" + name; }
    // A picker to name as the sender when a test calls the list's callback itself; it is never
    // shown. It is made on first use and then reused. The empty services are static, so they
    // outlive every picker made from them.
    FilePickerViewController& Picker() {
        static PickerServices none;
        if (!picker)
            picker = std::make_unique<FilePickerViewController>(none);
        return *picker;
    }

    // First: the widgets below need the application.
    bool qtReady = (app_test::EnsureQtApp(), true);
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    RecordingAlerts alerts;
    FakeMailer mailer;
    ScreenFactory factory;
    AttachmentsServices services;
    RecordingDelegate delegate;
    FixedDeviceProfile device;
    NavigationStack stack{device};
    AttachmentsListViewController* list = nullptr;
    std::unique_ptr<FilePickerViewController> picker;
};

// True only when the bar's right side holds exactly one item, titled Done and enabled. A missing
// or disabled button both give false.
bool DoneEnabled(const AttachmentsListViewController& list) {
    const auto items = list.RightBarItems();
    return items.size() == 1 && items[0].title == "Done" && items[0].enabled;
}

TEST(AttachmentsList, PlaceholderUntilAFileIsAddedAndAfterTheLastGoes) {
    Rig rig;
    AttachmentsListViewController& list = *rig.list;
    EXPECT_EQ(list.ScreenTitle(), "Attachments");
    ASSERT_EQ(list.tableView()->RowCount(), 1);
    // The placeholder is an ordinary row, so an empty list and a list with one file both have a
    // row count of 1. The text, the selectable flag and CanDelete tell them apart.
    const TableCell placeholder = list.Cell(TableIndex{0, 0});
    EXPECT_EQ(placeholder.text, "Tap the Add File button to select attachments");
    EXPECT_FALSE(placeholder.selectable);
    EXPECT_FALSE(list.CanDelete(TableIndex{0, 0}));
    EXPECT_FALSE(DoneEnabled(list));
    EXPECT_EQ(list.LeftBarItems().at(0).title, "Cancel");

    // The same file twice is attached twice.
    list.filePickerDidPickFileAtPath(rig.Picker(), rig.File("a.doc"));
    list.filePickerDidPickFileAtPath(rig.Picker(), rig.File("a.doc"));
    // Two and not three: the placeholder gives way to the first file.
    ASSERT_EQ(list.tableView()->RowCount(), 2);
    EXPECT_TRUE(DoneEnabled(list));
    const TableCell row = list.Cell(TableIndex{0, 1});
    EXPECT_EQ(row.text, "a.doc");
    EXPECT_EQ(row.accessory, TableCell::Accessory::DetailDisclosureButton);
    EXPECT_EQ(row.image, rig.files.FileTypeIconForFilename("a.doc"));
    EXPECT_TRUE(list.CanDelete(TableIndex{0, 1}));

    // The later row goes first, so the index of the remaining file stays 0 for the second
    // deletion.
    list.CommitDelete(TableIndex{0, 1});
    EXPECT_TRUE(DoneEnabled(list));
    list.CommitDelete(TableIndex{0, 0});
    EXPECT_EQ(list.tableView()->RowCount(), 1);
    EXPECT_EQ(list.Cell(TableIndex{0, 0}).text, placeholder.text);
    EXPECT_FALSE(DoneEnabled(list));
    // Done with nothing attached sends nothing.
    list.done();
    EXPECT_TRUE(rig.mailer.messages.empty());
}

// The factory's lambda keeps a plain pointer to the picker it makes, while ownership passes on
// with the return value. That lets the test act as the picker once the list has presented it.
TEST(AttachmentsList, AddFilePresentsTheFilePickerWithTheListAsDelegate) {
    Rig rig;
    FilePickerViewController* made = nullptr;
    rig.factory.Add(kFilePickerScreenKind, [&made](const ScreenArgs&) {
        auto picker = std::make_unique<FilePickerViewController>(PickerServices{});
        made = picker.get();
        return picker;
    });
    rig.list->addFile();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->filePickerDelegate(), rig.list);
    // A modal screen sits on a navigation stack of its own, above the one that holds the list.
    NavigationStack* layer = rig.stack.modalStack();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Top(), made);
    // The picker's report appends the file and takes the picker down.
    made->filePickerDelegate()->filePickerDidPickFileAtPath(*made, rig.File("b.xlsx"));
    EXPECT_EQ(rig.stack.Modal(), nullptr);
    EXPECT_EQ(rig.list->attachments(), std::vector<std::string>{rig.File("b.xlsx")});
    EXPECT_TRUE(DoneEnabled(*rig.list));
    // The factory runs again here, so made now points to the new picker, and cancel() below acts
    // on that one. Cancelling must leave the one attached file as it was.
    rig.list->addFile();
    ASSERT_NE(rig.stack.Modal(), nullptr);
    made->cancel();
    EXPECT_EQ(rig.stack.Modal(), nullptr);
    EXPECT_EQ(rig.list->attachments().size(), 1u);
}

TEST(AttachmentsList, DoneHandsEveryFileToTheComposerInOrder) {
    Rig rig;
    AttachmentsListViewController& list = *rig.list;
    // Neither sorted nor free of repeats, so a composer call that reordered the files or dropped
    // the second a.doc would fail.
    for (const char* name : {"b.xlsx", "a.doc", "notes.txt", "a.doc"})
        list.filePickerDidPickFileAtPath(rig.Picker(), rig.File(name));
    list.done();
    ASSERT_EQ(rig.mailer.messages.size(), 1u);
    std::vector<std::string> got;
    // Path, type and name are joined into one string per attachment, so a single comparison covers
    // all three and their order.
    for (const MailAttachment& a : rig.mailer.messages[0].attachments)
        got.push_back(a.path + "|" + a.mimeType + "|" + a.fileName);
    EXPECT_EQ(got, (std::vector<std::string>{rig.File("b.xlsx") + "|" +
                                                 rig.files.MimeTypeOfExtension("xlsx") + "|b.xlsx",
                                             rig.File("a.doc") + "|application/msword|a.doc",
                                             rig.File("notes.txt") + "|text/plain|notes.txt",
                                             rig.File("a.doc") + "|application/msword|a.doc"}));
    // The expected type for xlsx above comes from the same lookup the list may use, so two empty
    // strings would match. This check rules that out.
    EXPECT_FALSE(rig.files.MimeTypeOfExtension("xlsx").empty());
}

// One composer result and what must follow from it. Only Cancelled counts as cancelled; Saved and
// Failed are reported as done too, but with an alert, while Sent is done without one.
struct AnswerCase {
    MailResult result;
    int done;
    int cancelled;
    bool alert;
};

class AttachmentsAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AttachmentsAnswer, ComposerResultReachesTheDelegate) {
    const AnswerCase& c = GetParam();
    Rig rig;
    rig.list->filePickerDidPickFileAtPath(rig.Picker(), rig.File("a.doc"));
    rig.list->done();
    // Calling an empty std::function would throw, so the test stops here if no mail was handed
    // over.
    ASSERT_TRUE(rig.mailer.pending);
    // The error text is passed with every result, also with Sent, where it must not raise an
    // alert.
    rig.mailer.pending(c.result, "the composer failed");
    EXPECT_EQ(rig.delegate.done, c.done);
    EXPECT_EQ(rig.delegate.cancelled, c.cancelled);
    EXPECT_EQ(rig.alerts.Alerts().size(), c.alert ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Results, AttachmentsAnswer,
                         ::testing::Values(AnswerCase{MailResult::Cancelled, 0, 1, false},
                                           AnswerCase{MailResult::Saved, 1, 0, true},
                                           AnswerCase{MailResult::Sent, 1, 0, false},
                                           AnswerCase{MailResult::Failed, 1, 0, true}));

TEST(AttachmentsList, NoMailShowsTheAlertAndTheListStays) {
    for (MailAvailability availability :
         {MailAvailability::NoAccount, MailAvailability::NoComposer}) {
        // A new rig for each kind of missing mail, so an alert from the first pass cannot satisfy
        // the second.
        Rig rig;
        rig.mailer.availability = availability;
        rig.list->filePickerDidPickFileAtPath(rig.Picker(), rig.File("a.doc"));
        rig.list->done();
        EXPECT_TRUE(rig.mailer.messages.empty());
        ASSERT_NE(rig.alerts.Last(), nullptr);
        EXPECT_EQ(rig.alerts.Last()->title, "No Email Setup");
        // The sum is 0 only if neither answer was reported: the list stays open and keeps its
        // file.
        EXPECT_EQ(rig.delegate.done + rig.delegate.cancelled, 0);
        EXPECT_EQ(rig.list->attachments().size(), 1u);
    }
    Rig rig;
    rig.list->cancel();
    EXPECT_EQ(rig.delegate.cancelled, 1);
}

TEST(AttachmentsList, WithoutADelegateDoneAndCancelDismissTheList) {
    Rig rig;
    // Registers the real screens with the factory, so the list below is made the way the
    // application makes it. Unlike the rig's own list it is given no delegate, and so has to take
    // itself down.
    RegisterAttachmentScreens(rig.factory, rig.services);
    rig.stack.PresentModal(rig.factory.Make(kAttachmentsListScreenKind, {}), false);
    auto* list = dynamic_cast<AttachmentsListViewController*>(rig.stack.Modal());
    ASSERT_NE(list, nullptr);
    list->cancel();
    EXPECT_EQ(rig.stack.Modal(), nullptr);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a record that
// never came fails the comparison instead of throwing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// PATH for the scope: the given folder first.
class ScopedPath {
public:
    // The old folders stay behind the new one: "/t/bin" before "/usr/bin" gives "/t/bin:/usr/bin".
    // The script in the test below needs them to find mv. PATH belongs to the whole process, so
    // scopes must nest.
    explicit ScopedPath(const std::string& folder) {
        const char* old = std::getenv("PATH");
        m_old = old != nullptr ? old : "";
        setenv("PATH", (folder + ":" + m_old).c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

TEST(AttachmentsList, TheComposerOnPathGetsAHostileNameAsOneArgument) {
    Rig rig;
    const std::string bin = rig.dir / "bin";
    fs::create_directories(bin);
    const std::string record = rig.dir / "args.txt";
    // The script prints one argument per line into a .tmp file and renames it when finished. The
    // record therefore appears complete, and the wait below can go by its existence alone.
    std::ofstream(bin + "/xdg-email")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record
        << ".tmp && mv " << record << ".tmp " << record << "\n";
    // Includes the execute permission, without which the script could not be started as a program.
    fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
    // A space, a double quote and a semicolon: a shell given this name inside a command line would
    // split it, and the record would then show other lines than expected.
    const std::string hostile = rig.File("a b\";rm x.doc");
    std::ofstream(hostile) << "payload";
    std::ofstream(rig.dir / "x") << "sentinel";
    // Must come before the mailer is asked for its availability, so that the script is found ahead
    // of any xdg-email installed on the machine.
    ScopedPath path(bin);
    QtMailer mailer;
    ASSERT_EQ(mailer.Availability(), MailAvailability::Available);
    rig.services.mailer = &mailer;
    AttachmentsListViewController list(rig.services);
    list.setDelegate(&rig.delegate);
    list.filePickerDidPickFileAtPath(rig.Picker(), hostile);
    list.filePickerDidPickFileAtPath(rig.Picker(), rig.File("a.doc"));
    list.done();
    // The composer's answer comes once it has ended.
    QElapsedTimer timer;
    timer.start();
    // Waits for both the record and the delegate's answer, since the script can finish writing
    // before its end is noticed here. QTest::qWait runs the event loop, through which that news
    // arrives. After 10 seconds the loop gives up and the checks below fail.
    while ((!fs::exists(record) || rig.delegate.done == 0) && timer.elapsed() < 10000)
        QTest::qWait(20);
    // Five arguments make five lines: --utf8, then --attach and a path for each of the two files,
    // in the order they were added.
    EXPECT_EQ(ReadAll(record),
              "--utf8\n--attach\n" + hostile + "\n--attach\n" + rig.File("a.doc") + "\n");
    EXPECT_TRUE(fs::exists(rig.dir / "x"));
    EXPECT_EQ(rig.delegate.done, 1);
}

// Keeps every text it is given, so a second report would show as an extra entry.
class RecordingSignature : public SignatureViewControllerDelegate {
public:
    void signatureViewControllerSignature(SignatureViewController&,
                                          const std::string& text) override {
        signatures.push_back(text);
    }
    std::vector<std::string> signatures;
};

TEST(Signature, TextViewMadeOnceAndTheTextGoesToTheDelegateOnLeaving) {
    app_test::EnsureQtApp();
    SignatureViewController screen;
    RecordingSignature delegate;
    screen.setMSignatureDelegate(&delegate);
    EXPECT_EQ(screen.textView(), nullptr);
    // The text view does not exist until the first text is set; the second SetText must reuse it.
    screen.SetText("Regards,\nAnn");
    QTextEdit* view = screen.textView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(10, 10, 280, 165));
    screen.SetText("Best");
    EXPECT_EQ(screen.textView(), view);
    // Stands for the user's typing. What the delegate gets on leaving is the view's present text,
    // not the last one given to SetText.
    view->setPlainText("Best,\nBob");
    screen.WillDisappear();
    EXPECT_EQ(delegate.signatures, std::vector<std::string>{"Best,\nBob"});
}

} // namespace attachments_screen_test
