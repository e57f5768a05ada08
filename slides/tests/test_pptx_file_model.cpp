// The package model's own services: relationship reading straight from a stream, the checksum
// and unique identifier that name a document's working files, and the title cache behind slide
// titles.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "pptx_test_fakes.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "testsupport/scoped-dir.h"

namespace pptx_file_model_test {

namespace bos = Brommel_Ostrane_Stagewell;
namespace fs = std::filesystem;

// The relationship types are matched as whole strings. kNotes is the type searched for below, and
// kLayout is the one a search has to pass over.
constexpr const char kNotes[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
constexpr const char kLayout[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";

/// Owns a model and releases it (its destructor is not public).
struct Model {
    // Model has no copy constructor of its own, so a copy would hold the same pointer and release
    // it a second time. Construct each one in place, as models(8) does below, and don't copy it.
    bos::DXmlPowerPointFile* model = new bos::DXmlPowerPointFile();
    ~Model() { model->Release(); }
    bos::DXmlPowerPointFile* operator->() const { return model; }
};

// The body goes in as given, so callers escape it themselves, as with "a&amp;amp;b.xml". The text
// before the body is 140 characters long, a length the truncated case below depends on.
std::string Rels(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           body + "</Relationships>";
}

std::string Rel(const char* id, const char* type, const char* target, bool endTag = false) {
    std::string element = std::string("<Relationship Id=\"") + id + "\" Type=\"" + type +
                          "\" Target=\"" + target + "\"";
    // Both endings mean the same in XML, but a reader working from a stream meets them
    // differently: one tag that closes itself, or a start tag followed by a separate end tag.
    return element + (endTag ? "></Relationship>" : "/>");
}

// Collects the Id of each relationship the walk stops at, with "?" where the attributes can't be
// extracted. A result other than kResultOk ends the loop, so a list that ends normally and one cut
// short both return just what was gathered until then.
std::vector<std::string> Ids(const std::string& xml) {
    pptx_test_support::MemShiftStream stream;
    stream.bytes = xml;
    bos::XmlRelationshipWalk walk;
    std::vector<std::string> ids;
    // One walk object serves the whole loop, because it carries the place in the list from call to
    // call as well as the current item.
    while (bos::SeekNextRelationship(&stream, &walk) == kResultOk) {
        const char* id = nullptr;
        // Null is passed for the attributes not wanted here, but that does not waive them: the
        // element without a Target still fails and yields "?".
        if (bos::ExtractRelationshipAttributes(&walk.item, &id, nullptr, nullptr, nullptr) ==
            kResultOk)
            ids.push_back(id);
        else
            ids.push_back("?");
    }
    return ids;
}

TEST(PptxFileRelationships, WalkSeesEmptyAndStartEndElements) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::string> ids;
    };
    // The truncated case keeps 150 characters: the 140 before the body, then "<Relations", so the
    // input stops inside the first element's name and no id is expected. In the <Types> case the
    // element itself is complete, but it sits under the wrong root and must be ignored.
    const Case cases[] = {
        {"empty elements",
         Rels(Rel("rId1", kLayout, "a.xml") + Rel("rId2", kNotes, "b.xml")),
         {"rId1", "rId2"}},
        {"start and end tags",
         Rels(Rel("rId1", kLayout, "a.xml", true) + Rel("rId2", kNotes, "b.xml", true)),
         {"rId1", "rId2"}},
        {"mixed, with text between",
         Rels(Rel("rId1", kLayout, "a.xml", true) + "\n  " + Rel("rId2", kNotes, "b.xml")),
         {"rId1", "rId2"}},
        {"element without a target is seen but malformed",
         Rels("<Relationship Id=\"rId1\" Type=\"t\"/>"),
         {"?"}},
        {"no relationships", Rels(""), {}},
        {"empty root", "<Relationships/>", {}},
        {"not a relationships part",
         "<Types><Relationship Id=\"x\" Type=\"t\" Target=\"u\"/>"
         "</Types>",
         {}},
        {"truncated inside the list", Rels(Rel("rId1", kLayout, "a.xml")).substr(0, 150), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(c.xml), c.ids) << c.name;
}

// Targets resolve against the folder of the part that owns the .rels file. For
// "ppt/slides/_rels/slide3.xml.rels" that is ppt/slides, so "../notesSlides/n.xml" becomes
// "ppt/notesSlides/n.xml". A target with a leading slash starts at the package root and loses the
// slash.
TEST(PptxFileRelationships, FindRelationshipResolvesAgainstTheOwningFolder) {
    struct Case {
        const char* name;
        std::string xml;
        ResultCode rc;
        std::string target;
    };
    // In the last case the first element has no Type and the second would match, yet the result is
    // kErrPptxNotFound. Unlike the loop in Ids, the search does not go on past a malformed
    // element.
    const Case cases[] = {
        {"relative",
         Rels(Rel("rId1", kLayout, "../slideLayouts/l1.xml") +
              Rel("rId2", kNotes, "../notesSlides/notesSlide3.xml")),
         kResultOk, "ppt/notesSlides/notesSlide3.xml"},
        {"start and end tags", Rels(Rel("rId2", kNotes, "../notesSlides/n.xml", true)), kResultOk,
         "ppt/notesSlides/n.xml"},
        {"absolute", Rels(Rel("rId2", kNotes, "/ppt/notesSlides/n.xml")), kResultOk,
         "ppt/notesSlides/n.xml"},
        {"reference in the target", Rels(Rel("rId2", kNotes, "../notesSlides/a&amp;b.xml")),
         kResultOk, "ppt/notesSlides/a&b.xml"},
        {"none of the type", Rels(Rel("rId1", kLayout, "../slideLayouts/l1.xml")),
         bos::kErrPptxNotFound, ""},
        {"malformed element stops the search",
         Rels("<Relationship Id=\"rId1\" Target=\"x\"/>" +
              Rel("rId2", kNotes, "../notesSlides/n.xml")),
         bos::kErrPptxNotFound, ""},
    };
    for (const Case& c : cases) {
        pptx_test_support::MemShiftStream stream;
        stream.bytes = c.xml;
        std::string target;
        EXPECT_EQ(
            bos::FindRelationship(&stream, "ppt/slides/_rels/slide3.xml.rels", kNotes, &target),
            c.rc)
            << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
}

std::string WriteFile(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the path is handed to a reader. Binary mode keeps line ends
    // unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

uint32_t Checksum(const std::string& path, ResultCode* rc) {
    VFile file;
    uint32_t sum = 0;
    *rc = file.Init(path.c_str());
    // A failed Init skips the checksum, so *rc reports whichever step failed first and the
    // returned sum counts only when *rc is kResultOk.
    if (*rc == kResultOk)
        *rc = bos::DXmlPowerPointFile::GenerateChecksum(&file, &sum);
    return sum;
}

TEST(PptxFileChecksum, IsTheCrcOfTheWholeFileNotItsSize) {
    testsupport::ScopedDir dir;
    // Two packages of one size: a sync that replaces one by the other must be noticed.
    std::string a(100000, 'a');
    std::string b = a;
    // Only the last of the 100000 bytes differs, so a checksum that read just the start of the
    // file would give equal sums.
    b[99999] = 'b';
    ResultCode rc = kResultOk;
    const uint32_t sumA = Checksum(WriteFile(dir.path() / "a.pptx", a), &rc);
    ASSERT_EQ(rc, kResultOk);
    const uint32_t sumB = Checksum(WriteFile(dir.path() / "b.pptx", b), &rc);
    ASSERT_EQ(rc, kResultOk);
    EXPECT_NE(sumA, sumB);
    EXPECT_EQ(sumA, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(a.data()), uInt(a.size()))));
    // The CRC of nothing is 0, which stands for "no checksum": it becomes 1.
    EXPECT_EQ(Checksum(WriteFile(dir.path() / "empty.pptx", ""), &rc), 1u);
    EXPECT_EQ(rc, kResultOk);
    // A file that cannot be read fails rather than give a checksum.
    Checksum((dir.path() / "missing.pptx").string(), &rc);
    EXPECT_NE(rc, kResultOk);
}

TEST(PptxFileUniqueId, TwoModelsOnOneFolderClaimDifferentIds) {
    testsupport::ScopedDir dir;
    // A suspended document's saved state: left as it is.
    const std::string other = WriteFile(dir.path() / "7PptSavedState.zuv", "suspended");
    pptx_test_support::FakePlatform platform(dir.path().string());
    std::set<std::string> ids;
    // All eight models stay alive through the loop below, so each new id is chosen while the
    // earlier claims still stand.
    std::vector<Model> models(8);
    for (Model& m : models) {
        // Opening a null file fails before anything is claimed.
        EXPECT_EQ(m->OpenFile(nullptr, &platform, nullptr, nullptr), bos::kErrPptxNullFile);
        ASSERT_EQ(m->OpenFileInternal(nullptr, &platform, bos::kXmlOpenFresh),
                  bos::kErrPptxNullFile);
    }
    for (size_t i = 0; i < models.size(); ++i) {
        bos::DXmlPowerPointFile* m = models[i].model;
        // The platform has to be set first: the claim is a file in the folder that the platform
        // was given.
        ASSERT_EQ(m->SetPlatform(&platform), kResultOk);
        ASSERT_EQ(m->GenerateUniqueID(), kResultOk);
        const std::string id = m->GetUniqueId();
        ASSERT_FALSE(id.empty());
        EXPECT_GE(std::stoul(id), 1u);
        EXPECT_LE(std::stoul(id), 2147483646ul);
        // insert().second is false for an id already in the set, which is how a duplicate shows.
        EXPECT_TRUE(ids.insert(id).second) << id;
        // The claim is the saved-state file itself, created exclusively.
        EXPECT_TRUE(fs::exists(dir.path() / (id + "PptSavedState.zuv")));
    }
    std::ifstream in(other, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "suspended");

    // A platform that reuses working files names every document "1".
    platform.reuse = true;
    // A fresh model is needed because the eight above already hold their ids.
    Model reused;
    ASSERT_EQ(reused->SetPlatform(&platform), kResultOk);
    ASSERT_EQ(reused->GenerateUniqueID(), kResultOk);
    EXPECT_STREQ(reused->GetUniqueId(), "1");
}

// Widens unit by unit, which suits ASCII only, and adds the terminating zero: "Third\r" becomes
// seven units.
std::vector<uint16_t> Wide(const char* text) {
    std::vector<uint16_t> out(text, text + std::strlen(text));
    out.push_back(0);
    return out;
}

std::string Narrow(const VString& text) {
    std::string out;
    // A null pointer gives an empty string. Otherwise copying stops at the first zero unit, and
    // each unit is cut to a char, so this too is for ASCII.
    const uint16_t* units = text.GetWideStringPointer();
    for (unsigned i = 0; units && units[i]; ++i)
        out.push_back(char(units[i]));
    return out;
}

TEST(PptxFileTitleCache, SortedByIdReplacedInPlaceAndShownWithoutTheParagraphMark) {
    Model m;
    // Six calls but five ids: 256 comes twice, and the later "Again" must replace "First" without
    // adding an entry. The ids are out of order on purpose, to exercise the sorting.
    const struct {
        uint32_t id;
        const char* title;
    } added[] = {{300, "Third\r"}, {256, "First\r"}, {280, "Second\r"},
                 {256, "Again\r"}, {400, "\r"},      {500, "x"}};
    for (const auto& a : added) {
        std::vector<uint16_t> text = Wide(a.title);
        ASSERT_EQ(m->CacheTitle(a.id, &text), kResultOk);
    }
    // Grows past its first ten entries.
    for (uint32_t id = 1000; id < 1025; ++id) {
        std::vector<uint16_t> text = Wide("n\r");
        ASSERT_EQ(m->CacheTitle(id, &text), kResultOk);
    }
    // Five distinct ids from the table and 25 from the loop, 1000 to 1024.
    EXPECT_EQ(m->GetTitleCacheCount(), 5u + 25u);
    uint32_t position = 99;
    const uint16_t* cached = nullptr;
    EXPECT_EQ(m->GetCachedTitle(280, &cached, &position), kResultOk);
    EXPECT_EQ(position, 1u);
    // The order is 256, 280, 300 and so on, so 280 is at position 1. For the missing 290 the
    // position is where it would be inserted, 2, just before 300, and the pointer left from the
    // previous lookup is reset to null.
    EXPECT_EQ(m->GetCachedTitle(290, &cached, &position), bos::kErrPptxNoTitle);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(position, 2u);

    // The last unit is dropped whatever it is, so "x", cached without a paragraph mark, is shown
    // as empty. Id 999 was not cached, yet GetSlideTitle still succeeds with an empty title, where
    // GetCachedTitle reports kErrPptxNoTitle.
    const struct {
        uint32_t id;
        const char* shown;
    } cases[] = {{256, "Again"}, {280, "Second"}, {300, "Third"}, {400, ""}, {500, ""}, {999, ""}};
    for (const auto& c : cases) {
        VString title;
        EXPECT_EQ(m->GetSlideTitle(c.id, &title), kResultOk) << c.id;
        EXPECT_EQ(Narrow(title), c.shown) << c.id;
    }
}

TEST(PptxFileWords, WordCharactersAndEnders) {
    // Both the plain apostrophe and the typographic one (0x2019) stay inside a word, as do the
    // zero-width joiners 0x200C and 0x200D. The ideograph 0x4E00 ends a word although it is a
    // letter.
    const struct {
        uint16_t ch;
        bool ender;
    } cases[] = {{'a', false},    {'Z', false},    {'7', false},    {'\'', false},
                 {0x2019, false}, {0x200C, false}, {0x200D, false}, {0x1F, false},
                 {0x85, false},   {0xA3, false},   {' ', true},     {'.', true},
                 {'-', true},     {0x9B, true},    {0xA0, true},    {0x4E00, true}};
    for (const auto& c : cases)
        EXPECT_EQ(bos::DXmlPowerPointFile::IsWordEnder(c.ch), c.ender) << std::hex << c.ch;
}

TEST(PptxFileModel, RefusedBeforeOpenAndAfterCloseLeavesNothing) {
    testsupport::ScopedDir dir;
    pptx_test_support::FakePlatform platform(dir.path().string());
    Model m;
    // Starts with nonzero values, as the 9s below do, so the zeros expected afterwards prove that
    // the call wrote them.
    bos::FileSignature signature{5, 5};
    EXPECT_EQ(m->GetFileSignature(&signature), kResultOk);
    EXPECT_EQ(signature.uniqueId, 0u);
    EXPECT_EQ(signature.checksum, 0u);
    EXPECT_EQ(m->CloseSuspendedFile(&platform, signature, false), kErrNotImplemented);
    uint16_t first = 9, last = 9;
    EXPECT_EQ(m->GetSlideshowRange(&first, &last), kResultOk);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(m->IsAutoRunEnabled());
    uint16_t name[4];
    // The size passed is in bytes, 8 for the four units. With no file open even index 0 is out of
    // range.
    EXPECT_EQ(m->GetFontInfo(0, nullptr, nullptr, nullptr, name, sizeof name),
              bos::kErrPptxFontIndex);
}

} // namespace pptx_file_model_test
