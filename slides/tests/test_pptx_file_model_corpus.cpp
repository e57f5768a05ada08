// Every corpus package through the package model: it opens, or is refused with a code (never a
// crash); its slides, titles and notes can be read; and after the close nothing of the
// document is left in the scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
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

// Whether a slide has a note is learnt by the open's notes walk, without loading the slide; the
// slide's notes object, once loaded, must agree with every answer.
TEST(PptxFileModelCorpus, TheOpenKnowsEverySlidesNoteAsTheSlideDoes) {
    unsigned slides = 0, withNotes = 0;
    for (const std::string& path : pptx_test_support::CorpusPackages()) {
        SCOPED_TRACE(path);
        testsupport::ScopedDir scratch;
        pptx_test_support::FakePlatform platform(scratch.str());
        auto* model = new bos::DXmlPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        if (model->OpenFile(&file, &platform, nullptr, nullptr) == kResultOk) {
            uint16_t count = 0;
            EXPECT_EQ(model->GetSlideCount(&count, false), kResultOk);
            count = std::min<uint16_t>(count, 40);
            std::vector<bool> known(count);
            for (uint16_t i = 0; i < count; ++i) {
                bool has = false;
                ASSERT_EQ(model->SlideHasNote(i, &has), kResultOk) << i;
                known[i] = has;
            }
            for (uint16_t i = 0; i < count; ++i) {
                uint32_t id = 0;
                ASSERT_EQ(model->GetSlideID(i, &id, false), kResultOk);
                bos::ISlide* slide = nullptr;
                ASSERT_EQ(model->GetSlide(id, &slide), kResultOk);
                bool has = !known[i];
                EXPECT_EQ(slide->HasNote(&has), kResultOk);
                slide->Release();
                EXPECT_EQ(has, known[i]) << "slide " << i;
                ++slides;
                withNotes += has ? 1 : 0;
            }
        }
        EXPECT_EQ(model->CloseFile(), kResultOk);
        model->Release();
    }
    // Both answers occur in the corpus.
    EXPECT_GT(withNotes, 0u);
    EXPECT_LT(withNotes, slides);
}

} // namespace pptx_file_model_corpus_test
