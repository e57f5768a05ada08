// The PDF screen's controller with fakes: a file object whose open, pages and copy the test
// chooses (and can hold an open until it says so), a view that records what it was told, a
// one-field prompt and a navigator. What is remembered per document, the password loop, the
// alerts, closing and suspending, and the actions on the open screen are checked.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/slides/pdf/pdf-saved-pages.h"
#include "app/slides/pdf/pdf-view-controller.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/screen-factory.h"
#include "browser-fakes.h"
#include "testsupport/files.h"
#include "word-screen-driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace pdf_screen_test {

namespace fs = std::filesystem;

/// A document of pages with their crop boxes and own rotations.
class FakeFile : public IPDFScreenFile {
public:
    // The parameters share the members' names, so inside each initializer the name means the
    // parameter and is moved from. `pages` and `rotations` are parallel lists: the index used for
    // one must be valid in the other, or `at()` below throws.
    FakeFile(std::string path, std::vector<SizeF> pages, std::vector<int> rotations)
        : path(std::move(path)), pages(std::move(pages)), rotations(std::move(rotations)) {}

    // Returns a copy taken under the lock, because saveFileAs() replaces `path` while other
    // threads may be asking for it.
    std::string filePath() const override {
        std::lock_guard<std::mutex> hold(mutex);
        return path;
    }
    // Runs off the test's thread: openDocument() returns while `holdOpen` is still set. The wait
    // comes before the lock on purpose. If the mutex were held while waiting, isOpen(), close()
    // and filePath() would block until the test released the open.
    int openWithPassword(const std::optional<std::string>& password) override {
        while (holdOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(mutex);
        // Counted after the hold, so a value above zero tells a waiting test that the open has got
        // past it, not merely that it was requested.
        ++openCalls;
        passwords.push_back(password);
        // An empty optional compares unequal to any string, so a first try without a password and
        // a try with a wrong one both give -2. This check comes before `openResult`, so a locked
        // document asks for its password whatever result the test has chosen.
        if (!password_.empty() && password != password_) {
            return -2;
        }
        // Any result other than 0 leaves the document closed, so numberOfPages() stays 0 after a
        // failed open.
        if (openResult == 0)
            open = true;
        return openResult;
    }
    // Harmless on a document that is not open, but still counted, so `closeCalls` counts requests
    // and not changes of state.
    void close() override {
        std::lock_guard<std::mutex> hold(mutex);
        ++closeCalls;
        open = false;
    }
    bool isOpen() const override {
        std::lock_guard<std::mutex> hold(mutex);
        return open;
    }
    // Reports no pages until an open has succeeded, so a controller that asks too early sees an
    // empty document.
    int numberOfPages() override { return open ? int(pages.size()) : 0; }
    SizeF cropBoxSize(int index) override { return pages.at(size_t(index)); }
    int ownRotation(int index) override { return rotations.at(size_t(index)); }
    // The destination is noted before the result is decided, so `saveAsCalls` counts failed
    // attempts as well as successful ones.
    ResultCode saveFileAs(const std::string& destination) override {
        saveAsCalls.push_back(destination);
        if (saveAsResult != 0)
            return saveAsResult;
        std::error_code ec;
        // Needs the old `path` as its source, so it has to run before `path` is changed below. The
        // error_code overload reports through `ec` instead of throwing.
        fs::copy_file(path, destination, fs::copy_options::overwrite_existing, ec);
        std::lock_guard<std::mutex> hold(mutex);
        path = destination;
        return 0;
    }

    mutable std::mutex mutex;
    std::string path;
    std::vector<SizeF> pages;
    std::vector<int> rotations;
    std::string password_; // empty: not encrypted
    int openResult = 0;
    ResultCode saveAsResult = 0;
    // Atomic because the test changes it while the opening thread spins on it without the mutex.
    // Set it after the file is made and before openDocument(), or the open may already have run
    // past the check.
    std::atomic<bool> holdOpen{false};
    bool open = false;
    std::atomic<int> openCalls{0};
    int closeCalls = 0;
    std::vector<std::optional<std::string>> passwords;
    std::vector<std::string> saveAsCalls;
};

/// Records what the controller tells the views.
class FakeView : public IPDFScreenView {
public:
    // One call of showPage(), with size and label held by value so that a test can check them long
    // after the call returned.
    struct Shown {
        int page;
        int rotation;
        SizeF size;
        std::string label;
        PDFPageTransition transition;
    };
    void showDocumentViews(int n) override { documentViews = n; }
    void showPage(int page, int rotation, SizeF size, const std::string& label,
                  PDFPageTransition transition) override {
        shown.push_back({page, rotation, size, label, transition});
    }
    void setPageButtonsEnabled(bool p, bool n) override {
        prevEnabled = p;
        nextEnabled = n;
    }
    // The zoom answers come from plain fields that the test sets. The zoom commands below are
    // noted in `calls` and do not change these fields, so a test that wants a zoomed view must set
    // `zoom` itself.
    int zoomState() const override { return zoom; }
    bool canZoomMore() const override { return zoomMore; }
    void bestFit() override { calls.push_back("bestFit"); }
    void fitToWidth() override { calls.push_back("fitToWidth"); }
    void actualSize() override { calls.push_back("actualSize"); }
    void zoomAroundPoint(controls::PointF) override { calls.push_back("zoomAround"); }
    void scrollToPageTop() override { calls.push_back("top"); }
    void scrollToPageBottom() override { calls.push_back("bottom"); }
    bool floatingControlsShowing() const override { return controls; }
    void showFloatingControls(bool) override { controls = true; }
    void hideFloatingControls(bool) override { controls = false; }
    // Set at once by setFullPageMode(), with the animation argument ignored, so the controller
    // reads back its own change without waiting for anything.
    bool fullPageMode() const override { return fullPage; }
    void setFullPageMode(bool f, bool) override { fullPage = f; }
    void setToolbarItems(bool f, bool) override { toolbarFullPage = f; }
    void setToolbarHidden(bool h, bool) override { toolbarIsHidden = h; }
    bool toolbarHidden() const override { return toolbarIsHidden; }
    void setNavigationBarHidden(bool h, bool) override { navigationHidden = h; }
    void setExitFullScreenButtonHidden(bool h, bool) override { exitHidden = h; }
    void setNextPreviousControlShown(bool s, bool) override { nextPreviousShown = s; }
    void closeToolbarPopup(bool) override {}
    void refreshToolbarStates() override {}
    void reloadThumbnails() override { ++thumbnailReloads; }
    void scrollThumbnailToVisible(int index, bool) override { thumbnailScrolled = index; }
    void animateRotation(int step, SizeF) override { rotationSteps.push_back(step); }
    void setTitle(const std::string&) override {}
    // A fixed, recognisable rectangle: the tablet case of GoToPageDialog expects exactly these
    // numbers in the popover request.
    RectF goToPageAnchor() const override { return {10, 20, 30, 40}; }

    // -1 means showDocumentViews() was never called, which differs from being called for zero
    // pages. The suspend check relies on this to show that a late open result put nothing on the
    // screen.
    int documentViews = -1;
    std::vector<Shown> shown;
    bool prevEnabled = false, nextEnabled = false;
    int zoom = 0;
    bool zoomMore = true;
    std::vector<std::string> calls;
    bool controls = false;
    // Starts in full page mode, with the exit button hidden below, as a normal screen would be
    // before any command.
    bool fullPage = true;
    bool toolbarFullPage = false;
    bool toolbarIsHidden = false;
    bool navigationHidden = false;
    bool exitHidden = true;
    bool nextPreviousShown = false;
    int thumbnailReloads = 0;
    int thumbnailScrolled = -1;
    std::vector<int> rotationSteps;
};

// Keeps the callbacks so that the test answers in the user's place. Calling `accept` or `cancel`
// does not hide the prompt. `showing` becomes false only through Close(), so a test can tell
// whether the controller kept the dialog up after a bad entry.
class FakePrompt : public IPDFFieldPrompt {
public:
    void Show(const PDFFieldRequest& r, Accept a, Cancel c) override {
        requests.push_back(r);
        accept = std::move(a);
        cancel = std::move(c);
        showing = true;
    }
    void Close(bool) override {
        showing = false;
        ++closes;
    }
    bool Showing() const override { return showing; }
    std::vector<PDFFieldRequest> requests;
    Accept accept;
    Cancel cancel;
    bool showing = false;
    int closes = 0;
};

// Counts pops and removes nothing. The screen therefore lives on after being popped, and the test
// decides when to destroy it, which lets it check what happens between the two.
class PopCountingNavigator : public browser_fakes::FakeNavigator {
public:
    bool Pop(bool) override {
        ++pops;
        return true;
    }
    int pops = 0;
};

// Takes the message and keeps the completion callback unanswered, so a test can let the screen
// close before the composer reports its result.
class FakeMailer : public IMailer {
public:
    MailAvailability Availability() const override { return availability; }
    void Compose(const MailMessage& m,
                 std::function<void(MailResult, const std::string&)> done) override {
        messages.push_back(m);
        finish = std::move(done);
    }
    MailAvailability availability = MailAvailability::Available;
    std::vector<MailMessage> messages;
    /// The composer's answer, given when the test chooses.
    std::function<void(MailResult, const std::string&)> finish;
};

// Accepts every document and records its path and type, so nothing leaves the test.
class FakeHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string& path, const std::string& mime) override {
        handed.push_back({path, mime});
        return true;
    }
    std::vector<std::pair<std::string, std::string>> handed;
};

class PdfScreen : public ::testing::Test {
protected:
    // `files` is built from `dir`, which works because `dir` is declared first and members are
    // initialised in declaration order. The services point into the fixture, so each controller
    // must be gone before the fixture is; the tests hold them in locals.
    PdfScreen() : files(AppFolders::FromLocalFiles(dir / "Documents")) {
        fs::create_directories(dir.path() / "Documents");
        services.files = &files;
        services.defaults = &defaults;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.center = &center;
        services.fieldPrompt = &prompt;
        services.mailer = &mailer;
        services.handOver = &handOver;
        services.device = &device;
        // Posted tasks wait in `queue` and run when a test pumps it, on the test's own thread.
        // This is what lets a test close a screen between the end of an open and the delivery of
        // its result.
        services.postToMain = [this](std::function<void()> task) { queue.Post(std::move(task)); };
        // Reads `pages`, `rotations`, `password` and `openResult` at the moment a file is made.
        // Change them before Open(); a later change does not reach a file that exists already.
        services.makeFile = [this](const std::string& path) -> std::shared_ptr<IPDFScreenFile> {
            auto file = std::make_shared<FakeFile>(path, pages, rotations);
            file->password_ = password;
            file->openResult = openResult;
            lastFile = file;
            return file;
        };
        // Remembers who is to be told the answer and returns an inert screen. The test then plays
        // the save-as screen by calling saveAsViewDismissed() itself.
        services.makeSaveAs = [this](SaveAsFileInfoProvider*, SaveAsEventHandler* handler,
                                     const std::string& path) -> std::unique_ptr<Screen> {
            saveAsHandler = handler;
            return std::make_unique<browser_fakes::FakeScreen>("save-as", ScreenArgs{path, 0});
        };
    }

    // Puts a real four-byte file on disk so that the deletion checks have something to look for.
    // FakeFile never reads these bytes. A document made here is remembered as "../" plus its name,
    // not by its full path.
    std::string Doc(const std::string& name) {
        const std::string path = files.LocalFilesPath() + "/" + name;
        testsupport::WriteAll(path, std::vector<uint8_t>{'%', 'P', 'D', 'F'});
        return path;
    }

    // Everything one open screen needs. `controller` is declared after the host, navigator and
    // view, so it is destroyed before them and never outlives what it points to.
    struct Screen1 {
        browser_fakes::FakeScreen host{"pdf", {}};
        PopCountingNavigator navigator;
        FakeView view;
        std::unique_ptr<PDFViewController> controller;
        std::shared_ptr<FakeFile> file;
    };

    /// Makes a screen for `path` and runs its open until it has an answer.
    std::unique_ptr<Screen1> Open(const std::string& path, uint32_t flags = 0, bool settle = true) {
        auto s = std::make_unique<Screen1>();
        // The navigator and the view are both in place before openDocument(), since an answer may
        // pop the screen or draw the first page.
        s->host.SetNavigator(&s->navigator);
        s->controller = PDFViewController::initWithFilePath(path, flags, services, s->host);
        EXPECT_TRUE(s->controller);
        // Taken right away, because the next screen that is made replaces `lastFile`.
        s->file = lastFile;
        s->controller->setView(&s->view);
        s->controller->openDocument();
        if (settle)
            Settle(*s);
        return s;
    }
    // Pumps the main queue until the controller leaves kOpening. Any other state ends the wait, so
    // a password prompt or an error counts as an answer just as an open document does. Returns
    // false after 20 seconds, so a lost result fails the test and does not hang it.
    bool Settle(Screen1& s) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s.controller->state() == PDFViewController::State::kOpening) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            queue.RunNext(5);
        }
        return true;
    }
    // The user's way out: exit() runs the closing work, such as storing the entry, and only then
    // is the screen destroyed. Tests that call `s.reset()` alone skip that work deliberately.
    void Close(std::unique_ptr<Screen1>& s) {
        s->controller->exit();
        s.reset();
    }

    testsupport::ScopedDir dir;
    FileUtils files;
    MemoryUserDefaults defaults;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    NotificationCenter center;
    FakePrompt prompt;
    FakeMailer mailer;
    FakeHandOver handOver;
    FixedDeviceProfile device;
    word_screen_driver::PostQueue queue;
    PDFScreenServices services;
    /// Page 3 is landscape; page 4 has its own /Rotate 90 and so opens upright.
    std::vector<SizeF> pages = {{612, 792}, {612, 792}, {792, 612}, {792, 612}, {612, 792}};
    // Must have one angle for each entry of `pages`. The 90 at index 3 turns its 792 x 612 crop
    // box into a page shown as 612 x 792.
    std::vector<int> rotations = {0, 0, 0, 90, 0};
    std::string password;
    int openResult = 0;
    std::shared_ptr<FakeFile> lastFile;
    SaveAsEventHandler* saveAsHandler = nullptr;
};

TEST_F(PdfScreen, FirstOpenStartsAtPageZeroWithOwnRotationsAndWritesNothing) {
    auto s = Open(Doc("a.pdf"));
    ASSERT_EQ(s->controller->state(), PDFViewController::State::kOpen);
    EXPECT_EQ(s->controller->currentPage(), 0);
    EXPECT_EQ(s->controller->numberOfPages(), 5);
    EXPECT_EQ(s->controller->pageRotations(), (std::vector<int>{0, 0, 0, 90, 0}));
    // Page sizes are given after rotation: the crop box at index 3 is 792 x 612 and its own angle
    // of 90 swaps the sides.
    EXPECT_EQ(s->controller->sizeOfPage(3), (SizeF{612, 792}));
    // Opening a document with no entry must not create one; the entry appears on closing, as the
    // last check shows.
    EXPECT_FALSE(defaults.Has(kPDFSavedPageNumbersKey));
    EXPECT_EQ(s->view.documentViews, 5);
    ASSERT_FALSE(s->view.shown.empty());
    EXPECT_EQ(s->view.shown.back().label, " 1 of 5 ");
    EXPECT_TRUE(s->view.nextPreviousShown);
    Close(s);
    EXPECT_EQ(PDFSavedPaths(defaults), (std::vector<std::string>{"../a.pdf"}));
}

TEST_F(PdfScreen, TenEntriesMostRecentFirst) {
    for (int i = 0; i < 11; ++i) {
        auto s = Open(Doc("d" + std::to_string(i) + ".pdf"));
        // Gives each document a page that can be recognised later: d3 is left at 3 % 5 = 3, which
        // the reopening below expects.
        s->controller->setCurrentPage(i % 5);
        Close(s);
    }
    std::vector<std::string> want;
    for (int i = 10; i >= 1; --i)
        want.push_back("../d" + std::to_string(i) + ".pdf");
    // The eleventh dropped the least recently used (d0).
    EXPECT_EQ(PDFSavedPaths(defaults), want);

    // Reopening d3 moves its entry to the front at once, without a duplicate, and shows its page.
    auto s = Open(files.LocalFilesPath() + "/d3.pdf");
    EXPECT_EQ(s->controller->currentPage(), 3);
    const auto paths = PDFSavedPaths(defaults);
    // Checked while d3 is still open, so the move to the front belongs to opening and not to
    // closing. The count stays at ten because the old entry is moved, not added again.
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths[0], "../d3.pdf");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "../d3.pdf"), 1);
    Close(s);
    EXPECT_EQ(PDFSavedPaths(defaults).size(), 10u);
}

TEST_F(PdfScreen, StoredPageAndRotationsAreResolved) {
    const std::string doc = Doc("r.pdf");
    // Indexes are clamped to 0..4, so 99 gives 4 and -7 gives 0. Two angles for five pages are
    // dropped as a whole in favour of the document's own, while the stored page 1 is still used.
    // In the last row 450 becomes 90, -90 becomes 270, 360 and 720 become 0, and 45, which is no
    // quarter turn, also ends as 0.
    struct {
        const char* name;
        int64_t page;
        std::vector<int> rotations;
        int wantPage;
        std::vector<int> wantRotations;
    } const rows[] = {
        {"as stored", 2, {90, 180, 270, 0, 0}, 2, {90, 180, 270, 0, 0}},
        {"past the end shows the last", 99, {0, 0, 90, 0, 0}, 4, {0, 0, 90, 0, 0}},
        {"negative shows the first", -7, {0, 0, 90, 0, 0}, 0, {0, 0, 90, 0, 0}},
        {"another page count: own angles", 1, {90, 90}, 1, {0, 0, 0, 90, 0}},
        {"angles outside whole turns reduced or replaced",
         3,
         {450, -90, 45, 360, 720},
         3,
         {90, 270, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Written afresh for each row, so no row depends on what the screen before it left behind.
        StorePDFSavedEntry(defaults, "../r.pdf", r.page, r.rotations, 0);
        auto s = Open(doc);
        EXPECT_EQ(s->controller->currentPage(), r.wantPage);
        EXPECT_EQ(s->controller->pageRotations(), r.wantRotations);
        ASSERT_FALSE(s->view.shown.empty());
        EXPECT_EQ(s->view.shown.back().page, r.wantPage);
        // Destroyed without exit(), so the closing steps do not run between rows.
        s.reset();
    }
}

TEST_F(PdfScreen, StoredSentFlagComesBackOnlyOnAResume) {
    const std::string doc = Doc("sent.pdf");
    // The last argument is the entry's stored flags. With 8 there, sentDocument() is true when the
    // document is resumed and false when it is opened plainly.
    StorePDFSavedEntry(defaults, "../sent.pdf", 1, {0, 0, 90, 0, 0}, 8);
    // Opened afresh (say a file at a path a handed-over copy once used): not a sent document,
    // and closing keeps the file.
    auto s = Open(doc, 0);
    EXPECT_FALSE(s->controller->sentDocument());
    Close(s);
    EXPECT_TRUE(fs::exists(doc));

    // Restored at launch: the stored flags replace the 4, and closing deletes the sent file.
    StorePDFSavedEntry(defaults, "../sent.pdf", 1, {0, 0, 90, 0, 0}, 8);
    s = Open(doc, kDocumentOpenResume);
    EXPECT_TRUE(s->controller->sentDocument());
    // Suspending keeps the file.
    s->controller->suspendFile();
    EXPECT_TRUE(fs::exists(doc));
    // Dropped after suspending and without exit(), as when the application ends. The file must
    // survive this, and the entry must still mark it as sent for the next resume.
    s.reset();
    s = Open(doc, kDocumentOpenResume);
    Close(s);
    EXPECT_FALSE(fs::exists(doc));
}

TEST_F(PdfScreen, CloseDuringASlowOpenStoresNothingAndReleasesTheDocument) {
    const std::string doc = Doc("slow.pdf");
    StorePDFSavedEntry(defaults, "../slow.pdf", 3, {90, 90, 90, 90, 90}, 0);
    // The whole stored value is compared, so a change in the order of entries or in the angles
    // would be noticed, not just a changed page.
    const PropertyValue before = defaults.Get(kPDFSavedPageNumbersKey);
    // Built by hand because Open() leaves no gap between making the file and starting the open,
    // and `holdOpen` has to be set in that gap.
    auto s = std::make_unique<Screen1>();
    s->host.SetNavigator(&s->navigator);
    s->controller = PDFViewController::initWithFilePath(doc, 0, services, s->host);
    // This reference keeps the file alive after the screen is destroyed, so its closing can still
    // be observed.
    auto file = lastFile;
    file->holdOpen = true;
    s->controller->setView(&s->view);
    s->controller->openDocument();
    s->controller->exit(); // the back button while the open runs
    // The pop happens while the open is still held, so leaving the screen does not wait for the
    // document.
    EXPECT_EQ(s->navigator.pops, 1);
    EXPECT_EQ(defaults.Get(kPDFSavedPageNumbersKey), before);
    s.reset(); // the screen goes before the result comes
    file->holdOpen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // All three conditions are needed. `openCalls` is 0 until the open has passed the hold,
    // isOpen() is true until the late result has been dealt with, and a non-empty queue means
    // posted work is still to run. Stopping on one of them alone could end the wait too early.
    while (file->isOpen() || file->openCalls == 0 || queue.Size() > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        queue.RunNext(5);
    }
    // The late result let go of what it opened; the remembered page is untouched.
    EXPECT_FALSE(file->isOpen());
    // At least one, since closing more than once is allowed.
    EXPECT_GE(file->closeCalls, 1);
    EXPECT_EQ(defaults.Get(kPDFSavedPageNumbersKey), before);

    // Suspended (the application quitting) during the open: the same.
    auto t = std::make_unique<Screen1>();
    t->host.SetNavigator(&t->navigator);
    t->controller = PDFViewController::initWithFilePath(doc, 0, services, t->host);
    file = lastFile;
    file->holdOpen = true;
    t->controller->setView(&t->view);
    t->controller->openDocument();
    t->controller->suspendFile();
    file->holdOpen = false;
    while (file->openCalls == 0 || queue.Size() > 0 || file->isOpen()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        queue.RunNext(5);
    }
    // Unlike the first case, this screen still exists when the result comes, so an untouched view
    // shows that the controller itself dropped the result.
    EXPECT_EQ(t->view.documentViews, -1);
    EXPECT_EQ(defaults.Get(kPDFSavedPageNumbersKey), before);
}

TEST_F(PdfScreen, PasswordLoop) {
    // Must be set before Open(), as the factory copies it into the file. Both documents in this
    // test are therefore locked.
    password = "secret";
    const std::string doc = Doc("locked.pdf");
    auto s = Open(doc);
    // No password yet: the dialog, secure.
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(prompt.requests[0].tag, kPDFTagPasswordDialog);
    EXPECT_EQ(prompt.requests[0].title, "Enter Password");
    EXPECT_EQ(prompt.requests[0].prompt, "Enter Password To Open File");
    EXPECT_TRUE(prompt.requests[0].secure);
    // A wrong one: "Invalid Password"; its OK brings the dialog back.
    prompt.accept("wrong");
    // The dialog goes away as soon as a password is entered, before the new try has a result; a
    // wrong one brings it back by way of the alert.
    EXPECT_FALSE(prompt.showing);
    ASSERT_TRUE(Settle(*s));
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->tag, kPDFTagInvalidPassword);
    EXPECT_EQ(alerts.Last()->message,
              "The password entered is invalid. Please make sure you are entering it correctly.");
    ASSERT_TRUE(alerts.PressTagged(kPDFTagInvalidPassword, 0));
    EXPECT_EQ(prompt.requests.size(), 2u);
    prompt.accept("secret");
    ASSERT_TRUE(Settle(*s));
    EXPECT_EQ(s->controller->state(), PDFViewController::State::kOpen);
    // The tries arrive in order: none, "wrong", "secret". The last must be the one that opened the
    // document.
    EXPECT_EQ(s->file->passwords.back(), std::optional<std::string>("secret"));

    // Cancelling the dialog pops the screen and stores nothing.
    defaults.Remove(kPDFSavedPageNumbersKey);
    auto t = Open(Doc("locked2.pdf"));
    prompt.cancel();
    EXPECT_EQ(t->navigator.pops, 1);
    // Cancelling has popped the screen already. The exit that follows must not store an entry for
    // a document that never opened.
    t->controller->exit();
    EXPECT_FALSE(defaults.Has(kPDFSavedPageNumbersKey));
}

TEST_F(PdfScreen, OpenFailuresShowTheErrorAndPop) {
    // -2 is not among the rows because it leads to the password dialog and not to this alert. The
    // message follows from the result code: the first row says the file is gone although Doc() has
    // just written it.
    struct {
        int result;
        const char* message;
    } const rows[] = {
        {-1, "The file is no longer there."},
        {-3, "This file is damaged or is not a PDF document, and cannot be opened."},
        {-7, "This PDF document cannot be opened."},
    };
    for (const auto& r : rows) {
        openResult = r.result;
        alerts.Clear();
        auto s = Open(Doc("bad.pdf"));
        ASSERT_NE(alerts.Last(), nullptr);
        EXPECT_EQ(alerts.Last()->tag, kPDFTagUnexpectedError);
        EXPECT_EQ(alerts.Last()->title, "Error");
        EXPECT_EQ(alerts.Last()->message, r.message);
        // The screen waits behind the alert and is popped by the alert's button, so the user gets
        // to read the message.
        EXPECT_EQ(s->navigator.pops, 0);
        ASSERT_TRUE(alerts.PressTagged(kPDFTagUnexpectedError, 0));
        EXPECT_EQ(s->navigator.pops, 1);
    }
}

TEST_F(PdfScreen, PageTurnsButtonsAndTransitions) {
    auto s = Open(Doc("turn.pdf"));
    FakeView& v = s->view;
    PDFViewController& c = *s->controller;
    // First page: previous off, next on, "Go to first page" disabled.
    EXPECT_FALSE(v.prevEnabled);
    EXPECT_TRUE(v.nextEnabled);
    // stateForItem() answers 2 for a disabled item and 0 for an enabled one.
    EXPECT_EQ(c.stateForItem(pdftoolbar::kFirstPage), 2);
    EXPECT_EQ(c.stateForItem(pdftoolbar::kLastPage), 0);
    c.gotoPrevPage(); // nothing on the first page
    EXPECT_EQ(c.currentPage(), 0);

    // Best fit: a same-sized page curls; a differently sized one (page 3 is landscape) fades.
    c.gotoNextPage();
    // Index 0 to 1 keeps 612 x 792 and curls. The next turn, to index 2, changes the shown size to
    // 792 x 612 and fades.
    EXPECT_EQ(v.shown.back().transition, PDFPageTransition::kCurlUp);
    c.gotoNextPage();
    EXPECT_EQ(v.shown.back().transition, PDFPageTransition::kFade);
    EXPECT_EQ(v.shown.back().size, (SizeF{792, 612}));
    // At best fit the whole page is visible, so turning must not ask for a scroll to top or
    // bottom.
    EXPECT_TRUE(v.calls.empty());
    // 0 means previous and 1 means next. This goes from index 2 back to 1, and the sizes differ in
    // this direction too, hence the fade.
    c.nextPreviousPress(0);
    EXPECT_EQ(v.shown.back().transition, PDFPageTransition::kFade);
    EXPECT_EQ(c.currentPage(), 1);

    // Zoomed in (state 2): no animation, landing at the top of the next page or the bottom
    // of the previous.
    v.zoom = 2;
    c.nextPreviousPress(1);
    EXPECT_EQ(v.shown.back().transition, PDFPageTransition::kNone);
    EXPECT_EQ(v.calls.back(), "top");
    c.gotoPrevPage();
    EXPECT_EQ(v.calls.back(), "bottom");

    // The last page.
    c.goToChoiceSelected(pdftoolbar::kLastPage);
    EXPECT_EQ(c.currentPage(), 4);
    EXPECT_FALSE(v.nextEnabled);
    EXPECT_TRUE(v.prevEnabled);
    EXPECT_EQ(c.stateForItem(pdftoolbar::kLastPage), 2);
    c.gotoNextPage();
    EXPECT_EQ(c.currentPage(), 4);

    // A pull past the edge turns once the drag has ended.
    c.pdfViewDidEndScrollingWithPrevPageVisible();
    EXPECT_EQ(c.currentPage(), 4);
    // The scheduler is driven by hand: the page is still 4 after the drag ends and becomes 3 once
    // the delay has passed.
    scheduler.Advance(kPDFPullTurnDelayMs);
    EXPECT_EQ(c.currentPage(), 3);
}

TEST_F(PdfScreen, OnePageDocumentHasBothButtonsOff) {
    // Replaced before Open(), and together, so that the two lists keep the same length.
    pages = {{612, 792}};
    rotations = {0};
    auto s = Open(Doc("one.pdf"));
    EXPECT_FALSE(s->view.prevEnabled);
    EXPECT_FALSE(s->view.nextEnabled);
    EXPECT_EQ(s->controller->stateForItem(pdftoolbar::kFirstPage), 2);
    EXPECT_EQ(s->controller->stateForItem(pdftoolbar::kLastPage), 2);
}

TEST_F(PdfScreen, GoToPageDialog) {
    auto s = Open(Doc("go.pdf"));
    PDFViewController& c = *s->controller;
    c.gotoPage();
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(prompt.requests[0].tag, kPDFTagGoToPage);
    EXPECT_EQ(prompt.requests[0].prompt, "Enter a page number between 1 and 5");
    EXPECT_TRUE(prompt.requests[0].numberPad);
    EXPECT_FALSE(prompt.requests[0].popover); // a phone: modal
    // 0 and 6 lie just outside the range, "" and "x" are not numbers, and the long one does not
    // fit a 32-bit int, so it must be refused and not wrap round to some valid page. After each
    // the dialog stays up for another try.
    for (const char* bad : {"0", "6", "", "x", "-1", "99999999999999"}) {
        alerts.Clear();
        prompt.accept(bad);
        ASSERT_NE(alerts.Last(), nullptr) << bad;
        EXPECT_EQ(alerts.Last()->title, "Invalid Page Number");
        EXPECT_EQ(alerts.Last()->message, "You must enter a page number between 1 and 5");
        EXPECT_TRUE(prompt.showing) << bad;
    }
    // The user counts from 1 and the controller from 0, so "5" is index 4.
    prompt.accept("5");
    EXPECT_FALSE(prompt.showing);
    EXPECT_EQ(c.currentPage(), 4);

    // On a tablet, a 320 x 300 popover at the view's anchor; in thumbnail mode it scrolls.
    device.SetIdiom(InterfaceIdiom::Tablet);
    s->view.fullPage = false;
    c.goToChoiceSelected(pdftoolbar::kGoToPage);
    EXPECT_TRUE(prompt.requests.back().popover);
    EXPECT_EQ(prompt.requests.back().popoverSize, (SizeF{320, 300}));
    EXPECT_EQ(prompt.requests.back().anchor, (RectF{10, 20, 30, 40}));
    // In thumbnail mode "2" scrolls to index 1 and leaves the current page at 4; choosing a
    // thumbnail is what changes the page.
    prompt.accept("2");
    EXPECT_EQ(s->view.thumbnailScrolled, 1);
    EXPECT_EQ(c.currentPage(), 4);
}

TEST_F(PdfScreen, RotationStepsAndTapsAndModes) {
    auto s = Open(Doc("rot.pdf"));
    PDFViewController& c = *s->controller;
    c.rotateChoiceSelected(pdftoolbar::kRotateLeft);
    // Angles stay within 0..270: a left turn from 0 gives 270, not -90, while the animation step
    // is still the signed -90.
    EXPECT_EQ(c.pageRotations()[0], 270);
    EXPECT_EQ(s->view.shown.back().rotation, 270);
    EXPECT_EQ(s->view.shown.back().size, (SizeF{792, 612}));
    EXPECT_EQ(s->view.rotationSteps.back(), -90);
    for (int i = 0; i < 4; ++i)
        c.rotateChoiceSelected(pdftoolbar::kRotateRight);
    // Four right turns go 270, 0, 90, 180, 270 and end where they began; the fifth, below, reaches
    // 0.
    EXPECT_EQ(c.pageRotations()[0], 270);
    c.rotateChoiceSelected(pdftoolbar::kRotateRight);
    EXPECT_EQ(c.pageRotations()[0], 0);
    // One reload for each turn: one left, four right and one more right.
    EXPECT_EQ(s->view.thumbnailReloads, 6);
    // Rotations are remembered.
    c.rotateChoiceSelected(pdftoolbar::kRotateRight);
    Close(s);
    s = Open(files.LocalFilesPath() + "/rot.pdf");
    EXPECT_EQ(s->controller->pageRotations()[0], 90);

    // Taps: single toggles the controls; double zooms, or at the maximum goes back to best fit.
    PDFViewController& d = *s->controller;
    // Compared with the state before the tap, because opening the document may already have shown
    // or hidden the controls.
    const bool before = s->view.controls;
    d.pageGotSingleTap();
    EXPECT_NE(s->view.controls, before);
    d.pageGotDoubleTap({10, 10});
    EXPECT_EQ(s->view.calls.back(), "zoomAround");
    // Sets up a view at its largest zoom. The double tap goes by canZoomMore(), since the fake's
    // zoom commands change nothing.
    s->view.zoom = 2;
    s->view.zoomMore = false;
    d.pageGotDoubleTap({10, 10});
    EXPECT_EQ(s->view.calls.back(), "bestFit");

    // Full screen and back.
    d.zoomChoiceSelected(pdftoolbar::kFullScreen);
    EXPECT_TRUE(s->view.toolbarIsHidden);
    EXPECT_TRUE(s->view.navigationHidden);
    EXPECT_FALSE(s->view.exitHidden);
    d.exitFullscreenMode();
    EXPECT_FALSE(s->view.toolbarIsHidden);
    EXPECT_FALSE(s->view.navigationHidden);
    EXPECT_TRUE(s->view.exitHidden);

    // Thumbnails and back by a tap, without a curl.
    d.thumbnailViewSelected(pdftoolbar::kThumbnails);
    EXPECT_FALSE(s->view.fullPage);
    EXPECT_FALSE(s->view.toolbarFullPage);
    EXPECT_FALSE(s->view.nextPreviousShown);
    d.thumbnailItemTapped(3);
    EXPECT_TRUE(s->view.fullPage);
    // Thumbnail indexes count from 0 like pages, so tapping 3 opens the fourth page.
    EXPECT_EQ(d.currentPage(), 3);
    EXPECT_EQ(s->view.shown.back().transition, PDFPageTransition::kNone);
    EXPECT_TRUE(s->view.nextPreviousShown);
}

TEST_F(PdfScreen, ToolbarItems) {
    const auto full = pdftoolbar::FullPageItems();
    ASSERT_EQ(full.size(), 5u);
    EXPECT_EQ(full[0].tag, 0);
    std::vector<int> fileItems;
    for (const auto& item : full[0].items)
        fileItems.push_back(item.tag);
    EXPECT_EQ(fileItems, (std::vector<int>{7, 8, 6}));
    EXPECT_EQ(full[2].items.size(), 4u);
    EXPECT_EQ(full[4].tag, 4);
    EXPECT_EQ(full[4].image, "navbar_thumb.png");
    const auto thumbsItems = pdftoolbar::ThumbnailItems();
    ASSERT_EQ(thumbsItems.size(), 4u);
    EXPECT_EQ(thumbsItems[1].title, "Go to page number...");
    EXPECT_EQ(thumbsItems[3].tag, 5);
    // 4 is the tag of the thumbnail button, which acts directly and has no group of items behind
    // it.
    EXPECT_FALSE(pdftoolbar::GroupForId(4).has_value());
    // An unknown tag gives an item with an empty title, so a caller can look one up without
    // checking the tag first.
    EXPECT_TRUE(pdftoolbar::ItemForId(99).title.empty());
}

TEST_F(PdfScreen, SaveAs) {
    const std::string doc = Doc("orig.pdf");
    const std::string target = files.LocalFilesPath() + "/copy.pdf";
    // The target exists beforehand with known bytes, so a failed copy that had truncated or
    // replaced it would show.
    testsupport::WriteAll(target, std::vector<uint8_t>{'o', 'l', 'd'});

    // A failed copy: reported, the screen stays, flags and title kept, the target untouched.
    auto s = Open(doc, kDocumentOpenHandedOver);
    PDFViewController& c = *s->controller;
    EXPECT_EQ(c.GetExtensionString(), "pdf");
    EXPECT_FALSE(c.getNewDocument());
    c.fileChoiceSelected(pdftoolbar::kSaveAs);
    ASSERT_NE(s->navigator.modal, nullptr);
    ASSERT_EQ(saveAsHandler, &c);
    // Any value but 0 makes the fake return before copying. The controller must turn this one into
    // the text expected below.
    s->file->saveAsResult = 0x0737031C;
    c.saveAsViewDismissed(target, false);
    EXPECT_EQ(s->navigator.modal, nullptr);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Error");
    EXPECT_EQ(alerts.Last()->message,
              "The copy could not be saved: the document has no character bin table.");
    EXPECT_EQ(alerts.Last()->tag, 0);
    EXPECT_EQ(s->navigator.pops, 0);
    EXPECT_TRUE(c.sentDocument());
    EXPECT_EQ(c.title(), "orig");
    EXPECT_EQ(testsupport::ReadAll(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::exists(doc));

    // Onto its own path: nothing copied, nothing said.
    alerts.Clear();
    c.saveAsViewDismissed(doc, false);
    // The count of 1 is the failed attempt above. Choosing the document's own path must not reach
    // saveFileAs(), which would copy the file onto itself.
    EXPECT_EQ(s->file->saveAsCalls.size(), 1u);
    EXPECT_EQ(alerts.Last(), nullptr);

    // Cancelled: nothing.
    c.saveAsViewDismissed("", true);
    EXPECT_EQ(s->file->saveAsCalls.size(), 1u);

    // Success for a sent document: the old file goes, the flag clears, the title follows, and
    // closing afterwards deletes nothing.
    s->file->saveAsResult = 0;
    // The same target as in the failed attempt, so the existing file is overwritten this time.
    c.saveAsViewDismissed(target, false);
    EXPECT_FALSE(fs::exists(doc));
    EXPECT_FALSE(c.sentDocument());
    EXPECT_EQ(c.title(), "copy");
    EXPECT_EQ(c.filePath(), target);
    // With the flag cleared, closing must leave the new file alone. If the flag had survived the
    // save, this would delete the user's only copy, as the original is already gone.
    Close(s);
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(PdfScreen, SendAndOpenIn) {
    auto s = Open(Doc("mail.pdf"));
    s->controller->fileChoiceSelected(pdftoolbar::kSend);
    ASSERT_EQ(mailer.messages.size(), 1u);
    ASSERT_EQ(mailer.messages[0].attachments.size(), 1u);
    EXPECT_EQ(mailer.messages[0].attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(mailer.messages[0].attachments[0].fileName, "mail.pdf");
    EXPECT_TRUE(mailer.messages[0].to.empty());
    EXPECT_TRUE(mailer.messages[0].subject.empty());
    mailer.availability = MailAvailability::NoAccount;
    s->controller->fileChoiceSelected(pdftoolbar::kSend);
    // Still the one message from before: without a mail account the composer is not opened and an
    // alert is shown instead.
    EXPECT_EQ(mailer.messages.size(), 1u);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->tag, 4017);

    s->controller->fileChoiceSelected(pdftoolbar::kOpenIn);
    ASSERT_EQ(handOver.handed.size(), 1u);
    EXPECT_EQ(handOver.handed[0].first, s->controller->filePath());
    EXPECT_EQ(handOver.handed[0].second, "application/pdf");
}

TEST_F(PdfScreen, MailComposerResultIsReported) {
    // The text handed to the callback is the same for all four results, so the rows also show that
    // only a failure includes it in the alert.
    struct Case {
        MailResult result;
        const char* message; // null: nothing shown
    };
    const Case cases[] = {
        {MailResult::Cancelled, nullptr},
        {MailResult::Sent, nullptr},
        {MailResult::Saved, "Email saved to drafts folder"},
        {MailResult::Failed, "Failed sending email: The mail program could not be started."},
    };
    for (const Case& c : cases) {
        auto s = Open(Doc("mail.pdf"));
        alerts.Clear();
        // Emptied first, so the check after kSend proves that this round supplied a callback and
        // not an earlier one.
        mailer.finish = nullptr;
        s->controller->fileChoiceSelected(pdftoolbar::kSend);
        ASSERT_TRUE(mailer.finish) << int(c.result);
        // The answer may come after the screen closed: the alert still shows.
        auto finish = mailer.finish;
        Close(s);
        // Clears whatever closing may have shown, so what is found afterwards comes from the
        // callback alone.
        alerts.Clear();
        // The screen and its controller no longer exist here, so the callback must not depend on
        // them. The alerts service belongs to the fixture and is still alive.
        finish(c.result, "The mail program could not be started.");
        if (c.message == nullptr) {
            EXPECT_EQ(alerts.Last(), nullptr) << int(c.result);
            continue;
        }
        ASSERT_NE(alerts.Last(), nullptr) << int(c.result);
        EXPECT_EQ(alerts.Last()->message, c.message);
        EXPECT_EQ(alerts.Last()->tag, 4019);
    }
}

} // namespace pdf_screen_test
