// GIF pictures in .docx bodies are drawn, not replaced by the box with a cross that stands for a
// picture the page cannot show. The corpus documents' GIFs are a photograph (1024 x 768, 256
// colours, drawn at about 236 x 177) and a 200 x 100 logo of 32 colours with a red mark; both
// show colours that nothing else on their first screens has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pixel-render.h"
#include "testsupport/corpus.h"

namespace test_docx_gif_pictures {

using pixelrender::Document;
using pixelrender::Picture;

TEST(DocxGifPicturesCorpus, GifsAreDrawnNotBoxed) {
    struct Case {
        const char* name;
        int minColoured; // pixels whose channels differ by more than 60
    };
    const Case cases[] = {
        {"poi/document/issue_51265_1.docx", 4000},
        {"poi/openxml4j/TestPackageCommon.docx", 300},
        {"poi/openxml4j/OPCCompliance_CoreProperties_AlternateTimezones.docx", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_EQ(doc.Open(testsupport::CorpusPath(c.name), 1024), 0u);
        ASSERT_EQ(doc.LayOutAll(), 0u);
        const Picture p = doc.Render(0, 0, 1024, std::min(doc.Height(), 1400));
        ASSERT_GT(p.width, 0);
        int coloured = 0, boxGrey = 0;
        for (uint32_t px : p.pixels) {
            const int r = int(px >> 16) & 0xFF, g = int(px >> 8) & 0xFF, b = int(px) & 0xFF;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 60)
                ++coloured;
            if (px == 0xC0C0C0)
                ++boxGrey;
        }
        EXPECT_GE(coloured, c.minColoured);
        // The box is filled with this grey over the whole picture (tens of thousands of pixels);
        // the logo's own greys, scaled, give about a hundred.
        EXPECT_LT(boxGrey, 1000);
    }
}

} // namespace test_docx_gif_pictures
