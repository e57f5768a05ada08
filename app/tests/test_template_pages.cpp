// Word-processing templates in the web viewer: the pages the registered renderer draws at the
// window's size are the strips `ostx doc pages` writes at that width and height, image for
// image; a template the engine cannot open falls back to the page naming it.
#include "app/shell/web-view-content.h"
#include "app/ui/page-renderers.h"
#include "app/wordproc/template-page-renderer.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace template_pages_test {

namespace fs = std::filesystem;

/// `ostx doc pages` of `path` at `size`: the strips as images, in order.
std::vector<QImage> OstxPages(const std::string& path, QSize size, const std::string& folder) {
    const auto run = testsupport::Run({OSTX_OSTX, "doc", "pages", path, folder, "--width",
                                       std::to_string(size.width()), "--height",
                                       std::to_string(size.height())},
                                      120);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<QImage> out;
    const int count = std::atoi(run.out.c_str());
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/strip-%04d.png", i);
        QImage image(QString::fromStdString(folder + name));
        EXPECT_FALSE(image.isNull()) << name;
        out.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
    return out;
}

/// A binary template: a corpus document with the FIB's template bit (fDot, [MS-DOC] FibBase
/// bit 0 of the flags at offset 10) set.
std::string MakeDot(const std::string& folder) {
    const std::string out = folder + "/letter.dot";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), out);
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    // The FIB starts the WordDocument stream, the first sector after the header in this file.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t fib = bytes.find(std::string("\xEC\xA5", 2), 512);
    EXPECT_NE(fib, std::string::npos);
    f.seekp(std::streamoff(fib + 10));
    f.put(char(uint8_t(bytes[fib + 10]) | 1));
    return out;
}

TEST(TemplatePagesCorpus, PagesAreThoseOfOstxDocPages) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    PageRendererRegistry registry;
    RegisterWordTemplateRenderers(registry);
    const struct {
        std::string path;
        QSize size;
    } cases[] = {
        {MakeDot(dir.str()), {480, 320}},
        {testsupport::CorpusPath("poi/document/ChronologicalResume.dotx"), {640, 900}},
        {testsupport::CorpusPath("poi/document/test.dotx"), {320, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string folder = dir / ("pages-" + fs::path(c.path).filename().string());
        const std::vector<QImage> want = OstxPages(c.path, c.size, folder);
        ASSERT_FALSE(want.empty());
        webview::WebContent content;
        std::string error;
        ASSERT_EQ(webview::BuildWebContent(c.path, c.size, &registry, "Template", &content,
                                           &error),
                  kResultOk)
            << error;
        ASSERT_EQ(content.kind, webview::WebContent::Kind::Pages);
        ASSERT_EQ(content.pages.size(), std::min(want.size(), webview::kMaxRenderedPages));
        for (size_t i = 0; i < content.pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            const QImage got = content.pages[i].convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(got.size(), want[i].size());
            EXPECT_TRUE(got == want[i]) << "pixels differ";
        }
    }
}

TEST(TemplatePagesCorpus, WhatCannotBeDrawnIsNamed) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string damaged = dir / "broken.dotx";
    std::ofstream(damaged) << "PK\x03\x04 not a package";
    std::vector<QImage> pages(1);
    EXPECT_FALSE(RenderWordTemplatePages(damaged, {320, 200}, 10, &pages));
    EXPECT_TRUE(pages.empty());
    PageRendererRegistry registry;
    RegisterWordTemplateRenderers(registry);
    webview::WebContent content;
    std::string error;
    ASSERT_EQ(webview::BuildWebContent(damaged, {320, 200}, &registry, "Template", &content,
                                       &error),
              kResultOk);
    EXPECT_EQ(content.kind, webview::WebContent::Kind::FilePage);
    // A view with no room draws nothing rather than a canvas of no size.
    const std::string dotx = testsupport::CorpusPath("poi/document/test.dotx");
    EXPECT_FALSE(RenderWordTemplatePages(dotx, {0, 200}, 10, &pages));
    EXPECT_FALSE(RenderWordTemplatePages(dotx, {320, 200}, 0, &pages));
    // The page limit holds.
    ASSERT_TRUE(RenderWordTemplatePages(dotx, {320, 20}, 2, &pages));
    EXPECT_EQ(pages.size(), 2u);
}

} // namespace template_pages_test
