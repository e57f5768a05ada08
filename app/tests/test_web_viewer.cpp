// The read-only web viewer over a table of files (HTML with a script, pictures of each shape,
// svg and tiff, RTF, archives, iWork packages with and without a preview, templates with and
// without a renderer), its loading status, Save As through a safe save (also failing at each
// I/O call), the links it opens, and the picture page of hostile file names. The RTF text is
// checked against LibreOffice's plain-text export, the archive listing against unzip.
#include "appbase/alerts.h"
#include "appbase/archive-entries.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/controls/activity-indicator.h"
#include "app/shell/web-view-content.h"
#include "app/shell/web-view-viewer.h"
#include "app/ui/mailer.h"
#include "app/ui/page-renderers.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/screen-factory.h"
#include "browser-fakes.h"
#include "core/zip.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace web_viewer_test {

// Binary mode keeps line ends and NUL bytes as given. An existing file is replaced, and the parent
// folder must already exist.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell a missing file
// from an empty one has to check for itself.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The format is passed by name, not taken from the file's ending. Saving fails when Qt has no
// writer for it, which the assertion reports with the path.
void WritePicture(const std::string& path, int w, int h, const char* format = "PNG") {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << path;
}

/// A ZIP of the named entries with the given bytes, through the core library's writer.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    ZipArchive* zip = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr) << path;
    for (const auto& [name, bytes] : entries) {
        // Entries are written one at a time: open, write, close, before the next begins. The
        // closing zipClose writes the archive's directory, without which the file could not be
        // listed.
        ASSERT_EQ(
            zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, -1),
            ZipOk);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), uint32_t(bytes.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

// Encodes a small picture in memory for use as the preview inside a package. The buffer has to be
// open for writing before the image is saved into it.
std::string JpegBytes() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// Counts pops without removing anything, so a test can go on inspecting a viewer that has asked to
// be closed. It also keeps the last toolbar state requested.
class PoppingNavigator : public browser_fakes::FakeNavigator {
public:
    bool Pop(bool) override {
        ++pops;
        return true;
    }
    void SetToolbarHidden(bool hidden, bool) override { toolbarHidden = hidden; }
    int pops = 0;
    bool toolbarHidden = false;
};

// Keeps a copy of each message and reports success before Compose returns, so a test can check the
// result straight after the call. A test changes availability to imitate a device without a mail
// account.
struct FakeMailer : IMailer {
    MailAvailability availability = MailAvailability::Available;
    std::vector<MailMessage> sent;
    MailAvailability Availability() const override { return availability; }
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        sent.push_back(message);
        done(MailResult::Sent, "");
    }
};

// Wires a viewer to fakes and to a real folder on disk. The services struct holds pointers to the
// other members, so a viewer must not outlive the fixture. The navigator can take over a viewer
// through Push; it is declared after the ports and is therefore destroyed before them.
class WebViewerTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the Documents folder appears only after
    // FileUtils has been given its path. No URL opener is set here; the link test supplies its
    // own.
    WebViewerTest() {
        std::filesystem::create_directories(dir / "Documents");
        services.files = &files;
        services.scheduler = &clock;
        services.alerts = &alerts;
        services.preferences = &preferences;
        services.center = &center;
        services.mailer = &mailer;
        services.renderers = &renderers;
    }

    // Takes a viewer through the calls a shown screen receives, in that order, with its size set
    // before it appears. Loading is left to the scheduler, so finish = false returns a viewer
    // still showing its loading status, and finish = true runs the due work first.
    std::unique_ptr<WebViewDocumentViewController> Open(const std::string& path,
                                                        bool finish = true) {
        auto viewer = std::make_unique<WebViewDocumentViewController>(path, services);
        viewer->SetNavigator(&navigator);
        viewer->resize(320, 460);
        viewer->WillAppear();
        viewer->DidAppear();
        if (finish)
            clock.RunDue();
        return viewer;
    }
    /// The recent documents as stored (paths relative to the application's folders).
    std::vector<std::string> Recents() {
        // The keys of the stored dictionary are the paths; their dates and pins are dropped. With
        // nothing stored the value is no dictionary and the result is empty. The order is the
        // dictionary's, not that of recent use.
        std::vector<std::string> out;
        const PropertyValue stored = defaults.Get(kPrefRecentDocuments);
        if (stored.IsDict())
            for (const auto& [key, value] : stored.AsDict())
                out.push_back(key);
        return out;
    }

    // Declared first so that the application object exists before the members after it; Qt cannot
    // create widgets without one.
    QApplication* app = app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    // Deferred work runs only when a test calls RunDue or Advance, which lets a test look at the
    // state between two steps without real waiting.
    ManualScheduler clock;
    RecordingAlerts alerts;
    NotificationCenter center;
    FakeMailer mailer;
    PageRendererRegistry renderers;
    PoppingNavigator navigator;
    WebViewerServices services;
};

// One side decides the scale, and small pictures are enlarged. A 400 by 200 picture in a 320 by
// 416 view uses (320 - 20) / 400 = 0.75, while a 100 by 300 one uses (416 - 20) / 300 = 1.32. The
// 1000 by 999 case shows that a single unit of extra width is enough to choose the width.
TEST(WebViewerScale, PicturesFitTheViewLessTwentyPoints) {
    struct Case {
        double w, h, viewW, viewH, scale;
    } cases[] = {
        {400, 200, 320, 416, 300.0 / 400}, // wider than tall: by the width
        {100, 300, 320, 416, 396.0 / 300}, // taller: by the height
        {50, 50, 320, 416, 396.0 / 50},    // square: by the height
        {1000, 999, 768, 960, 748.0 / 1000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(webview::PictureScale(c.w, c.h, c.viewW, c.viewH), c.scale) << c.w;
    // The whole page is compared, so a change to the markup has to be made here as well. Sizes are
    // printed with six decimals.
    EXPECT_EQ(webview::PicturePageHtml("p.png", 300, 150),
              "<html><head><meta name=\"viewport\" content=\"width=device-width; "
              "initial-scale=1.0; maximum-scale=4.0;\" /></head><body align=\"center\" "
              "padding=\"0\" margin=\"0\"><img src=\"p.png\" width=\"300.000000\" "
              "height=\"150.000000\" /></body></html>");
    // Names holding "%" and markup stay themselves in both pages.
    EXPECT_TRUE(webview::PicturePageHtml("50%1 %2.png", 3, 4)
                    .contains("src=\"50%251%20%252.png\" width=\"3.000000\""));
    // In text the name is escaped as HTML, so "<b>" becomes "&lt;b&gt;", but "%" stays as it is,
    // unlike in the picture's address. "%1", "%2" and "%3" in the arguments must not be taken for
    // places to fill in.
    EXPECT_EQ(webview::FilePageHtml("50%1 <b>%3.dotx", "Word %2 template", 7),
              "<html><body><h2>50%1 &lt;b&gt;%3.dotx</h2><p>Word %2 template</p><p>7 "
              "bytes</p></body></html>");
}

// Runs in stages over one folder: first BuildWebContent on each row of the table, then whole
// viewers. The order matters for t.dotx, which must fall back to a plain page in the table because
// its renderer is added only afterwards.
TEST_F(WebViewerTest, ATableOfFiles) {
    const std::string folder = dir / "Documents";
    Write(folder + "/page.html",
          "<html><body><p>Visible words</p><script>document.write('ran away')</script>"
          "<SCRIPT src=\"x.js\"/><img src=\"http://example.com/x.png\">"
          "<img src=\"../outside.png\"><img src=\"inside.png\"></body></html>");
    // This picture really exists, so when "../outside.png" is refused the reason is its place and
    // not a missing file.
    WritePicture(dir / "outside.png", 4, 4);
    WritePicture(folder + "/inside.png", 4, 4);
    WritePicture(folder + "/wide.png", 400, 200);
    WritePicture(folder + "/tall.jpg", 100, 300, "JPG");
    WritePicture(folder + "/pic.tiff", 30, 40, "TIFF");
    Write(folder + "/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" "
                               "height=\"60\"><rect width=\"120\" height=\"60\"/></svg>");
    Write(folder + "/doc.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\info{\\title T}}"
                               "caf\\'e9\\par \\u8364?{\\*\\x no}\\par}");
    WriteZip(folder + "/a.zip", {{"one.txt", "1"}, {"dir/two.xml", "2"}});
    // Three shapes of package: a preview.jpg at the top, no preview at all, and a thumbnail under
    // QuickLook. The first and last become a single page image; the middle one gets the page that
    // only describes the file.
    WriteZip(folder + "/x.pages.zip", {{"Index.zip", "i"}, {"preview.jpg", JpegBytes()}});
    WriteZip(folder + "/y.pages.zip", {{"Index.zip", "i"}});
    WriteZip(folder + "/q.key", {{"QuickLook/Thumbnail.jpg", JpegBytes()}});
    // Starts like an archive but has no valid content. It is not in the table, since it must fail
    // to load; the end of this test opens it.
    Write(folder + "/bad.zip", "PK\x03\x04 not really");
    std::filesystem::copy_file(testsupport::CorpusPath("poi/document/test.dotx"),
                               folder + "/t.dotx");
    // These are 21 bytes, the number the fallback page has to show, as no renderer for PDF is
    // registered.
    Write(folder + "/n.pdf", "%PDF-1.4 nothing else");

    using Kind = webview::WebContent::Kind;
    // The sizes are the picture's own, before scaling, and a width of 0 skips that check. The
    // scaled size is in the expected HTML: the 120 by 60 svg gets 300 / 120 = 2.5 and so 300 by
    // 150, and the 100 by 300 jpg gets 1.32 and so 132 by 396.
    struct Case {
        const char* name;
        Kind kind;
        const char* shows; // in the HTML or the text
        int width = 0, height = 0;
    } cases[] = {
        {"page.html", Kind::Html, "Visible words"},
        {"wide.png", Kind::Picture, "width=\"300.000000\" height=\"150.000000\"", 400, 200},
        {"tall.jpg", Kind::Picture, "width=\"132.000000\" height=\"396.000000\"", 100, 300},
        {"pic.tiff", Kind::Picture, "height=\"396.000000\"", 30, 40},
        {"pic.svg", Kind::Picture, "width=\"300.000000\" height=\"150.000000\"", 120, 60},
        {"doc.rtf", Kind::Text, "caf\xC3\xA9\n\xE2\x82\xAC\n"},
        {"a.zip", Kind::Text, "one.txt\ndir/two.xml\n"},
        {"x.pages.zip", Kind::Pages, "page:0"},
        {"q.key", Kind::Pages, "page:0"},
        {"y.pages.zip", Kind::FilePage, "y.pages.zip"},
        {"t.dotx", Kind::FilePage, "t.dotx"},
        {"n.pdf", Kind::FilePage, "21 bytes"},
    };
    for (const Case& c : cases) {
        webview::WebContent content;
        std::string error;
        ASSERT_EQ(webview::BuildWebContent(folder + "/" + c.name, {320, 416}, &renderers, "Kind",
                                           &content, &error),
                  kResultOk)
            << c.name << ": " << error;
        EXPECT_EQ(content.kind, c.kind) << c.name;
        // Text content comes in its own field; the other kinds are checked through their HTML,
        // where "page:0" is the address of the first page image.
        const QString shown = c.kind == Kind::Text ? content.text : content.html;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shows)))
            << c.name << ": " << shown.toStdString();
        if (c.width != 0) {
            EXPECT_EQ(content.pictureSize, QSize(c.width, c.height)) << c.name;
        }
        if (c.kind == Kind::Pages) {
            EXPECT_EQ(content.pages.size(), 1u) << c.name;
        }
    }

    // Nothing of the script is left to run or to show; resources come from the folder only.
    auto viewer = Open(folder + "/page.html");
    const QString text = viewer->getWebView()->toPlainText();
    EXPECT_TRUE(text.contains("Visible words"));
    EXPECT_FALSE(text.contains("ran away"));
    // The search ignores case because the page also holds an upper-case SCRIPT tag that closes
    // itself.
    EXPECT_FALSE(viewer->content().html.contains("script", Qt::CaseInsensitive));
    WebViewStandIn* web = viewer->getWebView();
    // The resolved path is canonical, so the expected one must be too, or a temporary directory
    // reached through a symbolic link would break the comparison.
    EXPECT_EQ(web->ResolveResource(QUrl("inside.png")),
              std::filesystem::canonical(folder + "/inside.png").string());
    // An empty string means refused. Besides addresses that leave the folder, the list has a file
    // that does not exist and the folder itself.
    for (const char* refused : {"http://example.com/x.png", "../outside.png", "/etc/passwd",
                                "file:///etc/passwd", "nothere.png", "."})
        EXPECT_EQ(web->ResolveResource(QUrl(refused)), "") << refused;
    // The count is compared with its earlier value, because showing the page may already have
    // refused some of its pictures.
    const int before = web->refusedCount();
    EXPECT_TRUE(
        web->loadResource(QTextDocument::ImageResource, QUrl("http://example.com/x.png")).isNull());
    EXPECT_EQ(web->refusedCount(), before + 1);
    EXPECT_FALSE(web->loadResource(QTextDocument::ImageResource, QUrl("inside.png")).isNull());

    // A link out of the folder by a symbolic link is refused too.
    std::filesystem::create_symlink(dir / "outside.png", folder + "/link.png");
    // The link's name lies inside the folder, so a check on the name alone would let it through;
    // the decision must rest on the file the link leads to.
    EXPECT_EQ(web->ResolveResource(QUrl("link.png")), "");

    // The template: a page naming it without a renderer, its pages with one.
    renderers.Add("dotx", [](const std::string&, size_t max, std::vector<QImage>* pages) {
        // This runs within the renderer while the viewer loads, and checks that the page limit is
        // handed on to it.
        EXPECT_EQ(max, webview::kMaxRenderedPages);
        pages->assign(2, QImage(10, 14, QImage::Format_RGB32));
        return true;
    });
    auto dotx = Open(folder + "/t.dotx");
    // The same file that gave a FilePage in the table now gives two pages. Addresses count from
    // zero, so page:1 is the last and page:2 yields a null resource.
    EXPECT_EQ(dotx->content().kind, Kind::Pages);
    EXPECT_EQ(dotx->content().pages.size(), 2u);
    EXPECT_FALSE(
        dotx->getWebView()->loadResource(QTextDocument::ImageResource, QUrl("page:1")).isNull());
    EXPECT_TRUE(
        dotx->getWebView()->loadResource(QTextDocument::ImageResource, QUrl("page:2")).isNull());

    // A page in Latin-1 that says so reads as Latin-1.
    Write(folder + "/latin.html", "<html><head><meta charset=\"iso-8859-1\"></head><body>caf\xE9"
                                  "</body></html>");
    // A lone E9 byte is not valid UTF-8, so the é can appear only if the declared charset is used
    // to decode the page.
    auto latin = Open(folder + "/latin.html");
    EXPECT_TRUE(latin->getWebView()->toPlainText().contains(QString::fromUtf8("caf\xC3\xA9")));

    // A picture that cannot be decoded: the alert when the viewer appears.
    Write(folder + "/broken.png", "not a picture");
    webview::WebContent broken;
    std::string error;
    // The renderer registry may be null. The error is returned to the caller here; it is the
    // viewer that turns it into an alert.
    EXPECT_EQ(
        webview::BuildWebContent(folder + "/broken.png", {320, 416}, nullptr, "", &broken, &error),
        kErrCannotView);
    auto brokenViewer = Open(folder + "/broken.png");
    // One alert is open at this point, so the viewers opened earlier raised none that is still
    // waiting. Pressing its button closes it, and the damaged archive below can again expect
    // exactly one.
    ASSERT_EQ(alerts.OpenCount(), 1u);
    EXPECT_EQ(alerts.Last()->title, "Error Loading File");
    alerts.Press(0);

    // A damaged archive fails to load: the alert, then the viewer closes.
    auto bad = Open(folder + "/bad.zip");
    ASSERT_EQ(alerts.OpenCount(), 1u);
    EXPECT_EQ(alerts.Last()->title, "Error Loading File");
    EXPECT_FALSE(bad->saveAsButton()->isEnabled());
    // The navigator takes over the viewer here, so the button had to be checked first and bad must
    // not be used afterwards. The pop waits until the alert has been answered.
    navigator.Push(std::move(bad), false);
    EXPECT_EQ(navigator.pops, 0);
    alerts.Press(0);
    EXPECT_EQ(navigator.pops, 1);
}

TEST_F(WebViewerTest, LoadingShowsTheStatusThenFadesInAndRecordsTheFile) {
    const std::string path = dir / "Documents/doc.rtf";
    Write(path, "{\\rtf1 Text\\par}");
    // Loading has not run yet, so the checks that follow see the waiting state: spinner on,
    // buttons off, page invisible, and nothing added to the recent documents.
    auto viewer = Open(path, false);
    EXPECT_EQ(viewer->getStatusView()->label()->text(), "Opening doc.rtf with built-in viewer.");
    EXPECT_TRUE(viewer->getStatusView()->spinner()->isAnimating());
    EXPECT_FALSE(viewer->saveAsButton()->isEnabled());
    EXPECT_FALSE(viewer->sendButton()->isEnabled());
    EXPECT_EQ(viewer->webViewAlpha(), 0);
    EXPECT_TRUE(navigator.toolbarHidden);
    EXPECT_TRUE(viewer->HidesBottomBarWhenPushed());
    EXPECT_TRUE(Recents().empty());

    // Runs the deferred load. Only now is the file recorded, so a document that is never loaded
    // does not enter the recent list.
    clock.RunDue();
    EXPECT_FALSE(viewer->getStatusView()->spinner()->isAnimating());
    EXPECT_TRUE(viewer->saveAsButton()->isEnabled());
    EXPECT_TRUE(viewer->sendButton()->isEnabled());
    EXPECT_EQ(Recents(), std::vector<std::string>{files.RelativePathFromAbsolutePath(path)});
    EXPECT_EQ(viewer->getWebView()->toPlainText(), "Text\n");
    // The page becomes fully visible only after the fade has run its time; before the load its
    // alpha was 0.
    clock.Advance(WebViewDocumentViewController::kFadeInMs);
    EXPECT_EQ(viewer->webViewAlpha(), 1);
    // The message slides away a second after the end, over a second.
    clock.Advance(LoadingStatusView::kHideDelayMs + LoadingStatusView::kHideMs);
    // A bottom edge at or above 0 means the label has moved out over the top of its parent.
    EXPECT_LE(viewer->getStatusView()->label()->geometry().bottom(), 0);

    // A viewer told not to record leaves the recent documents as they are.
    preferences.ClearRecentDocuments();
    // The list was cleared first because the viewer above had recorded this same path, and its
    // entry would hide whether this one adds anything.
    auto quiet = std::make_unique<WebViewDocumentViewController>(path, services);
    quiet->setAddToRecentDocs(false);
    clock.RunDue();
    EXPECT_TRUE(Recents().empty());
}

// Each name breaks a page that inserts it unencoded: a quote ends the src attribute, "&" starts an
// entity, "%" starts an escape, and "#" and "?" cut an address short.
TEST_F(WebViewerTest, PictureNamesThatLookLikeMarkupShow) {
    for (const std::string name : {"a\"><b>x.png", "R&D.png", "100% sure.png", "#1?.png"}) {
        const std::string path = dir / ("Documents/" + name);
        WritePicture(path, 40, 20);
        auto viewer = Open(path);
        EXPECT_EQ(viewer->ScreenTitle(), name);
        const QString html = viewer->content().html;
        EXPECT_FALSE(html.contains("<b>")) << name;
        // Computes the address by Qt's own encoding. For example "R&D.png" becomes "R%26D.png" and
        // "#1?.png" becomes "%231%3F.png".
        const QString encoded =
            QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name)));
        EXPECT_TRUE(html.contains("src=\"" + encoded + "\"")) << html.toStdString();
        // The address the page names is the file itself, and it loads.
        EXPECT_EQ(viewer->getWebView()->ResolveResource(QUrl(encoded)),
                  std::filesystem::canonical(path).string())
            << name;
        // Resolving gives only a path; this also decodes the file, so a path that is right but
        // cannot be loaded would show up here.
        EXPECT_FALSE(viewer->getWebView()
                         ->loadResource(QTextDocument::ImageResource, QUrl(encoded))
                         .isNull())
            << name;
        EXPECT_TRUE(viewer->saveAsButton()->isEnabled()) << name; // loaded when it appeared
    }
}

// Only a final ".zip" goes, so "x.pages.zip" keeps its ".pages". The files hold just "x" and the
// viewers are never shown, so the title must come from the name and not from the content.
TEST_F(WebViewerTest, TitlesDropAZipEnding) {
    for (const auto& [file, title] : std::vector<std::pair<std::string, std::string>>{
             {"a.zip", "a"}, {"x.pages.zip", "x.pages"}, {"page.html", "page.html"}}) {
        Write(dir / ("Documents/" + file), "x");
        auto viewer =
            std::make_unique<WebViewDocumentViewController>(dir / ("Documents/" + file), services);
        EXPECT_EQ(viewer->ScreenTitle(), title);
    }
}

TEST_F(WebViewerTest, SaveAsOntoItsOwnPathOrCancelledOnlyPops) {
    const std::string path = dir / "Documents/a.zip";
    WriteZip(path, {{"one", "1"}});
    const std::string bytes = Read(path);
    auto viewer = Open(path);
    int posted = 0;
    center.AddObserver(kBrommelFileWasSavedNotification, nullptr,
                       [&](const Notification&) { ++posted; });
    // The second argument tells whether the dialog was cancelled. Saving onto the viewer's own
    // path must not copy the file over itself, and a cancelled dialog must ignore the path it
    // carries. Both still leave the screen, hence two pops.
    viewer->saveAsViewDismissed(path, false);
    viewer->saveAsViewDismissed(dir / "Documents/other.zip", true);
    EXPECT_EQ(navigator.pops, 2);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "Documents/other.zip"));
    EXPECT_EQ(viewer->GetExtensionString(), "zip");
    EXPECT_FALSE(viewer->getNewDocument());
}

TEST_F(WebViewerTest, SaveAsOntoAFileReplacesItAndPostsTheNotification) {
    const std::string path = dir / "Documents/a.zip";
    const std::string target = dir / "Documents/b.zip";
    WriteZip(path, {{"one", "1"}});
    Write(target, "older content");
    auto viewer = Open(path);
    std::string postedPath;
    const void* sender = nullptr;
    // The observer passes no sender to filter by and keeps the one it receives, so the test can
    // check that it is this viewer. The path travels in the notification's userInfo.
    center.AddObserver(kBrommelFileWasSavedNotification, nullptr, [&](const Notification& n) {
        sender = n.object;
        postedPath = n.userInfo.at(kBrommelFileWasSavedFilePathKey).AsString();
    });
    viewer->saveAsViewDismissed(target, false);
    EXPECT_EQ(Read(target), Read(path));
    EXPECT_EQ(postedPath, target);
    EXPECT_EQ(sender, viewer.get());
    // After saving, the viewer belongs to the new file: its path and title change at once, while
    // the content waits for the scheduler.
    EXPECT_EQ(viewer->filePath(), target);
    EXPECT_EQ(viewer->ScreenTitle(), "b");
    EXPECT_EQ(navigator.pops, 1);
    clock.RunDue(); // the new file loads
    EXPECT_EQ(viewer->getWebView()->toPlainText(), "one\n");
    EXPECT_TRUE(alerts.Alerts().empty());
}

// Repeats the save with I/O calls made to fail, and checks that the old content of the target
// survives each failure. When the save succeeds, the target must equal the source.
TEST_F(WebViewerTest, SaveAsFailingAtEachCallKeepsTheDestination) {
    const std::string path = dir / "Documents/a.zip";
    const std::string target = dir / "Saved/b.zip";
    std::filesystem::create_directories(dir / "Saved");
    WriteZip(path, {{"one", "1"}, {"two", std::string(200000, 'x')}});
    Write(target, "the only good copy");
    std::unique_ptr<WebViewDocumentViewController> viewer;
    const int points = testsupport::ExpectFailuresLeaveFileIntact(
        target,
        [&]() -> ResultCode {
            // Each run needs a new viewer, because a successful save would move the old one to the
            // target and the next save would be onto its own path. Alerts are cleared so that one
            // from an earlier run is not taken for this run's.
            viewer = std::make_unique<WebViewDocumentViewController>(path, services);
            alerts.Clear();
            viewer->saveAsViewDismissed(target, false);
            // The outcome is read from the alerts: none means the save worked. The result code
            // returned here is what tells the helper which of the two happened.
            if (alerts.Alerts().empty())
                return kResultOk;
            EXPECT_EQ(alerts.Last()->title, "Error");
            EXPECT_EQ(viewer->filePath(), path); // the viewer stays on its file
            return kErrFailed;
        },
        {dir / "Saved"}, [&] { EXPECT_EQ(Read(target), Read(path)); });
    // Guards against an empty pass: if the failures were never reached, the checks above would
    // prove nothing.
    EXPECT_GT(points, 5);
}

TEST_F(WebViewerTest, LinksOpenOnlyWebAndMailAddressesAfterConfirmation) {
    std::vector<std::string> asked, opened;
    bool agree = true;
    // The opener takes two callbacks, one that asks the user and one that opens the address. Both
    // only record here, so no browser starts. It is declared before the viewer, so it outlives it.
    QtUrlOpener opener(
        [&](const std::string& url, std::function<void(bool)> answer) {
            asked.push_back(url);
            answer(agree);
        },
        [&](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
    services.urlOpener = &opener;
    const std::string path = dir / "Documents/p.html";
    Write(path, "<a name=\"top\">x</a>");
    auto viewer = Open(path);
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"http://example.com/a", true},
        {"https://example.com/", true},
        {"mailto:someone@example.com", true},
        {"HTTP://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"data:text/html,<b>x</b>", false},
        {"other.html", false},
    };
    for (const Case& c : cases) {
        asked.clear();
        opened.clear();
        viewer->linkActivated(QUrl(c.url));
        // A refused address must not even reach the question, so both lists stay empty for it.
        EXPECT_EQ(asked.size(), c.opens ? 1u : 0u) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
    }
    // The user sees the address and says no: nothing opens.
    agree = false;
    asked.clear();
    opened.clear();
    viewer->linkActivated(QUrl("https://example.com/"));
    // The question carries the complete address, so the user can judge where the link leads before
    // agreeing.
    EXPECT_EQ(asked, std::vector<std::string>{"https://example.com/"});
    EXPECT_TRUE(opened.empty());
    // An anchor in the page only scrolls.
    asked.clear();
    viewer->linkActivated(QUrl("#top"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(WebViewerTest, SendAttachesTheFileOrSaysMailIsNotSetUp) {
    const std::string path = dir / "Documents/a.zip";
    WriteZip(path, {{"one", "1"}});
    auto viewer = Open(path);
    viewer->doSend();
    // The assertions on the sizes protect the indexing that follows. The attachment names the file
    // by its path and takes its type from the extension.
    ASSERT_EQ(mailer.sent.size(), 1u);
    ASSERT_EQ(mailer.sent[0].attachments.size(), 1u);
    EXPECT_EQ(mailer.sent[0].attachments[0].path, path);
    EXPECT_EQ(mailer.sent[0].attachments[0].fileName, "a.zip");
    EXPECT_EQ(mailer.sent[0].attachments[0].mimeType, files.MimeTypeOfExtension("zip"));
    mailer.availability = MailAvailability::NoAccount;
    alerts.Clear();
    viewer->doSend();
    // The count is still that of the first send: without a mail account nothing is composed, and a
    // single alert appears instead.
    EXPECT_EQ(mailer.sent.size(), 1u);
    EXPECT_EQ(alerts.Alerts().size(), 1u);
}

TEST_F(WebViewerTest, RegisteredAsViewerAndRestoreTypeFour) {
    ScreenFactory factory;
    // Registration has to come before Make. The factory then builds the same viewer for the web
    // viewer's own kind and for the kind under which a screen of restore type 4 is brought back.
    RegisterWebViewerScreens(factory, services);
    const std::string path = dir / "Documents/a.zip";
    WriteZip(path, {{"one", "1"}});
    for (const std::string& kind :
         {std::string(ScreenKinds::kWebViewer), ScreenKinds::Restored(4)}) {
        // A screen may be given an absolute path or the short form relative to the Documents
        // folder, where "../a.zip" stands for Documents/a.zip. Both must end up as the same
        // absolute path, which is also what RestoreString returns.
        for (const std::string& given : {path, std::string("../a.zip")}) {
            auto screen = factory.Make(kind, ScreenArgs{given, 0});
            // This pointer is only borrowed; screen keeps the ownership and frees the viewer at
            // the end of each round.
            auto* viewer = dynamic_cast<WebViewDocumentViewController*>(screen.get());
            ASSERT_NE(viewer, nullptr) << kind;
            EXPECT_EQ(viewer->filePath(), path) << given;
            EXPECT_EQ(viewer->ScreenRestoreType(), RestoreType::kWebViewer);
            EXPECT_EQ(viewer->RestoreString(), path);
            EXPECT_EQ(viewer->SuspendDocument(), kResultOk);
        }
    }
    // Without a path there is nothing to show, so the factory returns null and its caller has to
    // be ready for that.
    EXPECT_EQ(factory.Make(ScreenKinds::kWebViewer, ScreenArgs{"", 0}), nullptr);
}

// --- Against outside programs --------------------------------------------------------------

TEST(WebViewerRtfPeer, TextMatchesLibreOfficesPlainTextExport) {
    // This test does not use the fixture, so it has to make sure of the Qt application itself.
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"plain.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
                      "{\\f1\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title A title}{\\author Someone}}"
                      "{\\*\\generator Hand;}\\pard First paragraph.\\par "
                      "\\pard {\\b Bold} and {\\cf1 red} text.\\par}"},
        {"escapes.rtf", "{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 cr\\'e8me \\'93quoted\\'94\\par "
                        "Euro \\u8364? and \\uc2\\u20013\\'3f\\'3f text\\par "
                        "\\uc1 Emoji \\u-10179?\\u-8704? end\\par}"},
        {"groups.rtf", "{\\rtf1\\ansi{\\*\\themedata 0102ab}{\\*\\generator Hand;}"
                       "Before {\\*\\bkmkstart mark}{\\*\\bkmkend mark}after\\par "
                       "Tab\\tab separated\\par Last line\\par}"},
    };
    std::vector<std::string> inputs;
    for (const auto& [name, bytes] : documents) {
        Write(dir / name, bytes);
        inputs.push_back(dir / name);
    }
    std::filesystem::create_directories(dir / "out");
    // All documents go through one conversion, so the program starts only once. Each result is
    // written to the out folder under the input's name with the ending .txt.
    const auto result =
        testsupport::SofficeConvert(dir.str(), "txt:Text (encoded):UTF8", dir / "out", inputs);
    ASSERT_EQ(result.status, 0) << result.err;
    // Removes differences that are not part of the text: a leading byte order mark, carriage
    // returns, and spaces or line ends at the very end. Spaces inside the text and at the ends of
    // earlier lines still count.
    auto normal = [](std::string text) {
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        std::string out;
        for (char c : text)
            if (c != '\r')
                out.push_back(c);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    };
    for (const auto& [name, bytes] : documents) {
        std::string ours;
        ASSERT_EQ(webview::RtfText(dir / name, &ours), kResultOk) << name;
        const std::string stem = name.substr(0, name.size() - 4);
        const std::string theirs = Read(dir / ("out/" + stem + ".txt"));
        // Read gives an empty string for a missing file, so this catches an export that was never
        // written.
        ASSERT_FALSE(theirs.empty()) << name;
        EXPECT_EQ(normal(ours), normal(theirs)) << name;
    }
}

TEST(WebViewerZipCorpusPeer, EntriesAreUnzipsListing) {
    std::vector<std::string> archives;
    for (const char* folder : {"poi/document", "poi/spreadsheet", "poi/slideshow"}) {
        int taken = 0;
        std::vector<std::filesystem::path> found;
        for (const auto& entry :
             std::filesystem::directory_iterator(testsupport::CorpusPath(folder))) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".docx" || ext == ".xlsx" || ext == ".pptx")
                found.push_back(entry.path());
        }
        // Directory order is not specified, so the names are sorted to pick the same archives on
        // each run.
        std::sort(found.begin(), found.end());
        for (const auto& p : found) {
            // Takes at most four archives from a folder: the counter is 0 to 3 for those accepted
            // and 4 when the loop stops. It starts again for the next folder.
            if (taken++ == 4)
                break;
            archives.push_back(p.string());
        }
    }
    // Without a minimum, a corpus with few files would let the test pass while comparing almost
    // nothing.
    ASSERT_GE(archives.size(), 6u);
    // One shell for every archive; each listing ends with a line no entry name has.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "for f; do unzip -Z1 \"$f\" || exit 1; echo '>>end'; done", "sh"};
    // The "sh" before the archives fills $0, so the paths start at $1, where "for f" finds them.
    // Passing them as arguments spares any quoting of odd names. If unzip fails on one, the shell
    // stops with status 1.
    argv.insert(argv.end(), archives.begin(), archives.end());
    const auto result = testsupport::Run(argv, 120);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    // Walks the archives in the order they were given to the shell, taking lines up to the next
    // marker, so the two sequences stay in step.
    for (const std::string& archive : archives) {
        std::vector<std::string> theirs;
        std::string line;
        while (std::getline(lines, line) && line != ">>end")
            theirs.push_back(line);
        std::vector<std::string> ours;
        ASSERT_EQ(ListArchiveEntries(archive, &ours), kResultOk) << archive;
        // Compares whole vectors, so the entries must match in order as well as in name.
        EXPECT_EQ(ours, theirs) << archive;
    }
}

} // namespace web_viewer_test
