// The package model's services to its parts: slide identifiers below 256 refused, one theme
// part per path, one table-style part per document, and the codes of missing parts.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_fakes.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/new-presentation.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-slide-cache.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "testsupport/scoped-dir.h"

namespace pptx_parent_services_test {

namespace bos = Brommel_Ostrane_Stagewell;

// These constants are the parts that OpenDeck zips into one small package. Here the two Default
// entries give a type by file extension, so the theme and the table styles are plain
// application/xml, while the Override gives the presentation part its own type.
const char* const kContentTypes =
    "<?xml version=\"1.0\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/ppt/presentation.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>";
// The target is relative to the package root. This is the link that leads from the package to its
// presentation part.
const char* const kRootRels =
    "<?xml version=\"1.0\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>";
// The slide list is empty on purpose: with this deck no slide identifier can be found, which the
// identifier test relies on.
const char* const kPresentation =
    "<?xml version=\"1.0\"?><p:presentation "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<p:sldIdLst/><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>";
// These targets are relative to the folder of the presentation part, so theme/theme1.xml means
// ppt/theme/theme1.xml, the name it is zipped under and the path the tests ask for.
const char* const kPresentationRels =
    "<?xml version=\"1.0\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/theme\" Target=\"theme/theme1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/tableStyles\" Target=\"tableStyles.xml\"/></Relationships>";
const char* const kTheme =
    "<?xml version=\"1.0\"?><a:theme "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
    "<a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"112233\"/></a:dk1>"
    "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Georgia\"/>"
    "</a:majorFont><a:minorFont><a:latin typeface=\"Verdana\"/></a:minorFont></a:fontScheme>"
    "</a:themeElements></a:theme>";
const char* const kTableStyles =
    "<?xml version=\"1.0\"?><a:tblStyleLst "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" def=\"{X}\"/>";

// Makes a malloc copy, terminator included. The tests pass a new copy to each GetTheme call and
// neither free nor reuse it afterwards.
char* Dup(const char* text) {
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// Prepares a package, a platform and a model, but does not open the package: each test calls
// OpenFile itself, so it can stop at a failing code or open another file. The folder is declared
// first and so destroyed last, after the file and the platform that use paths inside it.
struct OpenDeck {
    testsupport::ScopedDir dir;
    std::unique_ptr<pptx_test_support::FakePlatform> platform;
    VFile file;
    bos::DXmlPowerPointFile* model = nullptr;

    OpenDeck() {
        // The folder must exist before its path is handed to the platform. The path ends in a
        // slash, so a name appended straight to it lands inside the folder.
        std::filesystem::create_directory(dir.path() / "scratch");
        platform = std::make_unique<pptx_test_support::FakePlatform>(
            (dir.path() / "scratch").string() + "/");
        const std::string path = (dir.path() / "deck.pptx").string();
        // EXPECT is used because a fatal ASSERT cannot return from a constructor. After a failure
        // here construction goes on, and the ASSERT on OpenFile in the test body is what stops the
        // test.
        EXPECT_TRUE(pptx_test_support::WriteZip(
            path, {{"[Content_Types].xml", kContentTypes},
                   {"_rels/.rels", kRootRels},
                   {"ppt/presentation.xml", kPresentation},
                   {"ppt/_rels/presentation.xml.rels", kPresentationRels},
                   {"ppt/theme/theme1.xml", kTheme},
                   {"ppt/tableStyles.xml", kTableStyles}}));
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        model = new bos::DXmlPowerPointFile();
    }
    // Runs also when an ASSERT leaves the test early. The file is closed while the model still
    // exists, and the model is then given up through Release, not delete.
    ~OpenDeck() {
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
    }
};

TEST(PptxParentServices, SlideIdentifiersBelow256AreRefused) {
    OpenDeck deck;
    ASSERT_EQ(deck.model->OpenFile(&deck.file, deck.platform.get(), nullptr, nullptr), kResultOk);
    // 255 is the last refused value, and 256 is tried separately below.
    for (uint32_t id : {0u, 1u, 255u}) {
        SCOPED_TRACE(id);
        // The pointer starts as a non-null dummy that is never dereferenced, so the null check
        // proves that a refused call clears its output.
        bos::ISlide* slide = reinterpret_cast<bos::ISlide*>(&deck);
        EXPECT_EQ(deck.model->GetSlide(id, &slide), 0x07372C07u);
        EXPECT_EQ(slide, nullptr);
    }
    // Identifiers the presentation does not list are not found either.
    bos::ISlide* slide = nullptr;
    // 256 is the lowest identifier past the refused range, and 0x80000000 is where master
    // identifiers begin. Both are well formed but absent, so the test asks for failure without
    // fixing the code.
    EXPECT_NE(deck.model->GetSlide(256, &slide), kResultOk);
    EXPECT_EQ(slide, nullptr);
    EXPECT_NE(deck.model->GetSlide(0x80000000u, &slide), kResultOk);
    EXPECT_EQ(slide, nullptr);
}

TEST(PptxParentServices, ThemeAskedTwiceIsLoadedOnce) {
    OpenDeck deck;
    ASSERT_EQ(deck.model->OpenFile(&deck.file, deck.platform.get(), nullptr, nullptr), kResultOk);
    // Counted after opening, because opening may already have loaded the theme. The count may then
    // stay the same or grow by one; a second load of the same path would make it before + 2 and
    // fail.
    const uint32_t before = deck.model->GetThemeCacheCount();
    bos::DXmlThemePart* first = nullptr;
    bos::DXmlThemePart* second = nullptr;
    // The two calls pass different buffers with equal text, so getting the same object back shows
    // that the theme is matched by path text, not by pointer.
    ASSERT_EQ(deck.model->GetTheme(Dup("ppt/theme/theme1.xml"), &first), kResultOk);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(deck.model->GetTheme(Dup("ppt/theme/theme1.xml"), &second), kResultOk);
    EXPECT_EQ(first, second);
    EXPECT_LE(deck.model->GetThemeCacheCount(), before + 1);

    // Starts as a valid part, so the null check shows that a failed lookup resets the output. A
    // null path gives the same code as a part that is absent.
    bos::DXmlThemePart* missing = first;
    EXPECT_EQ(deck.model->GetTheme(Dup("ppt/theme/theme9.xml"), &missing), 0x07372C01u);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(deck.model->GetTheme(nullptr, &missing), 0x07372C01u);
}

TEST(PptxParentServices, SecondTableStylePathIsIgnored) {
    OpenDeck deck;
    ASSERT_EQ(deck.model->OpenFile(&deck.file, deck.platform.get(), nullptr, nullptr), kResultOk);
    bos::DXmlTableStylePart* first = nullptr;
    ASSERT_EQ(deck.model->GetTableStyle("ppt/tableStyles.xml", &first), kResultOk);
    ASSERT_NE(first, nullptr);
    bos::DXmlTableStylePart* second = nullptr;
    // This path names a real part of another kind. Once the document has its table-style part, the
    // call succeeds and returns that part whatever the path says, even for null.
    EXPECT_EQ(deck.model->GetTableStyle("ppt/theme/theme1.xml", &second), kResultOk);
    EXPECT_EQ(second, first);
    EXPECT_EQ(deck.model->GetTableStyle(nullptr, &second), kResultOk);
    EXPECT_EQ(second, first);
}

TEST(PptxParentServices, WorkingStreamCodes) {
    OpenDeck deck;
    ASSERT_EQ(deck.model->OpenFile(&deck.file, deck.platform.get(), nullptr, nullptr), kResultOk);
    struct Case {
        const char* path;
        bool relsRequired;
        ResultCode expected;
        bool relsStream;
    };
    // The table-style part exists but has no relationships part in the package. That is accepted
    // while relationships are optional and gets a code of its own when they are required. The
    // slide path is absent altogether and gives the same code as a missing theme.
    const Case cases[] = {
        {"ppt/tableStyles.xml", false, kResultOk, false},
        {"ppt/tableStyles.xml", true, 0x07372C19u, false},
        {"ppt/slides/slide1.xml", false, 0x07372C01u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IZuvShiftStream* part = nullptr;
        IZuvShiftStream* rels = nullptr;
        EXPECT_EQ(deck.model->GetTempFiles(c.path, c.relsRequired, bos::kXmlTempReadOnly, &part,
                                           &rels),
                  c.expected);
        // In the second case the part itself exists, yet the failing call must hand out no stream
        // for it.
        EXPECT_EQ(part != nullptr, c.expected == kResultOk);
        EXPECT_EQ(rels != nullptr, c.relsStream);
        // Called after failures too, when both pointers are null, so it must accept null streams
        // as well as clear the ones it releases.
        deck.model->ReleaseTempFiles(&part, &rels);
        EXPECT_EQ(part, nullptr);
        EXPECT_EQ(rels, nullptr);
    }
}

TEST(PptxParentServices, SlidesAndMastersComeFromTheirCaches) {
    OpenDeck deck;
    // The deck's own package lists no slides, so a new presentation is written and opened in its
    // place. The deck still supplies the folder, the platform and the model.
    const std::string path = (deck.dir.path() / "new.pptx").string();
    ASSERT_EQ(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPptx), kResultOk);
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    ASSERT_EQ(deck.model->OpenFile(&file, deck.platform.get(), nullptr, nullptr), kResultOk);
    uint32_t id = 0;
    // Takes the identifier of the slide at index 0. Anything below 256 would be refused by
    // GetSlide, so the test stops here if the value is too low.
    ASSERT_EQ(deck.model->GetSlideID(0, &id, false), kResultOk);
    ASSERT_GE(id, 256u);

    bos::ISlide* first = nullptr;
    bos::ISlide* again = nullptr;
    ASSERT_EQ(deck.model->GetSlide(id, &first), kResultOk);
    ASSERT_EQ(deck.model->GetSlide(id, &again), kResultOk);
    EXPECT_EQ(first, again);
    // A master found by its part path is the object found by its identifier.
    bos::DXmlPowerPointSlide* byPath = nullptr;
    ASSERT_EQ(deck.model->GetMasterSlide("ppt/slideMasters/slideMaster1.xml", &byPath),
              kResultOk);
    uint32_t masterId = 0;
    ASSERT_EQ(byPath->GetSlideID(&masterId), kResultOk);
    // Master identifiers start at 0x80000000, above those of slides, so GetSlide can serve both
    // kinds from one number.
    EXPECT_GE(masterId, 0x80000000u);
    bos::ISlide* master = byPath;
    bos::ISlide* masterAgain = nullptr;
    ASSERT_EQ(deck.model->GetSlide(masterId, &masterAgain), kResultOk);
    EXPECT_EQ(master, masterAgain);
    EXPECT_NE(master, first);
    // Each of the four successful lookups is paired with one Release, although they yield two
    // objects: the slide twice and the master twice.
    for (bos::ISlide* s : {first, again, master, masterAgain})
        s->Release();
    // Held by nobody else now: freeing memory empties the slide cache.
    EXPECT_EQ(deck.model->ReleaseMemory(), kResultOk);
    EXPECT_EQ(deck.model->GetSlideCache()->GetEntry(0), nullptr);
}

} // namespace pptx_parent_services_test
