// The blank documents and presentation templates the new-document screen copies, as compiled
// into the program: our own engines open each of them, LibreOffice converts them all in one
// call, the blanks hold no text, and each deck has its thumbnail.
#include "app/files/create-new-screen.h"
#include "qt-test-env.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace file_resources_test {

namespace fs = std::filesystem;

// The order matters: the first test hands entries 0 and 1 to the doc command and entries 2 and 3
// to the sheet command, so the Word pair must stay in front.
const char* const kBlanks[] = {"blank.doc", "blank.docx", "blank.xls", "blank.xlsx"};
const char* const kDecks[] = {"Casual", "Corporate", "Simple"};

// Copies a compiled-in resource to a real file, because the programs run below are separate
// processes and cannot open a ":/" path. Only the file name is kept, so ":/files/blank.doc"
// becomes blank.doc directly in the folder.
std::string Extract(const std::string& resource, const std::string& folder) {
    const std::string out = folder + "/" + fs::path(resource).filename().string();
    // QFile::copy refuses to replace an existing file, so an old copy has to go first; a remove
    // that finds nothing is ignored.
    QFile::remove(QString::fromStdString(out));
    EXPECT_TRUE(QFile::copy(QString::fromStdString(resource), QString::fromStdString(out)))
        << resource;
    // Qt resources are read-only and QFile::copy carries that over, so the owner's write
    // permission is put back. This overload throws when the file is missing.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
    return out;
}

testsupport::RunResult Ostx(std::vector<std::string> args) {
    args.insert(args.begin(), OSTX_OSTX);
    return testsupport::Run(args, 120);
}

class FileResourcesPeer : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        EnsureFileResources();
        for (const char* blank : kBlanks)
            blanks.push_back(Extract(std::string(":/files/") + blank, dir.str()));
        // Fills the list as Casual.ppt, Casual.pptx, Corporate.ppt and so on, six paths in all.
        for (const char* deck : kDecks)
            for (const char* ext : {".ppt", ".pptx"})
                decks.push_back(
                    Extract(std::string(":/files/en.lproj/Templates/") + deck + ext, dir.str()));
    }
    testsupport::ScopedDir dir;
    std::vector<std::string> blanks;
    std::vector<std::string> decks;
};

TEST_F(FileResourcesPeer, OurEnginesOpenEveryBlankAndDeck) {
    for (const std::string& doc : {blanks[0], blanks[1]}) {
        const auto info = Ostx({"doc", "info", doc});
        EXPECT_EQ(info.status, 0) << doc << "\n" << info.err;
        // Empty: the main text is at most its closing paragraph mark.
        const auto text = Ostx({"doc", "text", doc});
        EXPECT_EQ(text.status, 0) << text.err;
        // npos means no other character was found, so an empty output and a lone "\r\n" both pass,
        // while "\r\nA" gives 2 and fails.
        EXPECT_EQ(text.out.find_first_not_of("\r\n "), std::string::npos) << doc << text.out;
    }
    const auto sheets = Ostx({"sheet", "info", blanks[2], blanks[3]});
    EXPECT_EQ(sheets.status, 0) << sheets.err;
    const auto cells = Ostx({"sheet", "cells", blanks[2]});
    EXPECT_EQ(cells.status, 0) << cells.err;

    std::vector<std::string> args = {"slides", "info"};
    args.insert(args.end(), decks.begin(), decks.end());
    const auto slides = Ostx(args);
    EXPECT_EQ(slides.status, 0) << slides.err;
    // Either format's line satisfies this search, since "Casual" is part of both Casual.ppt and
    // Casual.pptx.
    for (const char* deck : kDecks)
        EXPECT_NE(slides.out.find(deck), std::string::npos) << slides.out;
}

TEST_F(FileResourcesPeer, LibreOfficeConvertsThemAllInOneCall) {
    std::vector<std::string> inputs = blanks;
    inputs.insert(inputs.end(), decks.begin(), decks.end());
    const std::string out = dir / "pdf";
    fs::create_directories(out);
    const auto run = testsupport::SofficeConvert(dir.str(), "pdf", out, inputs);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& input : inputs) {
        // blank.doc and blank.docx both become blank.pdf; one of each stem is enough.
        const fs::path pdf = fs::path(out) / (fs::path(input).stem().string() + ".pdf");
        // Must stop the test on failure, because file_size throws for a missing file.
        ASSERT_TRUE(fs::exists(pdf)) << input;
        EXPECT_GT(fs::file_size(pdf), 500u) << input;
    }
}

// Runs without the fixture, so it makes its own Qt application and registers the resources itself.
TEST(FileResources, EachDeckHasAThumbnailAndTheMailRowItsImage) {
    app_test::EnsureQtApp();
    EnsureFileResources();
    for (const char* deck : kDecks) {
        const QImage thumbnail(QString(":/ui/images/%1.png").arg(deck));
        // A null image has no pixels to read, so the checks below need this one to end the test.
        ASSERT_FALSE(thumbnail.isNull()) << deck;
        EXPECT_EQ(thumbnail.width(), 96);
        EXPECT_EQ(thumbnail.height(), 72);
        // Drawn, not blank: more than one colour.
        EXPECT_NE(thumbnail.pixel(1, 1), thumbnail.pixel(48, 53)) << deck;
    }
    const QImage attachment(":/ui/images/attachment.png");
    EXPECT_EQ(attachment.size(), QSize(32, 32));
}

} // namespace file_resources_test
