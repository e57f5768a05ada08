/*
 * Checks how a file's extension selects its viewer and how the supported extensions are listed.
 * Lookup ignores case and uses only the last extension of the file name; a file without a listed
 * one gets kNone, and for an unlisted extension the lower-cased key is logged.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/viewer-lists.h"

namespace viewer_lists_test {

TEST(DocumentViewerLists, KindByExtensionAnyCase) {
    // The last case has its dot in the directory name, which must not count as an extension.
    const std::pair<const char*, ViewerKind> cases[] = {
        {"/d/Report.DOCX", ViewerKind::kWord},
        {"a.txt", ViewerKind::kWord},
        {"a.docm", ViewerKind::kWord},
        {"a.xlsm", ViewerKind::kSheet},
        {"a.PPS", ViewerKind::kSlides},
        {"a.ppsx", ViewerKind::kSlides},
        {"a.pdf", ViewerKind::kPdf},
        {"a.PDF", ViewerKind::kPdf},
        {"a.pptm", ViewerKind::kWebView},
        {"a.dotx", ViewerKind::kWebView},
        {"a.rtf", ViewerKind::kWebView},
        {"a.zip", ViewerKind::kWebView},
        {"Plan.pages.zip", ViewerKind::kWebView},
        {"a.csv", ViewerKind::kNone},
        {"notes", ViewerKind::kNone},
        {"/d.doc/notes", ViewerKind::kNone},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(DocumentViewerLists::KindForFile(path), kind) << path;
    }
}

TEST(DocumentViewerLists, NoListLogsTheKey) {
    // The capture has to exist before the lookups. The doc lookup must add no line, so exactly one
    // is expected.
    ConsoleCapture capture;
    EXPECT_EQ(DocumentViewerLists::KindForFile("/d/data.CSV"), ViewerKind::kNone);
    EXPECT_EQ(DocumentViewerLists::KindForFile("/d/a.doc"), ViewerKind::kWord);
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"***OSTX Could Not Find Viewer for Extension csv"});
}

TEST(DocumentViewerLists, AllExtensionsInListOrder) {
    auto all = DocumentViewerLists::AllSupportedExtensions();
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(all.front(), "doc");
    EXPECT_EQ(all[4], "xls");
    EXPECT_EQ(all[7], "ppt");
    EXPECT_EQ(all[11], "pdf");
    EXPECT_EQ(all.back(), "rtf");
    // A set drops duplicates, so an equal size proves that no extension is listed twice.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 36u);
    for (const auto& e : all) {
        EXPECT_TRUE(DocumentViewerLists::ExtensionSupported(e)) << e;
    }
    EXPECT_TRUE(DocumentViewerLists::ExtensionSupported("PPS"));
    EXPECT_FALSE(DocumentViewerLists::ExtensionSupported("csv"));
    EXPECT_FALSE(DocumentViewerLists::ExtensionSupported(""));
}

} // namespace viewer_lists_test
