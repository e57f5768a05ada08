// Every .docx and .docm of the corpus through the module interface only: it opens, or is refused
// with one of the package codes; what opens is laid out whole in every view (chunks of 5,000
// characters, 1024 pixels at 96 dpi) without a failure, each view's lines reach its story's end,
// the main view's first screen is drawn, and each line of it that holds visible text shows ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/zip.h"
#include "pixel-render.h"
#include "testsupport/corpus.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/view-blocks.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/small-props.h"

namespace test_docx_engine_corpus {

namespace {

namespace fs = std::filesystem;
using pixelrender::Document;
using pixelrender::Picture;

std::vector<std::string> CorpusPackages() {
    std::vector<std::string> packages;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".docx" || ext == ".docm"))
            packages.push_back(e.path().string());
    }
    std::sort(packages.begin(), packages.end());
    return packages;
}

/// The codes a package may be refused with: not a word-processing package (a damaged or
/// truncated archive, another kind of package), relationships or content types that cannot be
/// read, an encrypted package without its password or with an encryption other than the
/// standard one, and a damaged entry (its checksum).
bool IsRefusal(ResultCode rc) {
    return rc == kErrWordNotRecognized || rc == kErrXmlWordCorruptPackage ||
           rc == kErrXmlWordNotWordPackage || rc == 0x07370302 || rc == 0x07370331 ||
           rc == 0x07373206 || rc == kErrZipDamaged;
}

/// Whether a character's colour is darker than mid-grey (automatic colour is black; an RGB
/// value of its own comes first, else the ico index's colour of [MS-DOC] Ico).
bool IsDark(const wdSmallCHP& chp) {
    static const uint32_t kIco[17] = {0,        0,        0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                      0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                      0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
    const unsigned ico = (chp.issIco >> 8) & 0x1F;
    const uint32_t c = chp.cv != 0 ? chp.cv & 0xFFFFFF : ico < 17 ? kIco[ico] : 0;
    return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128;
}

/// The lines of the main view outside tables, top to bottom, that hold more than two
/// characters: each must show ink in its band of the first screen.
void CheckInk(Document& doc, const Picture& screen, const std::string& name) {
    DLineManager* lines = doc.pagination->pagination->GetLineManager(pgw_view_mode(0));
    DViewBlockListManager* blocks =
        doc.pagination->pagination->GetViewBlockListManager(pgw_view_mode(0));
    ASSERT_NE(lines, nullptr);
    IModel* model = PgwFileModel(doc.file);
    int32_t top = 0;
    for (uint32_t i = 0; i < lines->GetNumLines() && top < screen.height; ++i) {
        DLineInfo line{};
        ASSERT_EQ(lines->GetLineInfoByIdx(i, &line), 0u);
        uint32_t index = 0;
        ViewBlockType type = kViewBlockParagraph;
        if (blocks->GetIndexForCharOffset(0, line.start, &index, false) != 0 ||
            blocks->GetBlockInfoForIndex(0, index, nullptr, nullptr, nullptr, nullptr, &type) !=
                0 ||
            type != kViewBlockParagraph)
            return; // a table: the line store no longer runs down the view
        // Visible text: a letter or digit that is displayed (field codes and hidden text are not).
        bool text = false;
        VString chars;
        if (line.end > line.start &&
            model->GetText(kDomainMain, line.start, line.end - line.start, &chars) == 0) {
            for (unsigned k = 0; k < chars.GetNumChars() && !text; ++k) {
                const uint16_t c = chars.GetUCharAt(k);
                if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                    continue;
                uint8_t shown = 1;
                if (model->GetDisplayableRange(kDomainMain, line.start + k, nullptr, nullptr,
                                               &shown, nullptr) == 0 &&
                    shown) {
                    wdSmallCHP chp;
                    uint32_t s = 0, e = 0;
                    // Light text (white, a pale heading colour) shows no pixel darker than
                    // mid-grey: only dark text is asked for.
                    text =
                        model->GetCharacterFormat(kDomainMain, line.start + k, &s, &e, &chp) == 0 &&
                        (chp.flags & ChpFlags::kVanish) == 0 && IsDark(chp);
                }
            }
        }
        if (text && line.height > 4 && top + line.height <= screen.height) {
            EXPECT_GT(pixelrender::InkIn(screen, 0, top, screen.width, top + line.height), 0)
                << name << ": line " << i << " at y " << top;
        }
        top += line.height;
    }
}

TEST(DocxEngineCorpus, EveryPackageOpensOrIsRefusedLaysOutAndDraws) {
    const std::vector<std::string> packages = CorpusPackages();
    ASSERT_GT(packages.size(), 100u);
    unsigned opened = 0;
    std::map<ResultCode, unsigned> refused;
    for (const std::string& path : packages) {
        const std::string name = fs::path(path).filename().string();
        SCOPED_TRACE(name);
        Document doc;
        const ResultCode rc = doc.Open(path, 1024, 0x1F);
        if (rc != kResultOk) {
            EXPECT_TRUE(IsRefusal(rc)) << std::hex << rc;
            ++refused[rc];
            continue;
        }
        ++opened;
        ASSERT_EQ(doc.LayOutAll(), 0u);
        IModel* model = PgwFileModel(doc.file);
        ASSERT_NE(model, nullptr);
        // Each view's lines end at its story's end.
        for (int view = 0; view < 5; ++view) {
            DLineManager* lines = doc.pagination->pagination->GetLineManager(pgw_view_mode(view));
            uint32_t start = 0, end = 0;
            if (!lines || lines->GetNumLines() == 0 ||
                model->GetDomainRange(MapViewModeToDomain(pgw_view_mode(view)), &start, &end) != 0)
                continue;
            DLineInfo last{};
            ASSERT_EQ(lines->GetLineInfoByIdx(lines->GetNumLines() - 1, &last), 0u);
            EXPECT_EQ(last.end, end - start) << "view " << view;
        }
        const int32_t height = doc.Height();
        if (height <= 0)
            continue;
        const Picture screen = doc.Render(0, 0, 1024, std::min(height, 768));
        ASSERT_EQ(screen.width, 1024);
        CheckInk(doc, screen, name);
    }
    EXPECT_GE(opened, 100u);
    for (const auto& [code, count] : refused)
        std::printf("refused with 0x%08X: %u\n", code, count);
}

} // namespace

} // namespace test_docx_engine_corpus
