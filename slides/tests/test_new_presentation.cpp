// The built-in new presentations: the kept .ppt against its generator, both formats written
// to a path and read back by the project's own readers, and the failures that must leave no
// file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/docprops.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/new-presentation.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace new_presentation_test {

namespace bos = Brommel_Ostrane_Stagewell;

std::string KeptPpt() {
    return bos::DResourceManagerCocoaTouch::GetResourceFolder() + "/newPresentation.ppt";
}

TEST(NewPresentation, KeptPptIsWhatTheGeneratorMakes) {
    std::vector<uint8_t> generated;
    ASSERT_EQ(bos::GenerateNewPptTemplate(&generated), 0u);
    const std::vector<uint8_t> kept = testsupport::ReadAll(KeptPpt());
    if (generated != kept) {
        // Leave the new bytes where a developer who changed the generator can take them.
        const std::string fresh =
            (std::filesystem::temp_directory_path() / "newPresentation.ppt").string();
        testsupport::WriteAll(fresh, generated);
        FAIL() << KeptPpt() << " differs from the generator's output, written to " << fresh;
    }
    // Generating twice gives the same bytes: nothing of the moment goes into the file.
    std::vector<uint8_t> again;
    ASSERT_EQ(bos::GenerateNewPptTemplate(&again), 0u);
    EXPECT_EQ(again, generated);
}

/// The streams of a compound file by name, with their sizes.
std::vector<std::pair<std::string, unsigned long>> Streams(const std::string& path) {
    std::vector<std::pair<std::string, unsigned long>> out;
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    DHandleStruct* storage = nullptr;
    EXPECT_EQ(OleOpenDocFile(&file, 0, &storage), 0u);
    if (!storage)
        return out;
    _oledir entry{};
    for (unsigned long i = 0; OleGetElement(storage, i, &entry) == 0; ++i)
        out.emplace_back(entry.name, entry.size);
    EXPECT_EQ(OleCloseStorage(storage), 0u);
    return out;
}

class NewPresentationFile : public ::testing::Test {
protected:
    testsupport::ScopedDir dir;
};

TEST_F(NewPresentationFile, PptHasFourStreamsAndOpensAsOneSlideInArial) {
    const std::string path = dir / "new.ppt";
    ASSERT_EQ(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPpt), 0u);
    EXPECT_EQ(testsupport::ReadAll(path), testsupport::ReadAll(KeptPpt()));

    std::vector<std::string> names;
    for (const auto& [name, size] : Streams(path)) {
        names.push_back(name);
        EXPECT_GT(size, 0u) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"\x05" "DocumentSummaryInformation",
                                               "\x05SummaryInformation", "Current User",
                                               "PowerPoint Document"}));

    // The binary model opens it: one slide, one font, the title in its properties.
    testsupport::ScopedDir scratch;
    ppt_test_deck::TestPlatform platform(scratch.str());
    auto* model = new bos::DPowerPointFile();
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
    uint16_t count = 0;
    EXPECT_EQ(model->GetSlideCount(&count, true), 0u);
    EXPECT_EQ(count, 1);
    uint16_t charSet = 0, pitch = 0, family = 0, name[32] = {};
    EXPECT_EQ(model->GetFontInfo(0, &charSet, &pitch, &family, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Arial");
    EXPECT_NE(model->GetFontInfo(1, &charSet, &pitch, &family, name, sizeof name), 0u);
    doc_props_t props{};
    EXPECT_EQ(model->GetDocProperties(&props), 0u);
    std::string title(64, '\0');
    EXPECT_EQ(props.title.GetString(title.data(), unsigned(title.size()), VString::kEncodeUTF8),
              0u);
    EXPECT_STREQ(title.c_str(), "Slide 1");
    EXPECT_EQ(model->CloseFile(), 0u);
    model->Release();
}

TEST_F(NewPresentationFile, PptxHoldsEveryPartDeflatedButTheThumbnail) {
    const std::string path = dir / "new.pptx";
    ASSERT_EQ(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPptx), 0u);
    // Zipping again gives the same bytes.
    std::vector<uint8_t> again;
    ASSERT_EQ(bos::GetNewPresentationBytes(bos::kNewPresentationPptx, &again), 0u);
    EXPECT_EQ(testsupport::ReadAll(path), again);

    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    ASSERT_NE(zip, nullptr);
    std::vector<std::string> names;
    std::string presentation;
    for (int rc = unzGoToFirstFile(zip); rc == ZipOk; rc = unzGoToNextFile(zip)) {
        ZipEntryInfo info{};
        char name[256] = {};
        ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  ZipOk);
        names.push_back(name);
        EXPECT_EQ(info.compressionMethod, std::string(name) == "docProps/thumbnail.jpeg" ? 0u : 8u)
            << name;
        // Every entry reads whole with its CRC-32 right.
        ASSERT_EQ(unzOpenCurrentFile(zip), ZipOk);
        std::string data;
        char buffer[4096];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, size_t(n));
        EXPECT_EQ(n, 0) << name;
        EXPECT_EQ(unzCloseCurrentFile(zip), ZipOk) << name;
        if (std::string(name) == "ppt/presentation.xml")
            presentation = data;
    }
    EXPECT_EQ(unzClose(zip), ZipOk);
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(names.front(), "[Content_Types].xml");
    EXPECT_NE(presentation.find("<p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>"),
              std::string::npos);
    EXPECT_NE(presentation.find("<p:sldId id=\"256\""), std::string::npos);
}

TEST_F(NewPresentationFile, RefusalsTouchNothing) {
    const std::string path = dir / "new.ppt";
    EXPECT_EQ(bos::CreateNewPresentationFile(path.c_str(), 2), kErrBadArgument);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(bos::CreateNewPresentationFile(static_cast<const char*>(nullptr), 0),
              kErrBadArgument);
    EXPECT_EQ(bos::WriteNewPresentation(nullptr, 0), kErrBadArgument);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(bos::ZipNewPptxTemplate((dir / "none").c_str(), &bytes), kErrFileCannotOpen);
}

// A full disk at any write: the result says so and no file is left.
TEST_F(NewPresentationFile, FullDiskLeavesNoFile) {
    for (uint32_t format : {0u, 1u}) {
        SCOPED_TRACE(format);
        const std::string path = dir / (format ? "full.pptx" : "full.ppt");
        testsupport::FaultyIo io;
        io.failWritesAfter = 0;
        io.writeErrno = ENOSPC;
        {
            testsupport::IoScope scope(&io);
            EXPECT_EQ(bos::CreateNewPresentationFile(path.c_str(), format),
                      bos::kErrNewPresentationNotWritten);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(testsupport::ListFolder(dir.str()).empty());
    }
}

TEST_F(NewPresentationFile, EveryFailureLeavesNoFileOrAWholeOne) {
    const std::string path = dir / "each.ppt";
    const std::vector<uint8_t> kept = testsupport::ReadAll(KeptPpt());
    const int points = testsupport::FailEachCall(
        [&] { std::filesystem::remove(path); },
        [&] { return bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPpt); },
        [&](int, ResultCode rc) {
            if (rc != 0)
                EXPECT_FALSE(std::filesystem::exists(path));
            else
                EXPECT_EQ(testsupport::ReadAll(path), kept);
        });
    EXPECT_GT(points, 3);
}

} // namespace new_presentation_test
