// Relationship and content-types parts: part-name operations, reading every corpus package's
// relationships as Python reads them, and relationships and content types added as tracked
// edits that leave the XML well-formed and are undone with their change.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_relationships_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_test_support::FakePlatform;

// Takes ownership of a malloc'd text: copies it into a string and frees it. Null turns into
// "(null)", so a missing result shows up as a failed comparison and not as a crash. The caller's
// pointer dangles afterwards and must not be taken twice.
std::string Take(char* text) {
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

TEST(PptxRelationships, PartNameOperations) {
    const struct {
        const char* part;
        // The name gains a "_rels/" folder before its last component and ".rels" at its end. An
        // empty part name gives an empty result, not "_rels/.rels".
        const char* rels;
    } names[] = {{"ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels"},
                 {"presentation.xml", "_rels/presentation.xml.rels"},
                 {"", ""}};
    for (const auto& c : names) {
        char* out = nullptr;
        ASSERT_EQ(bos::GetRelationshipPartName(c.part, &out), kResultOk);
        EXPECT_EQ(Take(out), c.rels);
    }
    const struct {
        const char* rels;
        // The reverse direction keeps just the folder that holds "_rels/", with its trailing
        // slash. For the package's own "_rels/.rels" that is the root, written as an empty string.
        const char* base;
    } bases[] = {{"ppt/slides/_rels/slide1.xml.rels", "ppt/slides/"}, {"_rels/.rels", ""}};
    for (const auto& c : bases) {
        char* out = nullptr;
        ASSERT_EQ(bos::GetRelationshipPartBasePath(c.rels, &out), kResultOk);
        EXPECT_EQ(Take(out), c.base);
    }
    const struct {
        // Null means the package root, as an empty base does elsewhere. A target that starts with
        // a slash ignores the base altogether.
        const char* base;
        const char* target;
        // Climbing above the root is an error, not clamped: "ppt/slides/" is two folders deep, so
        // "../../media/x.png" reaches the root and "../../../x.png" fails.
        ResultCode rc;
        const char* full;
    } full[] = {
        {"ppt/slides/", "../slideLayouts/slideLayout2.xml", kResultOk,
         "ppt/slideLayouts/slideLayout2.xml"},
        {"ppt/slides/", "slide2.xml", kResultOk, "ppt/slides/slide2.xml"},
        {nullptr, "ppt/presentation.xml", kResultOk, "ppt/presentation.xml"},
        {"ppt/slides/", "/ppt/media/image1.png", kResultOk, "ppt/media/image1.png"},
        {"ppt/slides/", "./a/../b.xml", kResultOk, "ppt/slides/b.xml"},
        {"ppt/slides/", "../../media/x.png", kResultOk, "media/x.png"},
        {"ppt/slides/", "../../../x.png", bos::kErrPptxNotFound, nullptr},
        {nullptr, "../media/image1.png", bos::kErrPptxNotFound, nullptr},
        {"ppt/", nullptr, bos::kErrPptxNotFound, nullptr},
    };
    for (const auto& c : full) {
        char* out = nullptr;
        EXPECT_EQ(bos::GetFullRelationshipPath(c.base, c.target, &out), c.rc)
            << (c.target ? c.target : "(null)");
        // Cases that fail have no expected path, and their output pointer is left alone.
        if (c.full) {
            EXPECT_EQ(Take(out), c.full);
        }
    }
    const struct {
        const char* base;
        const char* name;
        // The folders shared with the base are dropped and each base folder left over becomes one
        // "../". From "ppt/slides/" to "docProps/app.xml" nothing is shared, which gives two; to
        // "ppt/slideLayouts/" just "slides/" is left, which gives one.
        const char* relative;
    } relative[] = {
        {"ppt/slides/", "ppt/slideLayouts/slideLayout1.xml", "../slideLayouts/slideLayout1.xml"},
        {"ppt/slides/", "ppt/slides/slide3.xml", "slide3.xml"},
        {"", "ppt/presentation.xml", "ppt/presentation.xml"},
        {"ppt/slides/", "docProps/app.xml", "../../docProps/app.xml"},
    };
    for (const auto& c : relative) {
        char* out = nullptr;
        ASSERT_EQ(bos::GetRelativePath(c.base, c.name, &out), kResultOk);
        EXPECT_EQ(Take(out), c.relative);
    }
}

constexpr const char kRelsNs[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Four relationships, deliberately out of id order, with an escaped ampersand in two targets and
// one external target. The tests depend on the count and on these ids, so a change here alters the
// expected positions and new ids below.
std::string SlideRels() {
    const std::string ns = kRelsNs;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">"
           "<Relationship Id=\"rId2\" Type=\"" +
           ns +
           "notesSlide\" "
           "Target=\"../notesSlides/notesSlide1.xml\"/>"
           "<Relationship Id=\"rId10\" Type=\"" +
           ns +
           "image\" Target=\"../media/a&amp;b.png\"/>"
           "<Relationship Id=\"rId1\" Type=\"" +
           ns +
           "slideLayout\" "
           "Target=\"../slideLayouts/slideLayout1.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           ns +
           "hyperlink\" "
           "Target=\"http://example.com/?a=1&amp;b=2\" TargetMode=\"External\"/>"
           "</Relationships>";
}

/// A relationships or content-types part over an editable stream, tracked in a change log.
template <class Part> struct TrackedPart {
    testsupport::ScopedDir dir;
    // Members are initialised in the order they are declared, so the directory has to stand before
    // the platform that is built from its path.
    FakePlatform platform{dir.str()};
    bos::DPowerPointState state;
    pptx_test_support::FakeSelection selection;
    bos::DXmlGenericChange log;
    std::unique_ptr<pptx_test_support::FakeTempFileManager> manager;
    // Held as a raw pointer and given up through ReleaseStream in the destructor, so nothing here
    // deletes it.
    bos::DXmlEditStream* stream = new bos::DXmlEditStream;
    Part part;

    // Builds the chain from the bottom up: the state first, then the log that takes it, then the
    // file manager, and last the stream filled with the given XML. The checks are EXPECT because
    // gtest's ASSERT returns from the function, which a constructor does not allow.
    explicit TrackedPart(const std::string& xml) {
        EXPECT_EQ(state.Init(&platform, "3", true, true), kResultOk);
        EXPECT_EQ(log.Init(&state, &platform, &selection, "3", true), kResultOk);
        manager = std::make_unique<pptx_test_support::FakeTempFileManager>(&platform, &state, "3");
        EXPECT_EQ(stream->Init(&platform, "3", "xmltmp1.zuv"), kResultOk);
        // An in-memory source, needed just long enough to copy the starting XML into the editable
        // stream.
        pptx_test_support::MemShiftStream source;
        source.bytes = xml;
        EXPECT_EQ(stream->Copy(&source), kResultOk);
        manager->Manage(stream);
    }
    // Takes things down in the opposite order: the stream is closed before it is released, and the
    // log ends before the state it was initialised with.
    ~TrackedPart() {
        (void)stream->Close(&platform, false);
        stream->ReleaseStream();
        (void)log.UnInit(false);
        (void)state.UnInit(false);
    }
    // The parameters point into this object, so they must not outlive it. The change id is the one
    // active at the time of the call; the tests call this before Begin.
    bos::XmlDataLoadParams Params() {
        bos::XmlDataLoadParams params;
        params.base = {&platform, stream, log.GetActiveChangeId()};
        params.genericChange = &log;
        params.tempFileManager = manager.get();
        params.trackChanges = true;
        return params;
    }
    // Returns the whole part as it stands in the stream. The part is flushed first so that edits
    // it may still hold are included, and the stream is then read from its start. Reading ends at
    // the first empty or failed read and leaves the stream's position moved.
    std::string Bytes() {
        EXPECT_EQ(part.Flush(), kResultOk);
        std::string out;
        EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        char chunk[4096];
        unsigned n = 0;
        while (stream->Read(sizeof chunk, chunk, &n) == kResultOk && n != 0)
            out.append(chunk, n);
        return out;
    }
    // Opens a change in the log before the part starts its own, so the part's edits have a change
    // to belong to. Each Begin needs an End before Undo is called.
    ResultCode Begin() {
        OSTX_TRY(log.SetupChange(bos::DXmlGenericChange::kInsertSlide));
        return part.StartChange();
    }
    // Closes in the reverse order of Begin. What was edited between the two is undone as one step:
    // two created relationships go away with a single Undo.
    ResultCode End() {
        OSTX_TRY(part.EndChange());
        return log.BreakChangesRun();
    }
    // The log loads the change, the part applies it backwards, and the loaded change is cleared so
    // that a later Undo or Redo can load its own. Whether the part reports a change is not checked
    // here; the tests compare the bytes instead.
    ResultCode Undo() {
        OSTX_TRY(log.LoadPreviousChange());
        bool changed = false;
        OSTX_TRY(part.Undo(&changed));
        return log.ClearLoadedChange();
    }
    // The same three steps as Undo, with the next change in place of the previous one.
    ResultCode Redo() {
        OSTX_TRY(log.LoadNextChange());
        bool changed = false;
        OSTX_TRY(part.Redo(&changed));
        return log.ClearLoadedChange();
    }
};

TEST(PptxRelationships, LookupsById) {
    TrackedPart<bos::DXmlRelationshipPart> t(SlideRels());
    auto params = t.Params();
    ASSERT_EQ(t.part.Load(&params, "ppt/slides/"), kResultOk);
    // An ASSERT, because GetRel(1) below needs the entries to exist.
    ASSERT_EQ(t.part.GetCount(), 4u);
    // Byte order: rId1, rId10, rId2, rId3.
    EXPECT_STREQ(t.part.GetRel(1).id, "rId10");
    EXPECT_STREQ(t.part.GetRel(1).target, "../media/a&b.png"); // decoded
    const struct {
        const char* id;
        // Chooses what a relative target is resolved against: the base path given to Load, or the
        // package root.
        bool useBase;
        // Null expects a failure. "untouched" expects success with the pointer left null: an
        // unknown id is not an error, so callers have to test the pointer as well as the result
        // code.
        const char* path;
    } cases[] = {
        {"rId1", true, "ppt/slideLayouts/slideLayout1.xml"},
        {"rId10", true, "ppt/media/a&b.png"},
        {"rId3", true, "http://example.com/?a=1&b=2"},
        {"rId2", false, nullptr}, // "../notesSlides/..." against the root climbs above it
        {"rId0", true, "untouched"},
        {"rId4", true, "untouched"},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        const ResultCode rc = t.part.GetRelationshipPath(c.id, &out, c.useBase);
        if (!c.path) {
            EXPECT_EQ(rc, bos::kErrPptxNotFound) << c.id;
            continue;
        }
        EXPECT_EQ(rc, kResultOk) << c.id;
        // The external target of rId3 comes back decoded but not joined to the base, although
        // useBase is true.
        EXPECT_EQ(out ? Take(out) : std::string("untouched"), c.path) << c.id;
    }
    const std::string ns = kRelsNs;
    char* out = nullptr;
    // The lookup by type takes the full type URI and resolves the target against the base, as the
    // lookup by id does.
    ASSERT_EQ(t.part.GetRelationshipPathByType((ns + "notesSlide").c_str(), &out, true), kResultOk);
    EXPECT_EQ(Take(out), "ppt/notesSlides/notesSlide1.xml");
    // Stored, and found by id, but not searchable by its type.
    EXPECT_EQ(t.part.GetRelationshipPathByType((ns + "image").c_str(), &out, true),
              bos::kErrPptxNotFound);
    const char* id = nullptr;
    // The path given is the full one, while the part stores "../slideLayouts/slideLayout1.xml", so
    // the match is made on resolved paths. The id returned belongs to the part and is not freed
    // here.
    ASSERT_EQ(t.part.GetRelationshipIdByPath("ppt/slideLayouts/slideLayout1.xml", &id), kResultOk);
    EXPECT_STREQ(id, "rId1");
    EXPECT_EQ(t.part.GetRelationshipIdByPath("ppt/slides/slide9.xml", &id), bos::kErrPptxNotFound);
}

// Follows two new relationships through one change: created, written, read back, undone and
// redone, with the bytes compared at each end.
TEST(PptxRelationships, CreatedRelationshipsAreWellFormedAndUndone) {
    const std::string xml = SlideRels();
    TrackedPart<bos::DXmlRelationshipPart> t(xml);
    auto params = t.Params();
    ASSERT_EQ(t.part.Load(&params, "ppt/slides/"), kResultOk);
    ASSERT_EQ(t.Begin(), kResultOk);
    // The new ids come back as texts of the caller's own, freed by Take.
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(t.part.CreateRelationship("ppt/media/x&y\"z'.png",
                                        (std::string(kRelsNs) + "image").c_str(), &first),
              kResultOk);
    ASSERT_EQ(t.part.CreateRelationship("ppt/slides/slide2.xml",
                                        (std::string(kRelsNs) + "slide").c_str(), &second),
              kResultOk);
    ASSERT_EQ(t.End(), kResultOk);
    // After rId1, rId2, rId3 and rId10 come rId4 and rId5.
    EXPECT_EQ(Take(first), "rId4");
    // The number follows the count of relationships already present, 4 and then 5. It is not one
    // past the highest id, which would give rId11.
    EXPECT_EQ(Take(second), "rId5");
    const std::string edited = t.Bytes();
    const size_t close = edited.find("</Relationships>");
    // The new elements have to stand inside the root. A missing one fails too, because npos is not
    // less than the position of the end tag.
    EXPECT_LT(edited.find("Id=\"rId4\""), close);
    EXPECT_LT(edited.find("Id=\"rId5\""), close);
    // The full part name was turned into a target relative to "ppt/slides/", and the ampersand and
    // both kinds of quote were escaped.
    EXPECT_NE(edited.find("Target=\"../media/x&amp;y&quot;z&apos;.png\""), std::string::npos);
    // Read back, the target is what was given.
    ASSERT_EQ(t.part.ReadRelationships(), kResultOk);
    char* path = nullptr;
    // The relationships were just read again from the stream, so this checks the written text and
    // its escaping, not what the part remembered from creating it.
    ASSERT_EQ(t.part.GetRelationshipPath("rId4", &path, true), kResultOk);
    EXPECT_EQ(Take(path), "ppt/media/x&y\"z'.png");
    ASSERT_EQ(t.Undo(), kResultOk);
    // Undo has to restore the part byte for byte, not merely to equivalent XML.
    EXPECT_EQ(t.Bytes(), xml);
    EXPECT_EQ(t.part.GetCount(), 4u); // read again after the undo
    ASSERT_EQ(t.Redo(), kResultOk);
    EXPECT_EQ(t.Bytes(), edited);
    // The four original relationships and the two brought back by the redo.
    EXPECT_EQ(t.part.GetCount(), 6u);
}

TEST(PptxRelationships, EmptyRelationshipPartsTakeARelationship) {
    const struct {
        const char* xml;
    } cases[] = {
        {"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
        {"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "</Relationships>"},
    };
    for (const auto& c : cases) {
        // Both spellings of an empty root have to work: the self-closed one must be opened up
        // before an element fits inside it, the other already has an end tag.
        TrackedPart<bos::DXmlRelationshipPart> t(c.xml);
        auto params = t.Params();
        ASSERT_EQ(t.part.Load(&params, ""), kResultOk);
        ASSERT_EQ(t.Begin(), kResultOk);
        char* id = nullptr;
        ASSERT_EQ(t.part.CreateRelationship("ppt/presentation.xml", "t", &id), kResultOk);
        ASSERT_EQ(t.End(), kResultOk);
        // Numbering starts from the count, which is 0 in an empty part.
        EXPECT_EQ(Take(id), "rId0");
        const std::string edited = t.Bytes();
        // The root is open now: the only empty element is the new one, and the root ends it.
        EXPECT_EQ(edited.find("/>"), edited.find(" />") + 1) << edited;
        // 16 is the length of "</Relationships>", so nothing may follow the root's end tag.
        EXPECT_EQ(edited.substr(edited.size() - 16), "</Relationships>") << edited;
        ASSERT_EQ(t.part.ReadRelationships(), kResultOk);
        EXPECT_EQ(t.part.GetCount(), 1u);
        ASSERT_EQ(t.Undo(), kResultOk);
        // For the self-closed root this also means that the opened root is folded back to "/>".
        EXPECT_EQ(t.Bytes(), c.xml);
    }
}

// The Id value has no quotes, which XML does not allow. Load has to pass the error on and not
// succeed with the relationships it could make out.
TEST(PptxRelationships, MalformedPartsGiveTheTokenizersCode) {
    TrackedPart<bos::DXmlRelationshipPart> t(
        "<Relationships><Relationship Id=rId1 Target=\"a.xml\"/></Relationships>");
    auto params = t.Params();
    EXPECT_EQ(t.part.Load(&params, ""), bos::kErrPptxMalformedXml);
}

TEST(PptxContentTypes, CreateAndDuplicate) {
    const std::string xml =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>";
    TrackedPart<bos::DXmlContentTypesPart> t(xml);
    auto params = t.Params();
    ASSERT_EQ(t.part.Load(&params), kResultOk);
    ASSERT_EQ(t.Begin(), kResultOk);
    // Copies the content type of the first part's Override to a new Override for the second. Part
    // names are given without the leading slash that the file carries.
    ASSERT_EQ(t.part.DuplicateContentType("ppt/slides/slide1.xml", "ppt/slides/slide2.xml"),
              kResultOk);
    // Both attributes need escaping: the ampersand in the name, and the angle brackets and quotes
    // in the type.
    ASSERT_EQ(t.part.CreateContentType("ppt/a&b.xml", "text/x<\"y\">"), kResultOk);
    // Only a Default declares png: nothing is added.
    ASSERT_EQ(t.part.DuplicateContentType("ppt/media/image1.png", "ppt/media/image2.png"),
              kResultOk);
    ASSERT_EQ(t.End(), kResultOk);
    const std::string edited = t.Bytes();
    EXPECT_NE(edited.find("<Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"application/"
                          "vnd.openxmlformats-officedocument.presentationml.slide+xml\" />"),
              std::string::npos);
    EXPECT_NE(
        edited.find("PartName=\"/ppt/a&amp;b.xml\" ContentType=\"text/x&lt;&quot;y&quot;&gt;\""),
        std::string::npos);
    // The call for image2.png succeeded without writing anything, since the Default for its
    // extension already covers the new name.
    EXPECT_EQ(edited.find("image2"), std::string::npos);
    ASSERT_EQ(t.Undo(), kResultOk);
    EXPECT_EQ(t.Bytes(), xml);

    // A part with no Types root still loads. The missing element is reported when something is
    // added, by both ways of adding.
    TrackedPart<bos::DXmlContentTypesPart> none("<?xml version=\"1.0\"?><Other/>");
    auto params2 = none.Params();
    ASSERT_EQ(none.part.Load(&params2), kResultOk);
    EXPECT_EQ(none.part.CreateContentType("a.xml", "t"), bos::kErrPptxMissingElement);
    EXPECT_EQ(none.part.DuplicateContentType("a.xml", "b.xml"), bos::kErrPptxMissingElement);
}

/// Parts edited with texts that need escaping, and empty roots opened up: Python's XML parser,
/// run once over all of them, reads every one (they are well-formed).
TEST(PptxWrittenXmlPeer, PythonReadsEveryEditedPart) {
    testsupport::ScopedDir dir;
    std::vector<std::string> files;
    // Writes each XML under a name numbered by the files kept so far, part0.xml and onwards, so
    // that one Python run can take them all.
    const auto keep = [&](const std::string& xml) {
        files.push_back(dir / ("part" + std::to_string(files.size()) + ".xml"));
        testsupport::WriteAll(files.back(), xml);
    };
    const std::string image = std::string(kRelsNs) + "image";
    for (const std::string& xml :
         {SlideRels(),
          std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"/>"),
          std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"></Relationships>")}) {
        TrackedPart<bos::DXmlRelationshipPart> t(xml);
        auto params = t.Params();
        ASSERT_EQ(t.part.Load(&params, "ppt/slides/"), kResultOk);
        ASSERT_EQ(t.Begin(), kResultOk);
        // The new id is not wanted here, and a null pointer for it is accepted.
        ASSERT_EQ(t.part.CreateRelationship("ppt/media/x&y\"z'<>.png", image.c_str(), nullptr),
                  kResultOk);
        // A tab in a name, and markup characters in the type attribute. Just well-formedness is
        // tested, so what a parser makes of the tab does not matter.
        ASSERT_EQ(t.part.CreateRelationship("ppt/a\tb.xml", "t&\"", nullptr), kResultOk);
        ASSERT_EQ(t.End(), kResultOk);
        keep(t.Bytes());
    }
    for (const std::string& xml :
         {std::string("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "content-types\"><Override PartName=\"/a.xml\" ContentType=\"x/y\"/>"
                      "</Types>"),
          std::string("<Types/>")}) {
        TrackedPart<bos::DXmlContentTypesPart> t(xml);
        auto params = t.Params();
        ASSERT_EQ(t.part.Load(&params), kResultOk);
        ASSERT_EQ(t.Begin(), kResultOk);
        ASSERT_EQ(t.part.CreateContentType("b&<'\">.xml", "text/\"q\"&<x>"), kResultOk);
        // In the second XML nothing declares a.xml, and duplicating it still has to succeed and
        // leave a readable part.
        ASSERT_EQ(t.part.DuplicateContentType("a.xml", "c&d.xml"), kResultOk);
        ASSERT_EQ(t.End(), kResultOk);
        keep(t.Bytes());
    }
    // E.parse raises on XML that is not well-formed, which ends Python with a non-zero status.
    // With -c, sys.argv[0] is "-c" itself, so the script prints the number of files it was given.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys, xml.etree.ElementTree as E\n"
                                     "for p in sys.argv[1:]:\n"
                                     "    E.parse(p)\n"
                                     "print(len(sys.argv) - 1)\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    const testsupport::RunResult r = testsupport::Run(argv, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    // Three relationship parts and two content-types parts make 5. Comparing the count shows that
    // Python did get the files, which a zero status alone would not.
    EXPECT_EQ(r.out, std::to_string(files.size()) + "\n");
}

/// Every relationship of every corpus package as Python's zipfile and xml.etree read it, each
/// target resolved as posixpath joins and normalises it.
TEST(PptxRelationshipsCorpusPeer, EveryPackageReadsAsPythonReadsIt) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    auto peer = pptx_test_support::RunPeer("rels", paths, dir.str());
    FakePlatform platform(dir.str());
    int compared = 0;
    for (const std::string& path : paths) {
        std::vector<std::string> expected = peer[path];
        // rfind with position 0 tests for a prefix. The error mark is looked for on the last line,
        // so a package that failed partway is skipped as a whole.
        if (!expected.empty() && expected.back().rfind("ERROR", 0) == 0)
            continue; // Python refuses the package or one of its relationship parts
        pptx_test_support::OpenPackage package(path);
        ASSERT_NE(package.archive, nullptr) << path;
        std::vector<std::string> relsNames;
        for (const std::string& line : expected) {
            // The parts to open are taken from Python's list. The test therefore compares what the
            // parts contain, not whether both sides find the same parts.
            if (line.rfind("RELS ", 0) == 0)
                relsNames.push_back(line.substr(5));
        }
        std::vector<std::string> got;
        for (const std::string& name : relsNames) {
            got.push_back("RELS " + name);
            auto* stream = new bos::DXmlReadOnlyStream;
            ASSERT_EQ(stream->Init(&platform, package.archive, &package.file, name.c_str()),
                      kResultOk)
                << path << " " << name;
            char* base = nullptr;
            ASSERT_EQ(bos::GetRelationshipPartBasePath(name.c_str(), &base), kResultOk);
            bos::DXmlRelationshipPart part;
            // Just the stream is set: reading needs no change log or file manager.
            bos::XmlDataLoadParams params;
            params.base.stream = stream;
            ASSERT_EQ(part.Load(&params, base), kResultOk) << path << " " << name;
            std::vector<std::string> lines;
            for (size_t i = 0; i < part.GetCount(); ++i) {
                const auto& rel = part.GetRel(i);
                std::string resolved;
                char* out = nullptr;
                const ResultCode rc = part.GetRelationshipPath(rel.id, &out, true);
                // "!" marks a target that does not resolve, such as one climbing above the root.
                // The peer has to write the same mark for the lines to match.
                resolved = rc == kResultOk ? Take(out) : "!";
                // Tab-separated id, type, target, "External" or nothing, and resolved path. The
                // layout has to stay the same as the one the peer prints.
                lines.push_back(std::string(rel.id) + "\t" + rel.type + "\t" + rel.target + "\t" +
                                (rel.external ? "External" : "") + "\t" + resolved);
            }
            std::free(base);
            // Released once the part's relationships have been read out. An ASSERT that fails
            // earlier leaves the test without reaching this.
            stream->ReleaseStream();
            got.insert(got.end(), lines.begin(), lines.end());
        }
        // Both sides in one order: each part's lines sorted.
        const auto sorted = [](std::vector<std::string> v) {
            std::vector<std::string> out;
            std::vector<std::string> group;
            for (auto& line : v) {
                if (line.rfind("RELS ", 0) == 0) {
                    std::sort(group.begin(), group.end());
                    out.insert(out.end(), group.begin(), group.end());
                    group.clear();
                    out.push_back(line);
                } else {
                    group.push_back(line);
                }
            }
            // The last group has no header after it to flush it, so it is added here.
            std::sort(group.begin(), group.end());
            out.insert(out.end(), group.begin(), group.end());
            return out;
        };
        EXPECT_EQ(sorted(got), sorted(expected)) << path;
        ++compared;
    }
    // Packages that Python refuses are skipped, so a lower bound keeps the test from passing with
    // little or nothing compared.
    EXPECT_GE(compared, 20);
}

} // namespace pptx_relationships_test
