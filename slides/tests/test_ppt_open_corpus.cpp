// Every .ppt and .pps of the corpus opens or gives a code; open ones leave their working files
// as they should and keep their watched containers' lengths true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_open_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

std::vector<std::string> CorpusPresentations() {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ppt" || ext == ".pps")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// The children of a container fill it exactly.
::testing::AssertionResult ChildrenFill(VFile* stream, uint32_t offset, uint32_t length) {
    uint32_t at = offset + 8;
    const uint32_t end = offset + 8 + length;
    while (at < end) {
        uint32_t child = 0;
        if (bos::ReadRecordFlagsIdLen(stream, at, nullptr, nullptr, &child) != 0)
            return ::testing::AssertionFailure() << "unreadable child at " << at;
        at += 8 + child;
    }
    if (at != end)
        return ::testing::AssertionFailure() << "children end at " << at << ", not " << end;
    return ::testing::AssertionSuccess();
}

TEST(PptOpenCorpus, EveryPresentationOpensOrGivesACode) {
    const std::vector<std::string> files = CorpusPresentations();
    ASSERT_GT(files.size(), 50u);
    const std::set<std::string> encrypted = {"Password_Protected-hello.ppt",
                                             "Password_Protected-56-hello.ppt",
                                             "Password_Protected-np-hello.ppt",
                                             "cryptoapi-proc2356.ppt", "rc4cryptoapi_password.ppt"};
    unsigned opened = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string name = std::filesystem::path(path).filename().string();
        testsupport::ScopedDir scratch;
        ppt_test_deck::TestPlatform platform(scratch.str());
        auto* model = new bos::DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        const ResultCode rc = model->OpenFile(&file, &platform, nullptr, nullptr);
        if (encrypted.count(name)) {
            EXPECT_EQ(rc, bos::kErrPptEncrypted);
            EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
        }
        if (rc == 0) {
            ++opened;
            EXPECT_EQ(testsupport::ListFolder(scratch.str()).size(), 4u);
            VFile* stream = model->GetDocStream();
            ASSERT_EQ(model->FlushWatchedContainers(), 0u);
            const bos::DWatchedContainers& watched = model->GetWatchedContainers();
            for (unsigned i = 0; i < watched.GetCount(); ++i) {
                bos::PrvWatchedContainer entry{};
                ASSERT_EQ(watched.GetEntry(i, &entry), 0u);
                uint32_t header = 0;
                ASSERT_EQ(bos::ReadRecordFlagsIdLen(stream, entry.offset, nullptr, nullptr,
                                                    &header),
                          0u);
                EXPECT_EQ(header, entry.length) << "container at " << entry.offset;
                EXPECT_TRUE(ChildrenFill(stream, entry.offset, entry.length));
            }
        } else {
            std::printf("refused %08X %s\n", unsigned(rc), name.c_str());
        }
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
        EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
    }
    EXPECT_GT(opened, files.size() * 3 / 4);
}

} // namespace ppt_open_corpus_test
