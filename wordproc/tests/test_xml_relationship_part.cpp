// The relationships part: reading ids and targets, resolving targets to part names as the
// package format does, adding a relationship, re-reading after undo and redo, and a package
// with an added relationship read back by python-docx.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "xml-part-fixture.h"

namespace test_xml_relationship_part {

namespace {

// Checks how a relationships part is loaded from XML text, looked up by id, added to, undone and
// written back. The usual test joins a head, some Relationship elements and a tail, loads the text
// through a driver, and compares either paths taken from the in-memory map or the flushed bytes of
// the stream. Those are two views of one state: AddRelationship updates both, while a raw tracked
// insertion is followed by ParseRelationshipPart so that the map catches up. The last test puts
// the flushed bytes into a rebuilt package and lets python-docx read it.
constexpr const char* kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr const char* kRelsTail = "</Relationships>";
constexpr const char* kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Loads the text on construction and keeps the result code in loaded, because the gtest ASSERT
// macros cannot be used in a constructor; a test checks it before relying on the part. The default
// base is the folder of the main document, which relative targets are resolved against.
struct RelsDriver {
    explicit RelsDriver(const std::string& xml, const char* base = "word/") {
        stream = files.MakeStream("XMLrels.zuv", xml);
        XmlDataLoadParams params = files.Params(stream, 0, true);
        loaded = part.Load(&params, base, DXmlDataObject::kMainDocumentRels);
    }
    // Looks an id up and hands the malloc'ed result back as a string. The lookup must return 0 for
    // an unknown id too, so a miss shows only as the pointer still being null, which becomes
    // "(none)"; free accepts that null.
    std::string Path(const char* id, bool withBase) {
        char* path = nullptr;
        EXPECT_EQ(part.GetRelationshipPath(id, &path, withBase), 0u);
        std::string s = path ? path : "(none)";
        std::free(path);
        return s;
    }
    // Flush has to come before the stream is read, so that the text compared includes edits made
    // since the load.
    std::string Text() {
        EXPECT_EQ(part.Flush(), 0u);
        return xmltest::Contents(stream);
    }

    xmltest::PartFiles files;
    DStream* stream = nullptr;
    // Declared after files, so it is destroyed first, while the object that made its stream still
    // exists.
    DXmlRelationshipPart part;
    ResultCode loaded = 0;
};

// The target goes in as it stands, so callers write their own entities, such as &amp; for an
// ampersand. Extra attributes need a leading space, since they follow the closing quote of Target
// directly.
std::string Rel(const std::string& id, const std::string& target, const std::string& extra = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"" + target + "\"" + extra + "/>";
}

// ---------------------------------------------------------------------------------------------
// Targets as part names.

TEST(XmlRelationshipPart, TargetsResolveAsPartNames) {
    // For an internal target the base is put in front unless the target starts with a slash, and
    // then the dot segments are folded. With base word/glossary/ the target
    // ../../docProps/core.xml drops glossary, then word, and leaves docProps/core.xml.
    struct Case {
        const char* base;
        const char* target;
        // An external target gets no base and keeps its dot segments, but its entities are still
        // decoded: &amp;b=../2 becomes &b=../2.
        bool external;
        const char* resolved;
    };
    // The hexadecimal reference 4E2D and the decimal 20013 are the same character, so that row
    // expects it twice. The last row holds an unknown name and a reference with no semicolon, and
    // both are copied through unchanged.
    const std::vector<Case> cases = {
        {"word/", "media/image1.png", false, "word/media/image1.png"},
        {"word/", "/word/styles.xml", false, "word/styles.xml"},
        {"word/", "../customXml/item1.xml", false, "customXml/item1.xml"},
        {"word/glossary/", "../../docProps/core.xml", false, "docProps/core.xml"},
        {"word/", "../../../x.xml", false, "x.xml"}, // nothing above the root
        {"word/", "./media/./a.png", false, "word/media/a.png"},
        {"word/", "a&amp;b &#x4E2D;&#20013;.xml", false, "word/a&b 中中.xml"},
        {"", "word/document.xml", false, "word/document.xml"},
        {"", "/word/document.xml", false, "word/document.xml"},
        {"word/", "http://example.com/?a=1&amp;b=../2", true, "http://example.com/?a=1&b=../2"},
        {"word/", "&bogus; &amp", false, "word/&bogus; &amp"}, // unknown references stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        char* out = nullptr;
        // The length is passed separately from the target, and the result is a malloc'ed string
        // that the caller frees.
        ASSERT_EQ(
            ResolveRelationshipTarget(c.base, c.target, std::strlen(c.target), c.external, &out),
            0u);
        EXPECT_STREQ(out, c.resolved);
        std::free(out);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the part.

TEST(XmlRelationshipPart, ReadsEveryRelationshipInIdOrder) {
    // Six elements go in, written out of id order and in different shapes: attributes in another
    // order, an explicit end tag, an absolute target and an external one. The sixth has no Target
    // and is left out of the map, hence the count of 5.
    const std::string xml = std::string(kRelsHead) +
                            "<Relationship Target=\"styles.xml\" Type=\"s\" Id=\"rId3\"/>" +
                            Rel("rId10", "/word/fontTable.xml") +
                            "<Relationship Id=\"rId2\" Type=\"n\" Target=\"numbering.xml\">"
                            "</Relationship>" +
                            Rel("rId1", "../a&amp;b.xml") +
                            Rel("rId5", "http://x.org/?p=1&amp;q=2", " TargetMode=\"External\"") +
                            "<Relationship Id=\"noTarget\"/>" + kRelsTail;
    RelsDriver d(xml);
    ASSERT_EQ(d.loaded, 0u);
    ASSERT_EQ(d.part.GetCount(), 5u);
    // The order is that of strings and not of numbers: rId10 comes before rId2 because the
    // character 1 sorts before 2.
    const std::vector<std::string> ids = {"rId1", "rId10", "rId2", "rId3", "rId5"};
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_STREQ(d.part.GetRel(i).id, ids[i].c_str());
    }
    EXPECT_EQ(d.Path("rId3", true), "word/styles.xml");    // Target before Type
    EXPECT_EQ(d.Path("rId2", true), "word/numbering.xml"); // written with an end tag
    EXPECT_EQ(d.Path("rId10", true), "word/fontTable.xml");
    EXPECT_EQ(d.Path("rId1", true), "a&b.xml");
    // Without the base the target is still entity-decoded, but its leading dots stay; with the
    // base, word/../a&b.xml folds to a&b.xml.
    EXPECT_EQ(d.Path("rId1", false), "../a&b.xml");
    EXPECT_EQ(d.Path("rId5", true), "http://x.org/?p=1&q=2");
    EXPECT_TRUE(d.part.GetRel(4).external);
    EXPECT_EQ(d.Path("rId99", true), "(none)"); // unknown: path untouched
    // New elements go directly behind the root's start tag, so the offset equals the length of the
    // head, whatever relationships follow it.
    EXPECT_EQ(d.part.GetInsertionOffset(), std::string(kRelsHead).size());
}

TEST(XmlRelationshipPart, MalformedOrEmptyParts) {
    struct Case {
        const char* name;
        std::string xml;
        ResultCode load;
        size_t count;
        // Compared only when the load succeeds; in a row whose load fails this value is not looked
        // at.
        ResultCode add; // AddRelationship afterwards
    };
    // An empty stream loads without error but has no root to add to, so the addition is what
    // reports the failure. A missing end tag of the root is tolerated both on reading and on
    // adding, whereas an unquoted attribute value makes the load itself fail and leaves the map
    // empty.
    const std::vector<Case> cases = {
        {"empty part", "", 0, 0, kErrNotInitialised},
        {"root as an empty element (opened up by the first addition)", "<Relationships/>", 0, 0,
         0},
        {"root without end", std::string(kRelsHead) + Rel("rId1", "a.xml"), 0, 1, 0},
        {"attribute without quotes", std::string(kRelsHead) + "<Relationship Id=rId1/>",
         kErrXmlWordCorruptPackage, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelsDriver d(c.xml);
        EXPECT_EQ(d.loaded, c.load);
        EXPECT_EQ(d.part.GetCount(), c.count);
        if (c.load == 0) {
            EXPECT_EQ(d.part.AddRelationship(kImageType, "media/x.png"), c.add);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Adding.

TEST(XmlRelationshipPart, NewIdFollowsTheLargestNumericRId) {
    struct Case {
        std::vector<std::string> ids;
        const char* expected;
    };
    // The next number is one above the largest N among ids that are exactly rId followed by
    // digits. In the first row that is 10, giving rId11, as the comparison is numeric. The ids
    // image5, rIdx, rId and rId100x do not count, so rId99 is followed by rId100, and a part with
    // no countable id starts at rId1. Leading zeros are read as decimal: rId0999 is 999 and gives
    // rId1000.
    const std::vector<Case> cases = {
        {{"rId2", "rId10", "image5"}, "rId11"},
        {{"rId9"}, "rId10"},
        {{"rIdx", "rId"}, "rId1"},
        {{}, "rId1"},
        {{"rId99", "rId100x"}, "rId100"},
        {{"rId0999"}, "rId1000"},
    };
    for (const Case& c : cases) {
        std::string xml = kRelsHead;
        for (const std::string& id : c.ids)
            xml += Rel(id, "t.xml");
        xml += kRelsTail;
        RelsDriver d(xml);
        ASSERT_EQ(d.loaded, 0u);
        char* id = nullptr;
        // The new id comes back through an optional third argument as a malloc'ed string; other
        // tests leave the argument out.
        ASSERT_EQ(d.part.AddRelationship(kImageType, "media/a&b.png", &id), 0u);
        EXPECT_STREQ(id, c.expected);
        std::free(id);
    }
}

TEST(XmlRelationshipPart, AddedRelationshipGoesFirstEscapedAndReadsBack) {
    const std::string xml = std::string(kRelsHead) + Rel("rId1", "styles.xml") + kRelsTail;
    RelsDriver d(xml);
    ASSERT_EQ(d.loaded, 0u);
    ASSERT_EQ(d.part.AddRelationship(kImageType, "media/a&b\".png"), 0u);
    // The caller passes plain text and the part does the escaping: the ampersand becomes &amp; and
    // the quote, which would otherwise end the attribute, becomes &quot;. Looking the id up
    // afterwards gives the plain characters back.
    const std::string expected = std::string(kRelsHead) + "<Relationship Id=\"rId2\" Type=\"" +
                                 kImageType + "\" Target=\"media/a&amp;b&quot;.png\"/>" +
                                 Rel("rId1", "styles.xml") + kRelsTail;
    EXPECT_EQ(d.Text(), expected);
    EXPECT_EQ(d.Path("rId2", true), "word/media/a&b\".png");
    // Read again from the bytes, the map is the same.
    ASSERT_EQ(d.part.ParseRelationshipPart(), 0u);
    // Two and not three: parsing again replaces the entries of the map instead of adding to them.
    ASSERT_EQ(d.part.GetCount(), 2u);
    EXPECT_EQ(d.Path("rId2", true), "word/media/a&b\".png");
}

// A part written under a prefix of its own reads as any other, and what is added to it takes
// that prefix, so that it stays in the part's namespace.
TEST(XmlRelationshipPart, PrefixedPartsReadAndGrowInTheirNamespace) {
    // The quotes are part of this string, so it can follow xmlns:pr= directly.
    const std::string ns = "\"http://schemas.openxmlformats.org/package/2006/relationships\"";
    const std::string added = "<pr:Relationship Id=\"rId2\" Type=\"" + std::string(kImageType) +
                              "\" Target=\"media/x.png\"/>";
    // The second row starts from an empty-element root, which the addition has to open and close
    // again with the prefixed end tag. With no ids present the new one is rId1, so the expected
    // text is the shared element with its four characters rId2 swapped for rId1.
    const struct {
        const char* name;
        std::string xml;
        std::string expected; // after the addition
    } cases[] = {
        {"with a relationship",
         "<pr:Relationships xmlns:pr=" + ns +
             "><pr:Relationship Id=\"rId1\" Type=\"t\" Target=\"a.xml\"/></pr:Relationships>",
         "<pr:Relationships xmlns:pr=" + ns + ">" + added +
             "<pr:Relationship Id=\"rId1\" Type=\"t\" Target=\"a.xml\"/></pr:Relationships>"},
        {"empty root", "<pr:Relationships xmlns:pr=" + ns + "/>",
         "<pr:Relationships xmlns:pr=" + ns + ">" + added.substr(0, added.find("rId2")) + "rId1" +
             added.substr(added.find("rId2") + 4) + "</pr:Relationships>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelsDriver d(c.xml);
        ASSERT_EQ(d.loaded, 0u);
        const size_t before = d.part.GetCount();
        ASSERT_EQ(d.part.AddRelationship(kImageType, "media/x.png"), 0u);
        EXPECT_EQ(d.Text(), c.expected);
        // The count is taken after a fresh parse, so it shows that the written bytes are readable
        // and not just that the map grew.
        ASSERT_EQ(d.part.ParseRelationshipPart(), 0u);
        EXPECT_EQ(d.part.GetCount(), before + 1);
    }
}

TEST(XmlRelationshipPart, UndoAndRedoReReadOnlyWhenThePartChanged) {
    const std::string xml = std::string(kRelsHead) + Rel("rId1", "styles.xml") + kRelsTail;
    RelsDriver d(xml);
    ASSERT_EQ(d.loaded, 0u);
    // Change 1 inserts a relationship through the tracked edit.
    ASSERT_EQ(d.part.StartChange(), 0u);
    // The tracked insertion writes at the current position of the stream buffer, so the position
    // is set first, to the place directly after the root's start tag.
    ASSERT_EQ(d.part.GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart,
                                                    int(d.part.GetInsertionOffset())),
              0u);
    const std::string added = Rel("rId7", "media/new.png");
    ASSERT_EQ(d.part.InsertAndTrack(added.data(), unsigned(added.size())), 0u);
    ASSERT_EQ(d.part.EndChange(), 0u);
    ASSERT_EQ(d.part.ParseRelationshipPart(), 0u);
    ASSERT_EQ(d.part.GetCount(), 2u);
    // Change 2 does not touch the part.
    ASSERT_EQ(d.part.StartChange(), 0u);
    ASSERT_EQ(d.part.EndChange(), 0u);

    ASSERT_EQ(d.part.Undo(), 0u); // change 2: nothing re-read
    EXPECT_EQ(d.part.GetCount(), 2u);
    // Undo takes the changes back newest first, so the second call reaches the insertion. The
    // count falls to 1 without the test parsing again, so the part has brought its own map up to
    // date.
    ASSERT_EQ(d.part.Undo(), 0u); // change 1: the relationship goes
    EXPECT_EQ(d.part.GetCount(), 1u);
    EXPECT_EQ(d.Path("rId7", true), "(none)");
    ASSERT_EQ(d.part.Redo(), 0u);
    EXPECT_EQ(d.Path("rId7", true), "word/media/new.png");
}

// ---------------------------------------------------------------------------------------------
// A package with an added relationship, read by python-docx.

TEST(XmlRelationshipPartCorpusPeer, AddedRelationshipReadsBackInPythonDocx) {
    const std::string package = testsupport::CorpusPath("poi/document/Headers.docx");
    const std::string rels = xmltest::ReadEntry(package, "word/_rels/document.xml.rels");
    ASSERT_FALSE(rels.empty());
    RelsDriver d(rels);
    ASSERT_EQ(d.loaded, 0u);
    const size_t before = d.part.GetCount();
    char* id = nullptr;
    // An absolute target through another folder, as another writer might have put it.
    ASSERT_EQ(d.part.AddRelationship(kImageType, "/word/theme/../styles.xml", &id), 0u);
    const std::string newId = id;
    std::free(id);
    ASSERT_EQ(d.part.GetCount(), before + 1);
    // This ties the test to the corpus file: the new id is rId11 as long as the highest numbered
    // id in that package is rId10.
    EXPECT_EQ(newId, "rId11");
    EXPECT_EQ(d.Path("rId11", true), "word/styles.xml");

    testsupport::ScopedDir dir;
    const std::string relsPath = dir / "document.xml.rels";
    const std::string out = dir / "out.docx";
    {
        // The inner block ends with the file written and closed, so the Python process finds the
        // complete bytes on disk.
        VFile f;
        ASSERT_EQ(f.Init(relsPath.c_str()), 0u);
        ASSERT_EQ(f.Create(), 0u);
        ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
        const std::string text = d.Text();
        ASSERT_EQ(f.Write(unsigned(text.size()), text.data()), 0u);
        ASSERT_EQ(f.Close(), 0u);
    }
    // The package zipped back with the new relationships part in place of the old one.
    const char* script = R"(
import sys, zipfile, docx
src, rels, out, rid = sys.argv[1:5]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == 'word/_rels/document.xml.rels':
            data = open(rels, 'rb').read()
        zout.writestr(item, data)
d = docx.Document(out)
rel = d.part.rels[rid]
print(rel.is_external, rel.target_part.partname, len(d.part.rels))
)";
    // With -c, sys.argv[0] is "-c" itself, so the four arguments after the script are the ones the
    // script unpacks from position 1.
    const auto result =
        testsupport::Run({"/usr/bin/python3", "-c", script, package, relsPath, out, newId}, 60);
    ASSERT_EQ(result.status, 0) << result.err;
    // python-docx writes part names with a leading slash. The count covers the whole part, so a
    // relationship lost on the way would show here even if the new one was read.
    EXPECT_EQ(result.out, "False /word/styles.xml " + std::to_string(before + 1) + "\n");
}

} // namespace

} // namespace test_xml_relationship_part
