// The sample documents of a first start: copied once, never over the user's files, and each a
// document LibreOffice reads.
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/sample-documents.h"
#include "appbase/user-defaults.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sample_documents_test {

namespace fs = std::filesystem;

// The order matters: this array is compared directly with the folder listing, so a new sample has
// to go in at its sorted place.
const char* const kNames[] = {"ACME Quote-Word 2003.doc", "ACME Quote-Word 2007.docx",
                              "ACME Sales Numbers.xls", "ACME Slide Deck.ppt",
                              "Brommel Company Overview.pdf"};

// A home that has not been used yet: the Documents folder is only a path here, and nothing has
// created it. The temporary folder is declared first because the file helper's paths are built
// from it.
struct FirstStart {
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "home/Documents")};
    MemoryUserDefaults defaults;
    std::string Local(const std::string& name) const { return files.LocalFilesPath() + "/" + name; }
};

TEST(SampleDocuments, AFirstStartCopiesTheFiveOnce) {
    FirstStart start;
    ASSERT_EQ(SampleDocuments().size(), 5u);
    CopySampleDocumentsIfNeeded(start.files, start.defaults);
    EXPECT_EQ(testsupport::ListFolder(start.files.LocalFilesPath()),
              std::vector<std::string>(std::begin(kNames), std::end(kNames)));
    for (const SampleDocument& sample : SampleDocuments()) {
        const auto bytes = testsupport::ReadAll(start.Local(sample.name));
        EXPECT_GT(sample.size, 1000u) << sample.name;
        // Compares every byte with the embedded data, so a copy that is cut short or altered fails
        // even if its name is right.
        EXPECT_EQ(bytes, std::vector<uint8_t>(sample.data, sample.data + sample.size))
            << sample.name;
    }
    EXPECT_EQ(start.defaults.GetString(kPrefSampleDocumentsInstalled), "YES");
    // Deleted by the user, they stay deleted.
    fs::remove(start.Local(kNames[0]));
    CopySampleDocumentsIfNeeded(start.files, start.defaults);
    // The stored YES stops the second call before it copies, so the missing file is not taken as a
    // reason to restore it.
    EXPECT_FALSE(fs::exists(start.Local(kNames[0])));
}

TEST(SampleDocuments, AFileOfTheUsersIsNeverReplaced) {
    FirstStart start;
    fs::create_directories(start.files.LocalFilesPath());
    // The flag is not set yet, so the copy does run. It must skip the one name that is already
    // there and still write the others.
    std::ofstream(start.Local("ACME Sales Numbers.xls")) << "mine";
    CopySampleDocumentsIfNeeded(start.files, start.defaults);
    EXPECT_EQ(testsupport::ReadAll<std::string>(start.Local("ACME Sales Numbers.xls")), "mine");
    EXPECT_TRUE(fs::exists(start.Local("ACME Slide Deck.ppt")));
}

TEST(SampleDocuments, AFolderThatCannotBeMadeCopiesNothingAndSetsTheFlag) {
    FirstStart start;
    // The home's place is taken by a file.
    std::ofstream(start.dir / "home") << "in the way";
    ConsoleCapture log;
    CopySampleDocumentsIfNeeded(start.files, start.defaults);
    // One line is logged for each of the five samples, so the first failure does not end the loop.
    EXPECT_EQ(log.Lines().size(), 5u);
    EXPECT_FALSE(fs::exists(start.files.LocalFilesPath()));
    // The flag is set even though nothing was copied, so later starts do not try again.
    EXPECT_EQ(start.defaults.GetString(kPrefSampleDocumentsInstalled), "YES");
}

TEST(SampleDocumentsPeer, LibreOfficeConvertsAllFiveInOneCall) {
    FirstStart start;
    CopySampleDocumentsIfNeeded(start.files, start.defaults);
    std::vector<std::string> inputs;
    for (const char* name : kNames)
        inputs.push_back(start.Local(name));
    // The output needs its own folder because one of the samples is already a PDF, and its
    // converted copy has the same file name.
    const std::string out = start.dir / "pdf";
    fs::create_directories(out);
    const auto r = testsupport::SofficeConvert(start.dir.str(), "pdf", out, inputs);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : kNames) {
        // The converter replaces the extension, so "ACME Slide Deck.ppt" becomes "ACME Slide
        // Deck.pdf". The samples need distinct stems, or one result would overwrite another.
        const std::string pdf = out + "/" + fs::path(name).stem().string() + ".pdf";
        ASSERT_TRUE(fs::exists(pdf)) << name << "\n" << r.out << r.err;
        EXPECT_GT(fs::file_size(pdf), 1000u) << name;
    }
}

} // namespace sample_documents_test
