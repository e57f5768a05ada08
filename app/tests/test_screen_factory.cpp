// The screen factory by kind, the viewer selector over it, and the draw-nothing image.
#include "appbase/console-log.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/no-draw-image.h"

#include <QImage>

#include <gtest/gtest.h>

namespace screen_factory_test {

// Keeps the kind and arguments it was made with, so a test can see which maker ran and what
// reached it.
class MadeScreen : public Screen {
public:
    // Inside the initializers the names mean the parameters, so each move empties the parameter
    // and not the member being set.
    MadeScreen(std::string kind, ScreenArgs args) : kind(std::move(kind)), args(std::move(args)) {}
    std::string ScreenTitle() const override { return kind; }
    std::string kind;
    ScreenArgs args;
};

/// A factory where every viewer kind is registered and records what it made.
ScreenFactory AllViewers() {
    ScreenFactory factory;
    for (const char* kind :
         {ScreenKinds::kWordViewer, ScreenKinds::kSheetViewer, ScreenKinds::kSlidesViewer,
          ScreenKinds::kPdfViewer, ScreenKinds::kWebViewer}) {
        // The pointer is captured by value because the maker runs long after the loop variable is
        // gone.
        factory.Add(kind, [kind](const ScreenArgs& args) {
            return std::make_unique<MadeScreen>(kind, args);
        });
    }
    return factory;
}

const MadeScreen* As(const std::unique_ptr<Screen>& screen) {
    // A cast of null gives null, so one check against nullptr covers both no screen and a screen
    // of another type.
    return dynamic_cast<const MadeScreen*>(screen.get());
}

TEST(ScreenFactory, MakesRegisteredKindsOnly) {
    ScreenFactory factory;
    EXPECT_EQ(factory.Make(ScreenKinds::TabRoot(0), {}), nullptr);
    factory.Add(ScreenKinds::Restored(4), [](const ScreenArgs& args) {
        return std::make_unique<MadeScreen>("restored", args);
    });
    // Added through Restored(4) and looked up by its text, which ties the helper to the key
    // "restore.4".
    EXPECT_TRUE(factory.Has("restore.4"));
    const auto screen = factory.Make("restore.4", ScreenArgs{"/a.doc", 4});
    ASSERT_NE(As(screen), nullptr);
    EXPECT_EQ(As(screen)->args.path, "/a.doc");
    EXPECT_EQ(As(screen)->args.flags, 4u);
    factory.Remove("restore.4");
    EXPECT_EQ(factory.Make("restore.4", {}), nullptr);
    // A maker that fails makes none.
    factory.Add("broken", [](const ScreenArgs&) { return nullptr; });
    // The kind is registered here, so the null comes from the maker itself.
    EXPECT_EQ(factory.Make("broken", {}), nullptr);
}

// Every case asks with flags 5. The word, sheet, slides and PDF viewers get the 5, while the web
// viewer gets 0: c.pps keeps its flags and e.pptm loses them. Upper-case extensions match too.
TEST(DocumentViewerSelector, ChoosesTheScreenByExtension) {
    const ScreenFactory factory = AllViewers();
    struct Case {
        const char* path;
        const char* kind;
        uint32_t flags; // as the screen gets them
    };
    const Case cases[] = {
        {"/docs/Report.DOCX", ScreenKinds::kWordViewer, 5},
        {"/docs/a.txt", ScreenKinds::kWordViewer, 5},
        {"/docs/b.XLSM", ScreenKinds::kSheetViewer, 5},
        {"/docs/c.pps", ScreenKinds::kSlidesViewer, 5},
        {"/docs/d.pdf", ScreenKinds::kPdfViewer, 5},
        {"/docs/e.pptm", ScreenKinds::kWebViewer, 0},
        {"/docs/f.dotx", ScreenKinds::kWebViewer, 0},
        {"/docs/g.rtf", ScreenKinds::kWebViewer, 0},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a stray log line is blamed on the right path.
        ConsoleCapture log;
        const auto screen = DocumentViewerSelector::getViewerForFile(factory, c.path, 5);
        ASSERT_NE(As(screen), nullptr) << c.path;
        EXPECT_EQ(As(screen)->kind, c.kind) << c.path;
        EXPECT_EQ(As(screen)->args.path, c.path);
        EXPECT_EQ(As(screen)->args.flags, c.flags) << c.path;
        EXPECT_TRUE(log.Lines().empty());
        // The kind depends on the path alone; no factory is asked.
        EXPECT_EQ(DocumentViewerSelector::viewerKindForFile(c.path), c.kind);
    }
}

TEST(DocumentViewerSelector, UnknownExtensionGivesNoneWithALogLine) {
    const ScreenFactory factory = AllViewers();
    ConsoleCapture log;
    // Every viewer is registered, so the null is due to the extension, which the log gives in
    // lower case without its dot.
    EXPECT_EQ(DocumentViewerSelector::getViewerForFile(factory, "/docs/table.CSV", 0), nullptr);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"***OSTX Could Not Find Viewer for Extension csv"});
}

TEST(DocumentViewerSelector, UnregisteredKindsGiveNoneWithoutLogging) {
    ScreenFactory factory;
    ConsoleCapture log;
    // These extensions are known but their screens cannot be made. The log line is kept for
    // unknown extensions, so this case stays silent.
    for (const char* path : {"/a.doc", "/b.xls", "/c.ppt", "/d.pdf", "/e.html"})
        EXPECT_EQ(DocumentViewerSelector::getViewerForFile(factory, path, 0), nullptr) << path;
    EXPECT_TRUE(log.Lines().empty());
}

TEST(DocumentViewerSelector, PdfFallsBackToTheWebViewer) {
    ScreenFactory factory = AllViewers();
    // With its own viewer gone, a PDF goes to the web viewer and, as with other files shown there,
    // the caller's flags (1 here) become 0.
    factory.Remove(ScreenKinds::kPdfViewer);
    const auto screen = DocumentViewerSelector::getViewerForFile(factory, "/x/manual.pdf", 1);
    ASSERT_NE(As(screen), nullptr);
    EXPECT_EQ(As(screen)->kind, ScreenKinds::kWebViewer);
    EXPECT_EQ(As(screen)->args.flags, 0u);
}

TEST(DocumentViewerSelector, SupportedExtensions) {
    EXPECT_TRUE(DocumentViewerSelector::extensionSupported("PPS"));
    EXPECT_FALSE(DocumentViewerSelector::extensionSupported("csv"));
    const auto all = DocumentViewerSelector::getAllSupportedExtensions();
    // The count and both ends of the list are fixed here, so adding or reordering extensions can
    // mean changing these checks.
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(all.front(), "doc");
    EXPECT_EQ(all.back(), "rtf");
}

TEST(NoDrawImage, OneEmptyImageForTheProcess) {
    const QImage* image = kNoDrawImage();
    // The pointer is never null; it is the image behind it that holds no pixels. Callers can
    // compare by address, since a second call gives the same one.
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isNull());
    EXPECT_EQ(kNoDrawImage(), image);
}

} // namespace screen_factory_test
