// Every corpus package through the package model: it opens, or is refused with a code (never a
// crash); its slides, titles and notes can be read; and after the close nothing of the
// document is left in the scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "pptx_test_fakes.h"
#include "pptx_test_support.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace pptx_file_model_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

TEST(PptxFileModelCorpus, EveryPackageOpensOrGivesACodeAndLeavesNothing) {
    const std::vector<std::string> files = pptx_test_support::CorpusPackages();
    ASSERT_GT(files.size(), 20u);
    unsigned opened = 0;
    std::set<std::string> openedNames;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string name = std::filesystem::path(path).filename().string();
        testsupport::ScopedDir scratch;
        pptx_test_support::FakePlatform platform(scratch.str());
        auto* model = new bos::DXmlPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        const ResultCode rc = model->OpenFile(&file, &platform, nullptr, nullptr);
        if (rc == kResultOk) {
            ++opened;
            openedNames.insert(name);
            uint16_t count = 0;
            EXPECT_EQ(model->GetSlideCount(&count, false), kResultOk);
            uint32_t outline = 0, notes = 0;
            EXPECT_EQ(model->GetOutlineCharacterCount(&outline), kResultOk);
            EXPECT_EQ(model->GetNoteCharacterCount(&notes), kResultOk);
            for (uint16_t i = 0; i < count && i < 40; ++i) {
                uint32_t id = 0;
                ASSERT_EQ(model->GetSlideID(i, &id, false), kResultOk);
                VString title;
                EXPECT_EQ(model->GetSlideTitle(id, &title), kResultOk);
            }
            uint16_t first = 0, last = 0;
            EXPECT_EQ(model->GetSlideshowRange(&first, &last), kResultOk);
            EXPECT_LE(first, last);
            EXPECT_LT(last, count == 0 ? 1 : count);
        } else {
            std::printf("refused %08X %s\n", unsigned(rc), name.c_str());
        }
        EXPECT_EQ(model->CloseFile(), kResultOk);
        model->Release();
        EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
    }
    // Neither a table-style part nor document properties: still a presentation.
    EXPECT_TRUE(openedNames.count("ececapstonespring2012.pptx"));
    EXPECT_GT(opened, files.size() * 3 / 4);
}

} // namespace pptx_file_model_corpus_test
