// The presentation screen's slide and notes over corpus decks (tables, pictures, charts, both
// formats): every slide written as its one-slide file and drawn from it by the slide view's
// renderer is the picture `ostx slides render` draws of that slide of the whole deck, within a
// small tolerance; the notes view's text of every slide is `ostx slides notes`' text. The web
// viewer draws a macro-enabled deck's slides the same way.
#include "app/shell/web-view-content.h"
#include "app/slides/slide-deck-page-renderer.h"
#include "app/slides/slide-file-renderer.h"
#include "app/slides/slide-picture-image.h"
#include "app/slides/stagewell-notes.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "app/ui/page-renderers.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace slide_views_corpus_test {

namespace fs = std::filesystem;

const char* const kDecks[] = {
    "poi/slideshow/table-with-theme.pptx", // a table with a theme's styles
    "poi/slideshow/line-chart.pptx",       // a chart
    "poi/slideshow/PictureTypeZero.ppt",   // pictures
    "poi/slideshow/bullets.ppt",           // text with bullets
    "poi/slideshow/headers_footers.ppt",   // several slides, footers
};

constexpr int kWidth = 320;
constexpr int kMaxSlidesPerDeck = 4;

/// An open deck on the engine, its notes view given a canvas as the screen's file object does.
class Deck {
public:
    explicit Deck(const std::string& path) {
        m_fonts = new DFontManagerQuartz;
        EXPECT_EQ(m_fonts->Init(), kResultOk);
        m_canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, 100, 100};
        EXPECT_EQ(m_canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, m_fonts), kResultOk);
        EXPECT_EQ(sgw_get_file_instance(nullptr, nullptr, &m_file), kResultOk);
        const std::u16string wide = QString::fromStdString(path).toStdU16String();
        sgw_file_signature signature{};
        sgw_file_format_type format = kSgwFormatUnknown;
        m_open = sgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                    nullptr, &signature, &format);
        if (m_open == kResultOk)
            m_open = sgw_file_set_canvas_buffer(m_file, Brommel_Ostrane_Stagewell::kSgwViewNotes,
                                                m_canvas, 100, 100);
    }
    ~Deck() {
        sgw_file_close_file(m_file);
        sgw_release_file_instance(&m_file);
        (void)m_canvas->ReleaseCanvas();
        (void)m_fonts->ReleaseFontManager();
    }
    ResultCode open() const { return m_open; }
    sgw_file* file() const { return m_file; }
    int slides() const {
        int count = 0;
        EXPECT_EQ(sgw_get_slide_count(m_file, &count), kResultOk);
        return count;
    }

private:
    DFontManagerQuartz* m_fonts = nullptr;
    DCanvasQuartzBitmap* m_canvas = nullptr;
    sgw_file* m_file = nullptr;
    ResultCode m_open = kErrFailed;
};

/// How many pixels differ by more than `tolerance` in a channel.
size_t DifferingPixels(const QImage& a, const QImage& b, int tolerance) {
    size_t differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(ra[x]) - qRed(rb[x])) > tolerance ||
                std::abs(qGreen(ra[x]) - qGreen(rb[x])) > tolerance ||
                std::abs(qBlue(ra[x]) - qBlue(rb[x])) > tolerance)
                ++differ;
        }
    }
    return differ;
}

TEST(SlideFileRendererCorpus, OneSlideFilesDrawAsTheirSlideOfTheDeck) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    for (const char* relative : kDecks) {
        SCOPED_TRACE(relative);
        const std::string deckPath = testsupport::CorpusPath(relative);
        const std::string folder = dir / fs::path(relative).stem().string();
        fs::create_directories(folder);
        const auto run = testsupport::Run({OSTX_OSTX, "slides", "render", deckPath, "--all", folder,
                                           "--width", std::to_string(kWidth)},
                                          120);
        ASSERT_EQ(run.status, 0) << run.err;
        Deck deck(deckPath);
        ASSERT_EQ(deck.open(), kResultOk);
        const int slides = deck.slides();
        ASSERT_GT(slides, 0);
        const std::string extension = fs::path(relative).extension().string();
        // The first slides of the longer decks: each one-slide file is a whole open.
        for (int i = 0; i < std::min(slides, kMaxSlidesPerDeck); ++i) {
            SCOPED_TRACE("slide " + std::to_string(i + 1));
            char name[32];
            std::snprintf(name, sizeof name, "/slide-%03d.png", i + 1);
            const QImage want =
                QImage(QString::fromStdString(folder + name)).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(want.isNull());
            const std::string one = folder + "/slidefile" + extension;
            const std::u16string wide = QString::fromStdString(one).toStdU16String();
            ASSERT_EQ(sgw_file_create_single_slide_file(
                          deck.file(), i, reinterpret_cast<const uint16_t*>(wide.c_str())),
                      kResultOk);
            SlidePicture picture;
            ASSERT_EQ(RenderPresentationSlide(one, 0, want.width(), want.height(), &picture),
                      kResultOk);
            const QImage got = ImageOfSlidePicture(picture);
            ASSERT_EQ(got.size(), want.size());
            // Anti-aliased edges may round differently; the slide itself may not differ.
            const size_t differ = DifferingPixels(got, want, 24);
            EXPECT_LE(differ, size_t(want.width() * want.height() / 200))
                << differ << " pixels differ";
        }
    }

    // A macro-enabled deck in the web viewer: its slides drawn by the same renderer, at the
    // window's size; a damaged one falls back to the page naming the file.
    PageRendererRegistry registry;
    RegisterSlideDeckRenderers(registry);
    const std::string macro = testsupport::CorpusPath("poi/slideshow/testPPT.pptm");
    const std::string folder = dir / "macro";
    fs::create_directories(folder);
    const auto run = testsupport::Run({OSTX_OSTX, "slides", "render", macro, "--all", folder,
                                       "--width", std::to_string(kWidth)},
                                      120);
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage first =
        QImage(QString::fromStdString(folder + "/slide-001.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    webview::WebContent content;
    std::string error;
    ASSERT_EQ(webview::BuildWebContent(macro, first.size(), &registry, "Presentation", &content,
                                       &error),
              kResultOk)
        << error;
    ASSERT_EQ(content.kind, webview::WebContent::Kind::Pages);
    ASSERT_FALSE(content.pages.empty());
    EXPECT_EQ(DifferingPixels(content.pages.front().convertToFormat(QImage::Format_RGB32), first,
                              0),
              0u);
    const std::string damaged = dir / "broken.pptm";
    std::ofstream(damaged) << "PK\x03\x04 not a package";
    ASSERT_EQ(webview::BuildWebContent(damaged, first.size(), &registry, "Presentation",
                                       &content, &error),
              kResultOk);
    EXPECT_EQ(content.kind, webview::WebContent::Kind::FilePage);
}

/// `ostx slides notes`' escaping of a note.
std::string Escaped(const std::u16string& text) {
    std::string out;
    for (const uint8_t b : QString::fromStdU16String(text).toStdString()) {
        static const char kDigits[] = "0123456789ABCDEF";
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += char(b);
        }
    }
    return out;
}

TEST(StagewellNotesCorpus, NotesViewTextIsTheDecksNotes) {
    app_test::EnsureQtApp();
    // Notes of several paragraphs in both formats, and a deck without notes.
    const char* const decks[] = {"poi/slideshow/SampleShow.ppt", "poi/slideshow/SampleShow.pptx",
                                 "poi/slideshow/42474-1.ppt", "poi/slideshow/PictureTypeZero.ppt",
                                 "poi/slideshow/bullets.ppt"};
    std::vector<std::string> args{OSTX_OSTX, "slides", "notes"};
    for (const char* relative : decks)
        args.push_back(testsupport::CorpusPath(relative));
    const auto run = testsupport::Run(args, 120);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    bool someNote = false;
    const StagewellEngineCalls engine;
    for (const char* relative : decks) {
        const std::string path = testsupport::CorpusPath(relative);
        expected += "==> " + path + " <==\n";
        Deck deck(path);
        ASSERT_EQ(deck.open(), kResultOk) << relative;
        for (int i = 0; i < deck.slides(); ++i) {
            StagewellNote note;
            ASSERT_EQ(StagewellReadNote(engine, deck.file(), i, &note), kResultOk)
                << relative << " slide " << i;
            EXPECT_EQ(note.text.size(), note.length);
            // Paragraph ends show as line breaks; the deck keeps them as carriage returns.
            std::u16string engineText = note.text;
            for (char16_t& c : engineText)
                if (c == u'\n')
                    c = u'\r';
            someNote = someNote || !note.text.empty();
            // The selection was brought into the note: a caret at its start.
            EXPECT_EQ(note.selectionStart, 0u);
            EXPECT_EQ(note.selectionEnd, 0u);
            expected += "slide " + std::to_string(i) + ": \"" + Escaped(engineText) + "\"\n";
        }
    }
    EXPECT_TRUE(someNote);
    EXPECT_EQ(run.out, expected);
}

} // namespace slide_views_corpus_test
