// The Open XML model's opening: which parts it finds through the relationships, what it unpacks
// into the scratch folder and what it leaves there, free space, encrypted packages, and the
// working-file prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/freespace.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "recognition-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-stream-callback.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/pz-file.h"

namespace test_xml_word_model {

namespace {

namespace fs = std::filesystem;
using recognition::Entries;

// Rel puts this in front of a short type such as "styles". The prefix counts in the match: the
// case below whose type is "urn:x/styles" must find no styles part.
constexpr char kRelsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Pastes its arguments in unescaped, so a test can pass "font&amp;table.xml" and have the
// reference reach the model as written. `extra` must bring its own leading space, as "
// TargetMode=..." does.
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                const std::string& extra = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelsNs + type + "\" Target=\"" + target +
           "\"" + extra + "/>";
}

// Serves both levels of relationships: those of the main part, through Document, and those of the
// package itself, which the main part tests put into entry 1.
std::string Rels(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

/// A .docx whose main part has the relationships `mainRels` (none when empty), with `extra`
/// entries beside it.
Entries Document(const std::string& mainRels, const Entries& extra = {}) {
    // The tests count on the order of these entries: 0 is the content types, 1 the package's
    // relationships and 2 the main part. Changing that order would make them edit the wrong entry.
    Entries entries = recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
    entries[2].second = "<w:document><w:body><w:p/></w:body></w:document>";
    // When present, the main part's relationships become entry 3, which later tests read or
    // overwrite by that index. An empty `mainRels` adds no entry at all, rather than an empty list
    // of relationships.
    if (!mainRels.empty())
        entries.push_back({"word/_rels/document.xml.rels", Rels(mainRels)});
    // Appended last so that entries 0 to 3 keep their places whatever a test adds.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

/// Bytes of a stream from its start.
std::string ReadStream(IZuvStream* stream) {
    std::string out;
    // Rewinds first, so the result does not depend on where an earlier reader left the position.
    EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
    char buffer[4096];
    for (;;) {
        // Reset in each round: a Read that fails without setting the count leaves 0, and the loop
        // ends instead of appending stale bytes.
        unsigned read = 0;
        // The end is a successful Read of 0 bytes. A main part of 450000 bytes takes at least 110
        // rounds of this buffer before that happens.
        EXPECT_EQ(stream->Read(sizeof buffer, buffer, &read), kResultOk);
        if (read == 0)
            break;
        out.append(buffer, read);
    }
    return out;
}

/// A free-space checker that answers as told and remembers what it was asked.
class FakeFreeSpace : public IFreeSpaceChecker {
public:
    // Having no room is an answer, not a failure: it goes out through `enough` while the result
    // stays kResultOk. The request is noted before it is judged, so refused sizes are in `asked`
    // as well.
    ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override {
        asked.push_back(bytes);
        *enough = bytes <= room;
        return kResultOk;
    }
    // Compared with each request on its own and not reduced by earlier ones. With 60000 here, a
    // request for 70000 is refused even as the first, while several small ones pass however much
    // they add up to.
    uint64_t room = UINT64_MAX;
    std::vector<uint64_t> asked;
};

// Hands the model a free-space checker and a reuse setting that the test controls, and leaves the
// rest to the real platform extender. Both are public members, so a test can change them between
// two opens.
class TestExtender : public DPlatformExtenderCocoaTouch {
public:
    using DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch;
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return &space; }
    bool DoReuseWorkingFiles() override { return reuse; }
    FakeFreeSpace space;
    bool reuse = false;
};

// Gives each test a fresh scratch folder and an extender bound to it. Packages are written beside
// that folder, not into it, so whatever ScratchFiles reports was put there by a model.
class XmlWordModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before ScratchFiles lists it, since directory_iterator throws on
        // a missing path.
        fs::create_directory(scratch);
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
    }

    std::string Write(const Entries& entries, const std::string& name = "doc.docx") {
        const std::string path = dir / name;
        // Tests write one name again and again in a loop. Removing the old package first makes
        // sure that nothing of the previous case remains; removing a path that does not exist is
        // no error.
        fs::remove(path);
        recognition::WritePackage(path, entries);
        return path;
    }

    // Calls OpenPackage, which unpacks the parts without parsing the styles: a styles part of
    // 70000 letters "s" opens through here. Tests that need the parts loaded call OpenFile
    // themselves.
    ResultCode Open(DXmlWordModel& model, const std::string& path, VString* password = nullptr) {
        // Lives only until this method returns, while the tests go on reading the model's streams.
        // What they read must therefore come from the working files and not from this handle.
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        return model.OpenPackage(&file, &ext, password, &flags);
    }

    /// The files the model left in the scratch folder (the folder's own marks aside).
    std::set<std::string> ScratchFiles() const {
        // A set, because the order of a directory listing is unspecified and the tests compare the
        // names as a whole.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch))
            if (e.path().filename().string()[0] != '.')
                names.insert(e.path().filename().string());
        return names;
    }

    // These three are built in the order of declaration, and each needs the one before: the
    // scratch path comes from `dir`, the extender from `scratch`. Reordering them would use a
    // member before it is constructed.
    testsupport::ScopedDir dir;
    std::string scratch = dir / "scratch";
    TestExtender ext{scratch};
};

// Targets resolve as part names: relative to the main part's folder, "/" from the package
// root, "../" out of the folder, references decoded, a Relationship with an end tag counted,
// an external target never taken for a part, and the later of two of one type kept.
TEST_F(XmlWordModelTest, SupportingPartsFollowTheTargets) {
    // Targets are joined to "word/", the main part's folder, and then reduced.
    // "./x/../fontTable.xml" becomes "word/./x/../fontTable.xml" and so "word/fontTable.xml",
    // while "../shared/numbering.xml" climbs out to "shared/numbering.xml".
    struct Case {
        const char* what;
        std::string rels;
        unsigned kind;
        const char* part; ///< null: none
    } cases[] = {
        {"relative", Rel("rId1", "styles", "styles.xml"), SupportingPartNames::kStyles,
         "word/styles.xml"},
        {"from the root", Rel("rId1", "styles", "/word/styles.xml"), SupportingPartNames::kStyles,
         "word/styles.xml"},
        {"out of the folder", Rel("rId1", "numbering", "../shared/numbering.xml"),
         SupportingPartNames::kNumbering, "shared/numbering.xml"},
        {"dot segments", Rel("rId1", "fontTable", "./x/../fontTable.xml"),
         SupportingPartNames::kFonts, "word/fontTable.xml"},
        {"an entity reference", Rel("rId1", "fontTable", "font&amp;table.xml"),
         SupportingPartNames::kFonts, "word/font&table.xml"},
        {"a character reference", Rel("rId1", "styles", "st&#121;les.xml"),
         SupportingPartNames::kStyles, "word/styles.xml"},
        {"an end tag",
         "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelsNs) +
             "styles\" Target=\"styles.xml\"></Relationship>",
         SupportingPartNames::kStyles, "word/styles.xml"},
        {"external",
         Rel("rId1", "styles", "http://example.com/styles.xml", " TargetMode=\"External\""),
         SupportingPartNames::kStyles, nullptr},
        {"the later of two", Rel("rId1", "styles", "old.xml") + Rel("rId2", "styles", "styles.xml"),
         SupportingPartNames::kStyles, "word/styles.xml"},
        {"Target before Type",
         "<Relationship Target=\"theme/theme1.xml\" Id=\"rId1\" Type=\"" + std::string(kRelsNs) +
             "theme\"/>",
         SupportingPartNames::kTheme, "word/theme/theme1.xml"},
        {"a type of another namespace",
         "<Relationship Id=\"rId1\" Type=\"urn:x/styles\" "
         "Target=\"styles.xml\"/>",
         SupportingPartNames::kStyles, nullptr},
    };
    // The package holds these parts in all cases, and the rival candidates differ in content:
    // "old.xml" carries old="1" and "font&table.xml" carries amp="1". A wrong choice thus shows in
    // the bytes as well as in the name.
    const Entries parts = {{"word/styles.xml", "<w:styles/>"},
                           {"word/old.xml", "<w:styles old=\"1\"/>"},
                           {"shared/numbering.xml", "<w:numbering/>"},
                           {"word/fontTable.xml", "<w:fonts/>"},
                           {"word/font&table.xml", "<w:fonts amp=\"1\"/>"},
                           {"word/theme/theme1.xml", "<a:theme/>"}};
    // The working file and the entry of each kind that gets one.
    const struct {
        // Pairs the index of a part's name with the index of its working file, as the two
        // enumerations are separate. The theme is not listed, so its case checks the name alone.
        unsigned kind;
        DXmlWordModel::PartStream stream;
    } kStreams[] = {{SupportingPartNames::kStyles, DXmlWordModel::kStyles},
                    {SupportingPartNames::kFonts, DXmlWordModel::kFonts},
                    {SupportingPartNames::kNumbering, DXmlWordModel::kNumbering}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(Document(c.rels, parts));
        // A new model for each case, so that names found in one case cannot answer for the next.
        DXmlWordModel model;
        ASSERT_EQ(Open(model, path), kResultOk);
        const char* got = model.GetSupportingPartNames().names[c.kind];
        if (c.part) {
            // Stops here on null, because EXPECT_STREQ would report the mismatch but the case
            // would go on to look for a stream.
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.part);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        for (const auto& s : kStreams) {
            if (s.kind != c.kind)
                continue;
            VFileStream* stream = model.GetPartStream(s.stream);
            // A working file must exist exactly when a part was expected. This also guarantees
            // that `c.part` is not null where it is compared with the names below.
            ASSERT_EQ(stream != nullptr, c.part != nullptr);
            if (stream) {
                std::string want;
                // Takes the expected bytes from the entry with the resolved name, so for
                // "font&amp;table.xml" it looks for the decoded "word/font&table.xml".
                for (const auto& [name, data] : parts)
                    if (name == c.part)
                        want = data;
                EXPECT_EQ(ReadStream(stream), want);
            }
        }
        EXPECT_EQ(model.CloseFile(), kResultOk);
        // Checked after CloseFile in each round, so files left by one case are not blamed on a
        // later one.
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// The officeDocument Target names the main part as the package format resolves part names;
// its Override in "[Content_Types].xml" is then found whatever form the Target took.
TEST_F(XmlWordModelTest, MainPartTargetResolvesAsAPartName) {
    // Sets the three places that name the main part independently: the package relationship, the
    // Override in the content types and the entry in the archive. A case can let them agree in
    // different spellings or disagree on purpose.
    auto withRels = [](const std::string& relationship, const std::string& partName,
                       const std::string& entry) {
        Entries e = recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
        e[1].second = Rels(relationship);
        const std::string from = "PartName=\"/word/document.xml\"";
        // Needs MinimalPackage to write the attribute in exactly the form of `from`. If it did
        // not, find would give npos and replace would throw.
        e[0].second.replace(e[0].second.find(from), from.size(), "PartName=\"" + partName + "\"");
        // An archive name is plain text while the other two places are XML. The entity case
        // therefore passes "word/a&b.xml" here and "/word/a&amp;b.xml" for the Override.
        e[2].first = entry;
        return e;
    };
    const std::string office = kXmlWordOfficeDocumentType;
    // `main` is the resolved name, or null where the open has to fail. In the case above the root,
    // the leading "../" has nothing to climb out of and is dropped, which leaves
    // "word/document.xml".
    struct Case {
        const char* what;
        Entries entries;
        ResultCode rc;
        const char* main;
    } cases[] = {
        {"from the root",
         withRels("<Relationship Id=\"r\" Type=\"" + office + "\" Target=\"/word/document.xml\"/>",
                  "/word/document.xml", "word/document.xml"),
         kResultOk, "word/document.xml"},
        {"dot segments",
         withRels("<Relationship Id=\"r\" Type=\"" + office +
                      "\" Target=\"./word/x/../document.xml\"/>",
                  "/word/document.xml", "word/document.xml"),
         kResultOk, "word/document.xml"},
        {"above the root",
         withRels("<Relationship Id=\"r\" Type=\"" + office +
                      "\" Target=\"../word/document.xml\"/>",
                  "/word/document.xml", "word/document.xml"),
         kResultOk, "word/document.xml"},
        {"an entity reference",
         withRels("<Relationship Id=\"r\" Type=\"" + office + "\" Target=\"word/a&amp;b.xml\"/>",
                  "/word/a&amp;b.xml", "word/a&b.xml"),
         kResultOk, "word/a&b.xml"},
        {"an end tag",
         withRels("<Relationship Id=\"r\" Type=\"" + office +
                      "\" Target=\"word/document.xml\"></Relationship>",
                  "/word/document.xml", "word/document.xml"),
         kResultOk, "word/document.xml"},
        {"the Override of another part",
         withRels("<Relationship Id=\"r\" Type=\"" + office + "\" Target=\"word/document.xml\"/>",
                  "/word/other.xml", "word/document.xml"),
         kErrWordNotRecognized, nullptr},
        {"malformed content types",
         [&] {
             Entries e = recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
             // The attribute value has no quotes, so this is not well-formed XML and counts as a
             // corrupt package. Well-formed content types that merely name another part give
             // kErrWordNotRecognized instead.
             e[0].second = "<Types><Override PartName=/word/document.xml/></Types>";
             return e;
         }(),
         kErrXmlWordCorruptPackage, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(c.entries);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        // Recognition alone and a full open must agree on the result code, whether the package is
        // accepted or refused.
        EXPECT_EQ(DXmlWordModel::RecognizeWordXMLFile(&file), c.rc);
        DXmlWordModel model;
        ASSERT_EQ(Open(model, path), c.rc);
        if (c.main) {
            EXPECT_STREQ(model.GetSupportingPartNames().names[SupportingPartNames::kMainDocument],
                         c.main);
            // Entry 2 still holds the main part's bytes under whatever name the case gave it, so
            // this compares the unpacked text with what was written.
            EXPECT_EQ(ReadStream(model.GetMainDocumentStore()), c.entries[2].second);
            EXPECT_EQ(model.CloseFile(), kResultOk);
        }
        // Stands outside the condition on purpose: a refused package must leave the folder as
        // empty as one that was opened and closed.
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// Everything the model needs lands in a working file of its own, 0600, named by the document's
// prefix; notes and comments bring their relationships; a part named but absent, and the theme
// and settings, get none.
TEST_F(XmlWordModelTest, UnpacksEachPartIntoItsWorkingFile) {
    std::string big;
    // Numbering the paragraphs makes the text differ all along its length, so a piece that is
    // lost, repeated or out of place would show in the comparison.
    for (int i = 0; big.size() < 450000; ++i)
        big += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
    const std::string main = "<w:document><w:body>" + big + "</w:body></w:document>";
    // The relationships cover each outcome: the numbering names an entry that is not in the
    // archive, footnotes have relationships of their own, and endnotes and comments have none.
    Entries entries = Document(
        Rel("rId1", "styles", "styles.xml") + Rel("rId2", "footnotes", "footnotes.xml") +
            Rel("rId3", "comments", "comments.xml") + Rel("rId4", "numbering", "missing.xml") +
            Rel("rId5", "settings", "settings.xml") + Rel("rId6", "theme", "theme/theme1.xml") +
            Rel("rId7", "endnotes", "endnotes.xml"),
        {{"word/styles.xml", "<w:styles/>"},
         {"word/footnotes.xml", "<w:footnotes/>"},
         {"word/_rels/footnotes.xml.rels", Rels(Rel("rId1", "image", "media/a.png"))},
         {"word/comments.xml", "<w:comments/>"},
         {"word/endnotes.xml", "<w:endnotes/>"},
         {"word/settings.xml", "<w:settings/>"},
         {"word/theme/theme1.xml", "<a:theme/>"}});
    // Replaces the one-paragraph body that Document supplied; the other entries stay as they are.
    entries[2].second = main;
    const std::string path = Write(entries);
    DXmlWordModel model;
    ASSERT_EQ(Open(model, path), kResultOk);

    // The main part, several pieces of the store long, reads back whole.
    EXPECT_EQ(ReadStream(model.GetMainDocumentStore()), main);
    // In `data`, null means that no stream may exist and "*" that one must exist whatever it
    // holds. The row for the main relationships is the exception, as the loop treats it first.
    const struct {
        DXmlWordModel::PartStream stream;
        const char* data; ///< null: no stream
    } expected[] = {
        {DXmlWordModel::kMainRelationships, nullptr}, // checked below
        {DXmlWordModel::kFootnotes, "<w:footnotes/>"},
        {DXmlWordModel::kFootnotesRelationships, "*"},
        {DXmlWordModel::kEndnotes, "<w:endnotes/>"},
        {DXmlWordModel::kEndnotesRelationships, nullptr},
        {DXmlWordModel::kComments, "<w:comments/>"},
        {DXmlWordModel::kCommentsRelationships, nullptr},
        {DXmlWordModel::kStyles, "<w:styles/>"},
        {DXmlWordModel::kFonts, nullptr},
        {DXmlWordModel::kNumbering, nullptr},
    };
    for (const auto& e : expected) {
        // Names the working file in a failure message, since the enumerator alone would print as a
        // number.
        SCOPED_TRACE(DXmlWordModel::kPartFileNames[e.stream]);
        VFileStream* stream = model.GetPartStream(e.stream);
        // Has to come before the test for null data: this row's null would otherwise demand that
        // the stream be missing.
        if (e.stream == DXmlWordModel::kMainRelationships) {
            ASSERT_NE(stream, nullptr);
            // Entry 3 is the relationships part that Document added after the three minimal
            // entries.
            EXPECT_EQ(ReadStream(stream), entries[3].second);
        } else if (!e.data) {
            EXPECT_EQ(stream, nullptr);
        } else if (std::string(e.data) != "*") {
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(ReadStream(stream), e.data);
        } else {
            EXPECT_NE(stream, nullptr);
        }
    }
    const SupportingPartNames& names = model.GetSupportingPartNames();
    // The name is kept although the archive lacks the entry, while the stream for it was null
    // above. A name therefore does not prove that there is a part to read.
    EXPECT_STREQ(names.names[SupportingPartNames::kNumbering], "word/missing.xml");
    EXPECT_STREQ(names.names[SupportingPartNames::kTheme], "word/theme/theme1.xml");
    EXPECT_STREQ(names.names[SupportingPartNames::kSettings], "word/settings.xml");

    // Copied into a string of its own, as it is still used to build paths after further calls on
    // the model.
    const std::string prefix = model.GetNamePrefix();
    ASSERT_FALSE(prefix.empty());
    // Nine files: three for the main part's store and one for each of the six streams found above.
    // Comparing whole sets also catches a file too many, such as one for the theme or the
    // settings.
    const std::set<std::string> want = {
        prefix + "XMLMainDocPart.zip",      prefix + "XMLMainDocPartTempA.zuv",
        prefix + "XMLMainDocPartTempB.zuv", prefix + "XMLMainDocRelPart.xml",
        prefix + "XMLFootnotesDocPart.xml", prefix + "XMLFootnotesRelPart.xml",
        prefix + "XMLEndnotesDocPart.xml",  prefix + "XMLCommentsDocPart.xml",
        prefix + "XMLStylesPart.xml"};
    EXPECT_EQ(ScratchFiles(), want);
    for (const std::string& name : want) {
        struct stat st {};
        ASSERT_EQ(::stat((fs::path(scratch) / name).c_str(), &st), 0) << name;
        // The mask drops the file type bits that st_mode also holds and leaves the permissions:
        // reading and writing for the owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(model.CloseFile(), kResultOk);
    EXPECT_TRUE(ScratchFiles().empty());
}

// Without relationships of its main part a document has only its main part; relationships
// without their root, and a main part that the archive lacks, fail the open and leave nothing.
TEST_F(XmlWordModelTest, MainPartAloneAndFailuresLeaveNothing) {
    {
        DXmlWordModel model;
        ASSERT_EQ(Open(model, Write(Document(""))), kResultOk);
        // Walks the whole range of part streams, so a kind added to the enumeration later is
        // covered without touching this test.
        for (unsigned i = 0; i < DXmlWordModel::kPartStreamCount; ++i)
            EXPECT_EQ(model.GetPartStream(DXmlWordModel::PartStream(i)), nullptr);
        // The zip and the two Temp files that the previous test lists by name; they exist even for
        // a document without other parts.
        EXPECT_EQ(ScratchFiles().size(), 3u); // the main part's store
        EXPECT_EQ(model.CloseFile(), kResultOk);
    }
    struct Case {
        const char* what;
        Entries entries;
        ResultCode rc;
    } cases[] = {
        {"relationships without their root",
         [] {
             Entries e = Document(Rel("rId1", "styles", "styles.xml"));
             // Entry 3 stays in the archive under its right name but has a foreign root element.
             // It is thus present and well formed, and still fails the open.
             e[3].second = "<Other/>";
             return e;
         }(),
         kErrNotInitialised},
        {"no main part",
         [] {
             Entries e = Document("");
             // Entry 2 is the main part. The content types and the package relationship go on
             // naming it, so recognition has what it needs and the failure comes from looking up
             // the entry.
             e.erase(e.begin() + 2);
             return e;
         }(),
         kErrZipEndOfList},
        {"a main part in another case",
         [] {
             Entries e = Document("");
             // Only the archive's spelling changes, to a capital "D". The lookup of entries
             // respects case, so this ends with the same code as a missing part.
             e[2].first = "word/Document.xml";
             return e;
         }(),
         kErrZipEndOfList},
        {"a workbook", recognition::MinimalPackage("xl/workbook.xml", recognition::kXlsxMain),
         kErrWordNotRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DXmlWordModel model;
        // There is no CloseFile after a failed open, and the model is still alive when the folder
        // is checked. The cleaning up must therefore happen within the open itself.
        EXPECT_EQ(Open(model, Write(c.entries)), c.rc);
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// A styles part cut inside an element is a damaged package, said with the package's own code
// (never the XML reader's end-of-input code, which no one could read); whole, it opens.
TEST_F(XmlWordModelTest, StylesCutShortAreADamagedPackage) {
    const std::string styles =
        "<?xml version=\"1.0\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\"><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/>"
        "</w:rPr></w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" "
        "w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:rPr><w:b/></w:rPr></w:style>"
        "</w:styles>";
    const struct {
        // The text after which the styles are cut. After "<w:rPrDefault><w:rPr>" four elements are
        // still open; after "</w:styles>" nothing is, and the part is whole.
        const char* inside;
        ResultCode rc;
    } cases[] = {
        {"<w:rPrDefault><w:rPr>", kErrXmlWordCorruptPackage},
        {"<w:sz w:val=\"24\"/>", kErrXmlWordCorruptPackage},
        {"<w:name w:val=\"heading 1\"/>", kErrXmlWordCorruptPackage},
        {"</w:styles>", kResultOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        // Position just past the first occurrence of the marker. For the last case this equals the
        // full length, so substr returns the string unchanged.
        const size_t cut = styles.find(c.inside) + std::strlen(c.inside);
        const std::string path = Write(Document(Rel("rId1", "styles", "styles.xml"),
                                                {{"word/styles.xml", styles.substr(0, cut)}}));
        DXmlWordModel model;
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        // Goes through OpenFile because the damage shows only when the styles are parsed. The
        // archive itself is sound and the cut part has a correct CRC, so unpacking alone would
        // succeed.
        EXPECT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags), c.rc);
        if (c.rc == kResultOk) {
            EXPECT_EQ(model.CloseFile(), kResultOk);
        }
    }
}

// A part whose bytes do not match their CRC-32 fails the open once it has been read whole; what
// was unpacked so far goes.
TEST_F(XmlWordModelTest, DamagedPartFailsTheOpen) {
    const std::string path = Write(Document(Rel("rId1", "styles", "styles.xml"),
                                            {{"word/styles.xml", std::string(5000, 's')}}));
    std::string bytes = testsupport::ReadAll<std::string>(path);
    // The CRC of "word/styles.xml" in its central header (16 bytes after the signature)...
    size_t at = bytes.find("PK\x01\x02");
    // A central header has 46 fixed bytes before the name, and "word/styles.xml" is 15 bytes long.
    // The search resumes 4 bytes on, past the signature just seen, until the header with that name
    // turns up.
    while (at != std::string::npos && bytes.compare(at + 46, 15, "word/styles.xml") != 0)
        at = bytes.find("PK\x01\x02", at + 4);
    ASSERT_NE(at, std::string::npos);
    // XOR with a value other than zero is certain to change the byte, whatever the checksum was.
    bytes[at + 16] ^= 0x5A;
    // And in its local header (14 bytes after the signature), so that the two still agree.
    size_t local = bytes.find("PK\x03\x04");
    // The same search over the local headers, whose fixed part is 30 bytes long.
    while (local != std::string::npos && bytes.compare(local + 30, 15, "word/styles.xml") != 0)
        local = bytes.find("PK\x03\x04", local + 4);
    ASSERT_NE(local, std::string::npos);
    // The same mask as in the central header. With equal changes on both sides, the mismatch can
    // be noticed only by computing the checksum of the data.
    bytes[local + 14] ^= 0x5A;
    testsupport::WriteAll(path, bytes);
    DXmlWordModel model;
    EXPECT_EQ(Open(model, path), kErrZipCrc);
    EXPECT_TRUE(ScratchFiles().empty());
}

// Each entry's declared size is asked of the scratch folder's volume before a byte of it is
// written: a package too large for the disk fails with "disk full" and leaves nothing behind.
TEST_F(XmlWordModelTest, AsksForTheSpaceOfEachEntryFirst) {
    // Larger than the 60000 bytes of room set further down, while the main part and its
    // relationships are far smaller.
    const std::string styles(70000, 's');
    const std::string path =
        Write(Document(Rel("rId1", "styles", "styles.xml"), {{"word/styles.xml", styles}}));
    {
        DXmlWordModel model;
        ASSERT_EQ(Open(model, path), kResultOk);
        // The main part, its relationships and the styles, in that order.
        ASSERT_EQ(ext.space.asked.size(), 3u);
        // The size asked for is that of the unpacked data, 70000, although a run of one letter
        // could be stored in far less.
        EXPECT_EQ(ext.space.asked[2], styles.size());
        EXPECT_EQ(model.CloseFile(), kResultOk);
    }
    // The first two entries fit and are unpacked before the styles are refused. The empty folder
    // at the end thus shows that files already written are removed too.
    ext.space.room = 60000;
    ext.space.asked.clear();
    DXmlWordModel model;
    EXPECT_EQ(Open(model, path), kErrFileDiskFull);
    EXPECT_TRUE(ScratchFiles().empty());
}

// Opening through the base loads the parts, whose queries then answer; closing leaves no
// working file.
TEST_F(XmlWordModelTest, OpeningThroughTheBaseLoadsTheParts) {
    const std::string path =
        Write(Document(Rel("rId1", "styles", "styles.xml"), {{"word/styles.xml", "<w:styles/>"}}));
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    DXmlWordModel model;
    uint32_t flags = 0;
    ASSERT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags), kResultOk);
    EXPECT_NE(model.GetStylesPart(), nullptr);
    // The styles part of this package defines no style, so a count above zero cannot come from the
    // document.
    uint32_t count = 0;
    EXPECT_EQ(model.GetNumStyles(&count), kResultOk);
    EXPECT_GT(count, 0u); // the built-in styles at least
    EXPECT_EQ(model.CloseFile(), kResultOk);
    EXPECT_TRUE(ScratchFiles().empty());
}

// The prefix is drawn from the system's random source and never meets another document's
// working files in the same folder; a platform that reuses working files always has "1".
TEST_F(XmlWordModelTest, EachDocumentHasItsOwnPrefix) {
    const std::string path = Write(Document(""));
    // Both are open at the same time, so the first one's working files are already in the folder
    // when the second chooses its prefix.
    DXmlWordModel first, second;
    ASSERT_EQ(Open(first, path), kResultOk);
    ASSERT_EQ(Open(second, path), kResultOk);
    EXPECT_STRNE(first.GetNamePrefix(), second.GetNamePrefix());
    for (const DXmlWordModel* m : {&first, &second}) {
        // The prefix has to read as a decimal number; stoul would throw on a text without one. The
        // bounds below allow 1 to 2147483646.
        const unsigned long id = std::stoul(m->GetNamePrefix());
        EXPECT_GE(id, 1u);
        EXPECT_LE(id, 0x7FFFFFFEu);
        bool used = false;
        // UniqueIdUsed is not const while the loop's pointers are, hence the cast. The models
        // themselves are not const, so calling through it is well defined. An open document's own
        // number must count as used.
        EXPECT_EQ(const_cast<DXmlWordModel*>(m)->UniqueIdUsed(uint32_t(id), &used), kResultOk);
        EXPECT_TRUE(used);
    }
    // Two documents of three store files each; a shared name would make the total smaller.
    EXPECT_EQ(ScratchFiles().size(), 6u);
    EXPECT_EQ(first.UniqueIdUsed(1, nullptr), kErrBadArgument);
    EXPECT_EQ(first.CloseFile(), kResultOk);
    EXPECT_EQ(second.CloseFile(), kResultOk);

    // Set after both models are closed, so the fixed prefix "1" meets no working files of theirs.
    ext.reuse = true;
    DXmlWordModel reused;
    ASSERT_EQ(Open(reused, path), kResultOk);
    EXPECT_STREQ(reused.GetNamePrefix(), "1");
    EXPECT_EQ(reused.CloseFile(), kResultOk);
}

// Needs no fixture, since both functions are static and work on names alone. The first puts
// "_rels/" after the last slash and ".rels" at the end; the second gets back to the folder.
TEST(XmlWordModelNames, RelationshipPartNameAndBasePath) {
    const struct {
        const char* part;
        const char* rels;
    } names[] = {
        {"word/document.xml", "word/_rels/document.xml.rels"},
        {"document.xml", "_rels/document.xml.rels"},
        {"a/b/c.xml", "a/b/_rels/c.xml.rels"},
        {"", ""},
    };
    for (const auto& n : names) {
        char* rels = nullptr;
        ASSERT_EQ(DXmlWordModel::GetRelationshipPartName(n.part, &rels), kResultOk);
        EXPECT_STREQ(rels, n.rels) << n.part;
        // The returned string belongs to the caller and goes back through std::free, not delete.
        // That holds for the empty result too, which is an empty string and not null.
        std::free(rels);
    }
    // The base keeps its slash, so a target can be appended directly: "word/" and "styles.xml"
    // make "word/styles.xml". "x/_rels" has no slash after "_rels" and therefore yields an empty
    // base.
    const struct {
        const char* rels;
        const char* base;
    } bases[] = {
        {"word/_rels/document.xml.rels", "word/"},
        {"a/b/_rels/c.xml.rels", "a/b/"},
        {"_rels/document.xml.rels", ""},
        {"_rels/.rels", ""},
        {"x/_rels", ""},
        {"", ""},
    };
    for (const auto& b : bases) {
        char* base = nullptr;
        ASSERT_EQ(DXmlWordModel::GetRelationshipPartBasePath(b.rels, &base), kResultOk);
        EXPECT_STREQ(base, b.base) << b.rels;
        std::free(base);
    }
}

/// A stream that ends its data with the file layer's end-of-data code, or fails.
class EndingStream : public IZuvStream {
public:
    explicit EndingStream(ResultCode last) : m_last(last) {}
    // Counts no references: the object lives on the test's stack and must not delete itself.
    int AddRefStream() override { return 1; }
    int ReleaseStream() override { return 1; }
    // Delivers up to three bytes and the final code in the same call, so the callback has to cope
    // with data that arrives together with a result other than kResultOk.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        *read = count < 3 ? count : 3;
        std::memcpy(buffer, "abc", *read);
        return m_last;
    }
    ResultCode Write(unsigned, const void*, unsigned*) override { return kErrNotImplemented; }
    // Does not move anything; each Read starts again at "abc".
    ResultCode Seek(unsigned, SeekMode) override { return kResultOk; }
    ResultCode Tell(unsigned* p) override { return *p = 0, kResultOk; }
    ResultCode GetSize(unsigned* s) override { return *s = 3, kResultOk; }
    ResultCode SetSize(unsigned) override { return kErrNotImplemented; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }

private:
    ResultCode m_last;
};

TEST(XmlWordModelNames, StreamCallbackEndsAtTheEndOfData) {
    char buffer[8];
    // Neither 0 nor 3, so the checks can pass only if the callback writes the count.
    unsigned got = 99;
    EndingStream ending(kErrFileEnd);
    // The end-of-data code becomes 0, success, and the three bytes that came with it are kept.
    EXPECT_EQ(ZuvStreamXMLCallback(&ending, sizeof buffer, buffer, &got), 0u);
    EXPECT_EQ(got, 3u);
    EndingStream failing(kErrFileNative);
    // A real failure passes through unchanged and its bytes are discarded: the stream again
    // reports three, yet the count must drop from the 3 left above to 0.
    EXPECT_EQ(ZuvStreamXMLCallback(&failing, sizeof buffer, buffer, &got), kErrFileNative);
    EXPECT_EQ(got, 0u);
}

// Encrypted packages: the plain package lives only in the document's scratch folder while the
// document is open (0600) and goes with it; without the password, or with another scheme or a
// damaged description, nothing is decrypted.
class XmlWordModelCorpus : public XmlWordModelTest {};

TEST_F(XmlWordModelCorpus, StandardEncryptionDecryptsIntoTheScratchFolder) {
    const std::string encrypted =
        testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    const std::string plain =
        testsupport::CorpusPath("crypto/outputs/ecma376standard_password_plain.docx");
    {
        DXmlWordModel model;
        VString password;
        // The second argument is the length in characters without the terminator.
        ASSERT_EQ(password.SetString("Password1234_", 13, VString::kEncodeUTF8), kResultOk);
        ASSERT_EQ(Open(model, encrypted, &password), kResultOk);
        EXPECT_TRUE(model.IsEncrypted());
        // The plain package carries the document's prefix like the other working files, so the
        // path can be built only once the model is open.
        const std::string decrypted =
            (fs::path(scratch) / (std::string(model.GetNamePrefix()) + "DecryptedWordFile.zuv"))
                .string();
        ASSERT_TRUE(fs::exists(decrypted));
        EXPECT_EQ(testsupport::ReadAll<std::string>(decrypted),
                  testsupport::ReadAll<std::string>(plain));
        struct stat st {};
        ASSERT_EQ(::stat(decrypted.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The parts come from the decrypted package.
        DXmlWordModel reference;
        // Opened in the same scratch folder while the first model is still open. The separate
        // prefixes keep their files apart, and both must be closed before the folder can be empty.
        ASSERT_EQ(Open(reference, plain), kResultOk);
        EXPECT_EQ(ReadStream(model.GetMainDocumentStore()),
                  ReadStream(reference.GetMainDocumentStore()));
        EXPECT_EQ(reference.CloseFile(), kResultOk);
        EXPECT_EQ(model.CloseFile(), kResultOk);
        EXPECT_TRUE(ScratchFiles().empty());
    }
    {
        // A model that goes without being closed takes the plain package with it.
        DXmlWordModel model;
        VString password;
        ASSERT_EQ(password.SetString("Password1234_", 13, VString::kEncodeUTF8), kResultOk);
        ASSERT_EQ(Open(model, encrypted, &password), kResultOk);
    }
    // The model above went out of scope without CloseFile. Only the decrypted package is looked
    // for here; the test says nothing about other working files.
    for (const auto& e : ScratchFiles())
        EXPECT_EQ(e.find("Decrypted"), std::string::npos) << e;
}

TEST_F(XmlWordModelCorpus, RefusedEncryptedPackagesLeaveNoPlainText) {
    const std::string standard =
        testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    // The standard package with its EncryptionInfo header size made impossible.
    std::string damaged = testsupport::ReadAll<std::string>(standard);
    // The length is given explicitly because the pattern contains zero bytes, at which a plain C
    // string would end.
    const size_t info = damaged.find(std::string("\x04\x00\x02\x00\x24\x00\x00\x00", 8));
    const size_t info3 = damaged.find(std::string("\x03\x00\x02\x00\x24\x00\x00\x00", 8));
    // The two patterns differ in their first byte alone, and whichever occurs is used. The
    // assertion below stops the test if neither does, before an offset is computed from npos.
    const size_t at = info != std::string::npos ? info : info3;
    ASSERT_NE(at, std::string::npos);
    // Overwrites the four bytes after the pattern with 0x7FFFFFFF in little-endian order. Four
    // bytes replace four, so nothing behind them moves and the rest of the container stays
    // readable.
    damaged.replace(at + 8, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    // Written beside the scratch folder, where ScratchFiles does not count it.
    testsupport::WriteAll(dir / "damaged.docx", damaged);

    // A wrong password gives the same code as none, so a caller can simply ask again. The
    // unsupported scheme has its own code, which comes back even with the right password.
    struct Case {
        const char* what;
        std::string path;
        const char* password; ///< null: none
        ResultCode rc;
    } cases[] = {
        {"no password", standard, nullptr, kErrModelPasswordNeeded},
        {"a wrong password", standard, "password1234_", kErrModelPasswordNeeded},
        {"agile", testsupport::CorpusPath("crypto/inputs/example_password.docx"), "Password1234_",
         kErrWordEncryptionUnsupported},
        {"agile, another writer", testsupport::CorpusPath("poi/poifs/protected_agile.docx"), "pass",
         kErrWordEncryptionUnsupported},
        {"agile, with its password",
         testsupport::CorpusPath("poi/document/bug53475-password-is-pass.docx"), "pass",
         kErrWordEncryptionUnsupported},
        {"a damaged EncryptionInfo", dir / "damaged.docx", "Password1234_",
         kErrXmlWordCorruptPackage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops on a missing corpus file, which would otherwise show up as a misleading result
        // code.
        ASSERT_TRUE(fs::exists(c.path)) << c.path;
        DXmlWordModel model;
        VString password;
        if (c.password) {
            ASSERT_EQ(password.SetString(c.password, unsigned(std::strlen(c.password)),
                                         VString::kEncodeUTF8),
                      kResultOk);
        }
        // Without a password the model gets a null pointer, not an empty string, so "none given"
        // is tested as such.
        EXPECT_EQ(Open(model, c.path, c.password ? &password : nullptr), c.rc);
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

} // namespace

} // namespace test_xml_word_model
