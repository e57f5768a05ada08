// A session on the real PDF screen (offscreen, poppler underneath): an encrypted file made by
// qpdf opens after the password is typed into the prompt, the go-to-page dialog shows page 3,
// the toolbar's Rotate Left turns it, and Save As writes a copy that qpdf accepts and whose text
// pdftotext reads as the original's. The copy, opened again, comes back at page 3 turned, in
// this process and in a second ostrane that resumes it from what the first one stored.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/controls/popup-toolbar.h"
#include "app/files/text-entry-screen.h"
#include "app/shell/app-delegate.h"
#include "app/slides/pdf/pdf-saved-pages.h"
#include "app/slides/pdf/pdf-screen.h"
#include "app/slides/pdf/pdf-view.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/screen-factory.h"
#include "browser-fakes.h"
#include "ostrane-window-shot.h"
#include "pdf-window-script.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace pdf_screen_session_test {

namespace fs = std::filesystem;

/// A small PDF of `texts.size()` pages, one line of text each, written by hand.
/// With `box`, a filled box in the lower left too, so that a turn shows plainly.
std::string MakePdf(const std::vector<std::string>& texts, bool box = false) {
    std::vector<std::string> objects;
    const int n = int(texts.size());
    // 1 catalog, 2 pages, 3 font, then per page: page, content.
    std::string kids;
    for (int i = 0; i < n; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                          "/Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string stream = "BT /F1 36 Tf 72 700 Td (" + texts[size_t(i)] + ") Tj ET" +
                                   std::string(box ? " 0 0 1 rg 72 72 200 100 re f" : "");
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                          "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

/// Runs a command line; its exit status and standard output.
std::pair<int, std::string> RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, {}};
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

/// The page in a picture of the window: the white run across the middle row, then up and down
/// the middle of that run (the bars' white words lie outside both).
QRect WhitePageIn(const QImage& window) {
    const QRgb white = qRgb(255, 255, 255);
    const int midY = window.height() / 2;
    int left = 0;
    while (left < window.width() && window.pixel(left, midY) != white)
        ++left;
    if (left >= window.width())
        return {};
    int right = left;
    while (right + 1 < window.width() && window.pixel(right + 1, midY) == white)
        ++right;
    const int midX = (left + right) / 2;
    int top = midY, bottom = midY;
    while (top > 0 && window.pixel(midX, top - 1) == white)
        --top;
    while (bottom + 1 < window.height() && window.pixel(midX, bottom + 1) == white)
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

/// The mean difference in grey between `area` and pdftoppm's drawing of page `page` of `pdf`
/// scaled to it; `pageWidth` is the page's width in points as shown.
double MeanGreyDifference(const QImage& area, const std::string& pdf, int page, double pageWidth) {
    const double dpi = 72.0 * area.width() / pageWidth;
    const std::string stem = pdf + "-peer";
    const auto drawn =
        RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                   std::to_string(page) + " -singlefile -png '" + pdf + "' '" + stem + "' 2>&1");
    if (drawn.first != 0)
        return 1e9;
    QImage peer(QString::fromStdString(stem + ".png"));
    if (peer.isNull())
        return 1e9;
    peer = peer.convertToFormat(QImage::Format_RGB32)
               .scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double difference = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            difference += std::abs(qGray(area.pixel(x, y)) - qGray(peer.pixel(x, y)));
    return difference / (double(area.width()) * area.height());
}

class PdfScreenSessionPeer : public ::testing::Test {
protected:
    PdfScreenSessionPeer() : files(AppFolders::FromLocalFiles(dir / "Documents")) {
        app_test::EnsureQtApp();
        fs::create_directories(dir.path() / "Documents");
        PDFScreenServices& c = services.controller;
        c.files = &files;
        c.defaults = &defaults;
        c.alerts = &alerts;
        c.scheduler = &scheduler;
        c.device = &device;
        c.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        };
        c.makeSaveAs = [this](SaveAsFileInfoProvider*, SaveAsEventHandler* handler,
                              const std::string& path) -> std::unique_ptr<Screen> {
            saveAsHandler = handler;
            return std::make_unique<browser_fakes::FakeScreen>("save-as", ScreenArgs{path, 0});
        };
        services.device = &device;
    }

    std::unique_ptr<PDFScreen> Make(const std::string& path) {
        auto screen = PDFScreen::Make(path, 0, services);
        EXPECT_TRUE(screen);
        screen->SetNavigator(&navigator);
        screen->resize(768, 1024);
        screen->show();
        return screen;
    }
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    /// Types `text` into the one-field prompt that is up and presses Done.
    void Type(const std::string& text) {
        auto* prompt = dynamic_cast<TextEntryViewController*>(navigator.modal.get());
        ASSERT_NE(prompt, nullptr);
        prompt->textField()->setText(QString::fromStdString(text));
        prompt->ok();
    }
    /// Opens the locked file at `path`, typing the password when asked.
    std::unique_ptr<PDFScreen> OpenLocked(const std::string& path) {
        auto screen = Make(path);
        using State = PDFViewController::State;
        EXPECT_TRUE(PumpUntil([&] { return screen->controller().state() != State::kOpening; }));
        EXPECT_EQ(screen->controller().state(), State::kAsking);
        Type("s3cret");
        EXPECT_TRUE(PumpUntil([&] { return screen->controller().state() != State::kOpening; }));
        EXPECT_EQ(screen->controller().state(), State::kOpen);
        return screen;
    }

    testsupport::ScopedDir dir;
    FileUtils files;
    MemoryUserDefaults defaults;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    FixedDeviceProfile device;
    browser_fakes::FakeNavigator navigator;
    PDFScreenWidgetServices services;
    SaveAsEventHandler* saveAsHandler = nullptr;
};

TEST_F(PdfScreenSessionPeer, EncryptedFileRotatedAndSavedAs) {
    const std::string folder = files.LocalFilesPath();
    const std::string plain = folder + "/plain.pdf";
    const std::string locked = folder + "/locked.pdf";
    const std::string copy = folder + "/copy.pdf";
    {
        std::ofstream out(plain, std::ios::binary);
        out << MakePdf({"Page one", "Page two", "Page three", "Page four"}, true);
    }
    const auto encrypted =
        RunCommand("qpdf --encrypt s3cret owner 256 -- '" + plain + "' '" + locked + "' 2>&1");
    ASSERT_EQ(encrypted.first, 0) << encrypted.second;

    auto screen = OpenLocked(locked);
    PDFViewController& c = screen->controller();
    ASSERT_EQ(c.numberOfPages(), 4);
    ASSERT_NE(screen->pdfView(), nullptr);

    // The go-to-page dialog, typed.
    c.gotoPage();
    Type("3");
    EXPECT_EQ(c.currentPage(), 2);
    EXPECT_EQ(navigator.modal, nullptr);

    // Rotate Left from the toolbar's rotate group.
    const auto items = screen->toolbarView()->toolbar()->items();
    ASSERT_EQ(items.size(), 5u);
    auto* rotate = dynamic_cast<controls::BMPopupToolbarGroupItem*>(items[3].get());
    ASSERT_NE(rotate, nullptr);
    ASSERT_EQ(rotate->items()[0]->tag(), 16);
    rotate->items()[0]->perform();
    EXPECT_EQ(c.pageRotations()[2], 270);
    EXPECT_NEAR(screen->pdfView()->fullPageNativeSize().width(), 792, 1e-9);

    // Save As.
    c.fileChoiceSelected(7);
    ASSERT_EQ(saveAsHandler, &c);
    saveAsHandler->saveAsViewDismissed(copy, false);
    EXPECT_EQ(c.filePath(), copy);
    EXPECT_EQ(c.title(), "copy");
    EXPECT_EQ(alerts.Last(), nullptr);
    const auto check = RunCommand("qpdf --password=s3cret --check '" + copy + "' 2>&1");
    EXPECT_EQ(check.first, 0) << check.second;
    const auto before = RunCommand("pdftotext -upw s3cret '" + locked + "' - 2>&1");
    const auto after = RunCommand("pdftotext -upw s3cret '" + copy + "' - 2>&1");
    ASSERT_EQ(before.first, 0) << before.second;
    EXPECT_NE(before.second.find("Page three"), std::string::npos);
    EXPECT_EQ(after, before);
    c.exit();
    screen.reset();

    // The copy opens at page 3, turned.
    auto again = OpenLocked(copy);
    EXPECT_EQ(again->controller().currentPage(), 2);
    EXPECT_EQ(again->controller().pageRotations(), (std::vector<int>{0, 0, 270, 0}));
    EXPECT_NEAR(again->pdfView()->fullPageNativeSize().width(), 792, 1e-9);

    // What the page area shows equals poppler's own drawing of a copy turned the same way.
    const auto turned = RunCommand("qpdf --password=s3cret --decrypt --rotate=270:3 '" + copy +
                                   "' '" + folder + "/turned.pdf' 2>&1");
    ASSERT_EQ(turned.first, 0) << turned.second;
    PDFView* view = again->pdfView();
    QImage shown;
    ASSERT_TRUE(PumpUntil([&] {
        shown = view->viewport()->grab().toImage();
        return again->settled();
    }));
    shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect page = view->pageFrameInViewport().toAlignedRect().intersected(shown.rect());
    const double dpi = 72 * view->zoomScale();
    const auto drawn = RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f 3 -l 3 -png '" +
                                  folder + "/turned.pdf' '" + folder + "/peer' 2>&1");
    ASSERT_EQ(drawn.first, 0) << drawn.second;
    QImage peer(QString::fromStdString(folder + "/peer-3.png"));
    ASSERT_FALSE(peer.isNull());
    peer = peer.convertToFormat(QImage::Format_RGB32)
               .scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage area = shown.copy(page);
    double difference = 0;
    int dark = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb a = area.pixel(x, y), b = peer.pixel(x, y);
            difference += std::abs(qGray(a) - qGray(b));
            dark += qGray(a) < 128 ? 1 : 0;
        }
    const double mean = difference / (double(area.width()) * area.height());
    EXPECT_LT(mean, 6.0) << "page " << page.width() << "x" << page.height();
    EXPECT_GT(dark, 100); // the text and the box are there
    again->controller().exit();
    again.reset();

    // A second ostrane process on this folder as its home: it resumes the screen the shell
    // stored at its quit, asks for the password, and shows page 3 turned.
    {
        QSettingsUserDefaults home(dir / "preferences.ini");
        home.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        home.Set(kPrefShowGettingStarted, PropertyValue(false));
        home.Set(kPDFSavedPageNumbersKey, defaults.Get(kPDFSavedPageNumbersKey));
        PropertyValue::Dict stored;
        stored[kStoredViewControllerTypeKey] = PropertyValue(int64_t(RestoreType::kPdfDocument));
        stored[kStoredViewControllerStringKey] =
            PropertyValue(files.RelativePathFromAbsolutePath(copy));
        PropertyValue::Dict tabs;
        tabs[kStoredActiveTabKey] = PropertyValue(int64_t(0));
        tabs[kStoredViewControllerStackKey] =
            PropertyValue(PropertyValue::Array{PropertyValue(stored)});
        home.Set(kStoredTabInformationKey, PropertyValue(tabs));
        ASSERT_TRUE(home.Synchronize());
    }
    const std::string script = dir / "reopen.sh";
    std::ofstream(script) << "program=$1 work=$2 password=$3\n"
                          << pdf_window_test::kScriptPrelude << R"SH(
start_ostrane "$work" "$work/reopen.err" || exit $?
sleep 2
xdotool type --delay 40 "$password"
xdotool key Return
settled_shot "$id" "$work/reopened.png" || { kill $pid; exit 6; }
stop_ostrane
)SH";
    const auto run =
        testsupport::Run({"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                          "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "bash",
                          script, OSTX_OSTRANE, dir.str(), "s3cret"},
                         120);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage window(QString::fromStdString(dir / "reopened.png"));
    ASSERT_FALSE(window.isNull());
    window = window.convertToFormat(QImage::Format_RGB32);
    const QRect reopened = WhitePageIn(window);
    ASSERT_FALSE(reopened.isEmpty());
    // Turned a quarter the page lies landscape.
    EXPECT_GT(reopened.width(), reopened.height());
    EXPECT_LT(MeanGreyDifference(window.copy(reopened), folder + "/turned.pdf", 3, 792), 6.0);
}

} // namespace pdf_screen_session_test

namespace pdf_screen_session_test {

TEST_F(PdfScreenSessionPeer, FactoryMakesThePdfScreenForViewersAndRestoredScreens) {
    ScreenFactory factory;
    RegisterPdfScreens(factory, services);
    const std::string path = files.LocalFilesPath() + "/Report.PDF";
    {
        std::ofstream out(path, std::ios::binary);
        out << MakePdf({"Only page"});
    }
    std::unique_ptr<Screen> viewer = DocumentViewerSelector::getViewerForFile(factory, path, 8);
    auto* screen = dynamic_cast<PDFScreen*>(viewer.get());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->controller().flags(), 8u);
    EXPECT_EQ(screen->ScreenRestoreType(), RestoreType::kPdfDocument);
    EXPECT_EQ(screen->RestoreString(), path);
    // Not encrypted: it opens without asking.
    screen->SetNavigator(&navigator);
    EXPECT_TRUE(PumpUntil(
        [&] { return screen->controller().state() != PDFViewController::State::kOpening; }));
    EXPECT_EQ(screen->controller().state(), PDFViewController::State::kOpen);
    EXPECT_EQ(screen->SuspendDocument(), kResultOk);
    EXPECT_TRUE(fs::exists(path)); // suspending a handed-over file keeps it

    std::unique_ptr<Screen> restored =
        factory.Make(ScreenKinds::Restored(int(RestoreType::kPdfDocument)), ScreenArgs{path, 4});
    ASSERT_NE(dynamic_cast<PDFScreen*>(restored.get()), nullptr);
    EXPECT_EQ(factory.Make(ScreenKinds::kPdfViewer, ScreenArgs{"", 0}), nullptr);
}

} // namespace pdf_screen_session_test

namespace pdf_screen_session_test {

TEST_F(PdfScreenSessionPeer, DamagedOrMissingFilesEndInTheErrorAlert) {
    const std::string folder = files.LocalFilesPath();
    const std::string whole = MakePdf({"One", "Two"});
    struct {
        const char* name;
        std::string bytes; // empty: no file at all
        const char* message;
    } const rows[] = {
        {"missing.pdf", "", "The file is no longer there."},
        {"text.pdf", "just some words\n",
         "This file is damaged or is not a PDF document, and cannot be opened."},
        {"cut.pdf", whole.substr(0, 9),
         "This file is damaged or is not a PDF document, and cannot be opened."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder + "/" + r.name;
        if (!r.bytes.empty()) {
            std::ofstream out(path, std::ios::binary);
            out << r.bytes;
        }
        alerts.Clear();
        auto screen = Make(path);
        ASSERT_TRUE(PumpUntil(
            [&] { return screen->controller().state() != PDFViewController::State::kOpening; }));
        EXPECT_EQ(screen->controller().state(), PDFViewController::State::kFailed);
        ASSERT_NE(alerts.Last(), nullptr);
        EXPECT_EQ(alerts.Last()->message, r.message);
        EXPECT_EQ(screen->pdfView(), nullptr);
    }
}

} // namespace pdf_screen_session_test

namespace pdf_screen_session_test {

// ostrane on an X server of its own, handed a PDF whose second page has its own /Rotate 90 and
// was remembered turned to 180 in all: the window's page area equals pdftoppm's drawing of a
// copy that qpdf turned to 180.
TEST(PdfScreenWindowPeer, RememberedTurnShowsAsPdftoppmDrawsIt) {
    testsupport::ScopedDir dir;
    const std::string homeRoot = dir / "home";
    const std::string pdf = dir / "sample.pdf";
    fs::create_directories(homeRoot + "/Documents");
    {
        std::ofstream out(pdf, std::ios::binary);
        std::string text = MakePdf({"Page one", "Page two", "Page three"}, true);
        // The second page carries its own quarter turn.
        const std::string page2 = "/Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                                  "<< /F1 3 0 R >> >> /Contents 7 0 R";
        const size_t at = text.find(page2);
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "/Rotate 90 ");
        // Inserting shifted the offsets: let qpdf write the file properly.
        std::ofstream raw(dir / "raw.pdf", std::ios::binary);
        raw << text;
    }
    const auto fixed = RunCommand("qpdf '" + (dir / "raw.pdf") + "' '" + pdf + "' 2>&1");
    ASSERT_LE(fixed.first, 3) << fixed.second; // 3: warnings about the shifted offsets
    {
        QSettingsUserDefaults defaults(homeRoot + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        PropertyValue::Dict entry;
        // The file handed over is opened itself: its remembered state is kept under its own
        // path outside the home.
        entry[kPDFSavedDocumentPathKey] = PropertyValue("file://" + pdf);
        entry[kPDFSavedDocumentPageKey] = PropertyValue(int64_t(1));
        entry[kPDFSavedPageRotationsKey] = PropertyValue(
            PropertyValue::Array{PropertyValue(0), PropertyValue(180), PropertyValue(0)});
        entry[kPDFSavedFlagsKey] = PropertyValue(int64_t(0));
        defaults.Set(kPDFSavedPageNumbersKey,
                     PropertyValue(PropertyValue::Array{PropertyValue(entry)}));
        defaults.Synchronize();
    }
    const std::string shot = dir / "window.png";
    const auto run = app_test::ShootOstraneWindow(homeRoot, dir.str(), shot, {pdf}, 4);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage window(QString::fromStdString(shot));
    ASSERT_FALSE(window.isNull());
    window = window.convertToFormat(QImage::Format_RGB32);
    // The page: the white run across the window's middle row, then down its middle column (the
    // bars' white words lie outside both).
    const QRgb white = qRgb(255, 255, 255);
    const int midY = window.height() / 2;
    int left = 0;
    while (left < window.width() && window.pixel(left, midY) != white)
        ++left;
    int right = left;
    while (right + 1 < window.width() && window.pixel(right + 1, midY) == white)
        ++right;
    const int midX = (left + right) / 2;
    int top = midY, bottom = midY;
    while (top > 0 && window.pixel(midX, top - 1) == white)
        --top;
    while (bottom + 1 < window.height() && window.pixel(midX, bottom + 1) == white)
        ++bottom;
    ASSERT_GT(right, left);
    const QRect page(QPoint(left, top), QPoint(right, bottom));
    // Turned to 180 the page is upright-sized, taller than wide.
    EXPECT_GT(page.height(), page.width());
    const auto turned =
        RunCommand("qpdf --rotate=180:2 '" + pdf + "' '" + (dir / "turned.pdf") + "' 2>&1");
    ASSERT_EQ(turned.first, 0) << turned.second;
    const double dpi = 72.0 * (page.width()) / 612.0;
    const auto drawn = RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f 2 -l 2 -png '" +
                                  (dir / "turned.pdf") + "' '" + (dir / "peer") + "' 2>&1");
    ASSERT_EQ(drawn.first, 0) << drawn.second;
    QImage peer(QString::fromStdString(dir / "peer-2.png"));
    ASSERT_FALSE(peer.isNull());
    peer = peer.convertToFormat(QImage::Format_RGB32)
               .scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage area = window.copy(page);
    double difference = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            difference += std::abs(qGray(area.pixel(x, y)) - qGray(peer.pixel(x, y)));
    EXPECT_LT(difference / (double(area.width()) * area.height()), 6.0);
}

} // namespace pdf_screen_session_test

namespace pdf_screen_session_test {

/// The page of a document with text in a picture of the window: the white run across the
/// middle row (its ends lie in the page's side margins), then up and down a column just inside
/// its left margin, which no text crosses.
QRect MarginPageIn(const QImage& window) {
    const QRgb white = qRgb(255, 255, 255);
    const int midY = window.height() / 2;
    int left = 0;
    while (left < window.width() && window.pixel(left, midY) != white)
        ++left;
    int right = window.width() - 1;
    while (right > left && window.pixel(right, midY) != white)
        --right;
    if (right - left < 100)
        return {};
    const int x = left + 3;
    int top = midY, bottom = midY;
    while (top > 0 && window.pixel(x, top - 1) == white)
        --top;
    while (bottom + 1 < window.height() && window.pixel(x, bottom + 1) == white)
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

/// The words tesseract reads in `picture` (enlarged three times first, smoothly, so that text
/// of a page fitted to a window is large enough to read), cut of the punctuation around them.
std::vector<std::string> OcrWords(const QImage& picture, const std::string& stem) {
    const QImage large = picture.convertToFormat(QImage::Format_Grayscale8)
                             .scaled(picture.size() * 3, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    if (!large.save(QString::fromStdString(stem + ".png")))
        return {};
    // One thread: tesseract's OpenMP workers spin on a busy machine for minutes instead.
    const testsupport::RunResult read = testsupport::Run(
        {"env", "OMP_THREAD_LIMIT=1", "tesseract", stem + ".png", "stdout", "-l", "eng", "--psm",
         "3"},
        120);
    if (read.status != 0)
        return {};
    std::vector<std::string> words;
    std::istringstream in(read.out);
    std::string word;
    while (in >> word) {
        const size_t first = word.find_first_not_of(".,;:!?'\"()[]{}|-_*");
        const size_t last = word.find_last_not_of(".,;:!?'\"()[]{}|-_*");
        if (first == std::string::npos)
            continue;
        words.push_back(word.substr(first, last - first + 1));
    }
    return words;
}

/// How many of `a`'s words `b` has too, each word of `b` counted once.
size_t CommonWords(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both.size();
}

// ostrane on an X server of its own shows the first page of LibreOffice's PDF of a corpus
// document at its best fit: tesseract reads the same words in the window's page as in pdftoppm's
// drawing of that page at the same size (a page drawn from tiles scaled to the fit, with strokes
// lost and seams where tiles meet, reads as other words).
TEST(PdfScreenWindowCorpusPeer, FittedPageReadsAsPdftoppmsPageOfTheSameSize) {
    testsupport::ScopedDir dir;
    const std::string corpus = testsupport::CorpusPath("poi/");
    // Pages of running text in two sizes of page (Letter and A4). A small table's words are left
    // out: tesseract splits the cells of a page this small into blocks differently from one
    // picture to the next, even between two pictures that look the same.
    const std::vector<std::string> sources{corpus + "document/sample.docx",
                                           corpus + "document/heading123.docx"};
    for (const std::string& source : sources)
        ASSERT_TRUE(fs::exists(source)) << source;
    const testsupport::RunResult convert =
        testsupport::SofficeConvert(dir.str(), "pdf", dir.str(), sources);
    ASSERT_EQ(convert.status, 0) << convert.err;
    for (const std::string& source : sources) {
        const std::string stem = fs::path(source).stem().string();
        SCOPED_TRACE(stem);
        const std::string pdf = dir / (stem + ".pdf");
        ASSERT_TRUE(fs::exists(pdf));
        const std::string homeRoot = dir / (stem + "-home");
        const std::string work = dir / (stem + "-work");
        fs::create_directories(homeRoot + "/Documents");
        fs::create_directories(work);
        {
            QSettingsUserDefaults defaults(homeRoot + "/preferences.ini");
            defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
            defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
            defaults.Synchronize();
        }
        // The window made as tall as the screen allows, so that the page's text is large enough
        // for tesseract to read alike twice; the fit's zoom still lies between two levels.
        const std::string shot = work + "/window.png";
        const std::string large = work + "/large.png";
        const auto run = app_test::ShootOstraneWindowSteps(
            homeRoot, work, shot, {pdf}, 2,
            {{"xdotool windowsize \"$id\" 1000 1000\nsleep 3", large, false}});
        ASSERT_EQ(run.status, 0) << run.err;
        QImage window(QString::fromStdString(large));
        ASSERT_FALSE(window.isNull());
        window = window.convertToFormat(QImage::Format_RGB32);
        const QRect page = MarginPageIn(window);
        ASSERT_FALSE(page.isEmpty());
        ASSERT_GT(page.height(), 300);
        const auto drawn = RunCommand(
            "pdftoppm -f 1 -l 1 -singlefile -png -scale-to-x " + std::to_string(page.width()) +
            " -scale-to-y " + std::to_string(page.height()) + " '" + pdf + "' '" +
            (dir / (stem + "-peer")) + "' 2>&1");
        ASSERT_EQ(drawn.first, 0) << drawn.second;
        QImage peer(QString::fromStdString(dir / (stem + "-peer.png")));
        ASSERT_FALSE(peer.isNull());
        ASSERT_EQ(peer.size(), page.size());
        const std::vector<std::string> theirs = OcrWords(peer, dir / (stem + "-peer-ocr"));
        const std::vector<std::string> ours = OcrWords(window.copy(page), dir / (stem + "-ocr"));
        if (const char* keep = std::getenv("OSTX_PDF_WINDOW_KEEP")) {
            window.copy(page).save(QString::fromStdString(std::string(keep) + "/" + stem + "-ours.png"));
            peer.save(QString::fromStdString(std::string(keep) + "/" + stem + "-pdftoppm.png"));
        }
        // Enough words that a twentieth of them is a measure.
        ASSERT_GE(theirs.size(), 40u);
        const size_t common = CommonWords(ours, theirs);
        const size_t most = std::max(ours.size(), theirs.size());
        EXPECT_GE(double(common), 0.95 * double(most))
            << common << " words in common; ours " << ours.size() << ", pdftoppm's "
            << theirs.size() << " (page " << page.width() << " x " << page.height() << ")";
    }
}

} // namespace pdf_screen_session_test
