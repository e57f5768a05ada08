// Opening a package through the model: the parts it lacks are created and related, the
// settings, theme and core properties are read, the position tables get their final entries,
// the working files are private while the document is open and gone after close, and a close
// that cannot write its main part back says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/docprops.h"
#include "core/ref.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "recognition-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace test_xml_word_load {

namespace {

namespace fs = std::filesystem;
using recognition::Entries;

// Ends in a slash so that a short type name can be appended directly: with "styles" it gives the
// full type that the first test looks for.
constexpr char kRelsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Carries no leading space, so whoever splices it into a start tag leaves one before it, as in
// "<w:settings ".
constexpr char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Nothing is escaped, so the arguments must already be valid inside an XML attribute. The target
// is relative to the main part's folder: "styles1.xml" means word/styles1.xml.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelsNs + type + "\" Target=\"" + target +
           "\"/>";
}

// Takes the concatenated results of Rel, with no separator needed between them.
std::string Rels(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

/// A .docx whose body is `body`, whose main part has the relationships `mainRels` (no
/// relationships part when empty), with `extra` entries beside it.
Entries Document(const std::string& body, const std::string& mainRels, const Entries& extra = {}) {
    Entries entries = recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
    // Relies on MinimalPackage putting the main part third. If that order changes, this overwrites
    // some other entry and the body never reaches the package.
    entries[2].second =
        std::string("<w:document ") + kW + "><w:body>" + body + "</w:body></w:document>";
    // An empty string leaves the whole part out, rather than writing one with no relationships in
    // it, so the model has to create the part itself.
    if (!mainRels.empty())
        entries.push_back({"word/_rels/document.xml.rels", Rels(mainRels)});
    // Extra entries are appended without looking for duplicates, so a name already in the list
    // would end up in it twice.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Rewinds first, since the model may have left the stream at any position. Failures are reported
// with EXPECT because the ASSERT macros cannot be used in a function that returns a value; the
// text read so far is still returned.
std::string ReadStream(IZuvStream* stream) {
    std::string out;
    EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
    char buffer[4096];
    for (;;) {
        // Reset on each round, so a read that fails without setting the count ends the loop
        // instead of appending the previous block again.
        unsigned read = 0;
        EXPECT_EQ(stream->Read(sizeof buffer, buffer, &read), kResultOk);
        // Only a count of zero ends the loop. A block shorter than the buffer is appended and the
        // reading goes on.
        if (read == 0)
            break;
        out.append(buffer, read);
    }
    return out;
}

/// Exposes the closing hook, as the base's suspend calls it.
class OpenModel : public DXmlWordModel {
public:
    using DXmlWordModel::CloseWorkingFiles;
};

class XmlWordLoadTest : public ::testing::Test {
protected:
    // The extender member is constructed before this runs, when the scratch folder does not exist
    // yet. The folder is made here, ahead of Init, and a failed Init stops the test before its
    // body.
    void SetUp() override {
        fs::create_directory(scratch);
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
    }

    // Each call reuses one path and removes the package that was there, so a test looping over
    // cases sees only the current one. The file lies beside the scratch folder, not in it, and so
    // never shows up among the working files.
    std::string Write(const Entries& entries) {
        const std::string path = dir / "doc.docx";
        fs::remove(path);
        recognition::WritePackage(path, entries);
        return path;
    }

    // The VFile lives only for this call, so whatever a test does with the model later cannot
    // depend on it. The extender is a fixture member and outlives a model declared in the test
    // body.
    ResultCode Open(DXmlWordModel& model, const std::string& path) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        return model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
    }

    // Looks at the top level of the scratch folder only and skips names that start with a dot. An
    // empty result is how the tests recognise that a close or a failed open has cleaned up.
    std::set<std::string> ScratchFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch))
            if (e.path().filename().string()[0] != '.')
                names.insert(e.path().filename().string());
        return names;
    }

    // The order of these members matters: scratch is built from dir and ext from scratch, and
    // destruction runs the other way, so the folder goes last.
    testsupport::ScopedDir dir;
    std::string scratch = dir / "scratch";
    DPlatformExtenderCocoaTouch ext{scratch};
};

// Sorted so that a comparison does not depend on the order in which parts were related. Duplicates
// are kept, so a part related twice makes the comparison fail.
std::vector<std::string> Targets(DXmlRelationshipPart* rels) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rels->GetCount(); ++i)
        out.push_back(rels->GetRel(i).target);
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parts the package lacks

// Without relationships, styles, fonts or numbering the document opens with all four made:
// the three parts named in the main part's folder and related from it, the styles part holding
// the default document defaults byte for byte.
TEST_F(XmlWordLoadTest, MissingPartsAreCreatedAndRelated) {
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("<w:p/>", ""))), kResultOk);
    const SupportingPartNames& names = model.GetSupportingPartNames();
    EXPECT_STREQ(names.names[SupportingPartNames::kStyles], "word/styles.xml");
    EXPECT_STREQ(names.names[SupportingPartNames::kFonts], "word/fontTable.xml");
    EXPECT_STREQ(names.names[SupportingPartNames::kNumbering], "word/numbering.xml");
    // Must be an ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(model.GetRelationshipPart(kDomainMain), nullptr);
    EXPECT_EQ(Targets(model.GetRelationshipPart(kDomainMain)),
              (std::vector<std::string>{"fontTable.xml", "numbering.xml", "styles.xml"}));
    // Flushed before the stream is read, so that the relationships added during the open are in
    // the text searched below.
    ASSERT_EQ(model.GetRelationshipPart(kDomainMain)->Flush(), kResultOk);
    const std::string rels = ReadStream(model.GetPartStream(DXmlWordModel::kMainRelationships));
    // The closing quote in the search text makes the whole type match; a longer type that merely
    // begins with "styles" would not do.
    EXPECT_NE(rels.find(std::string(kRelsNs) + "styles\""), std::string::npos) << rels;
    EXPECT_NE(rels.find(std::string(kRelsNs) + "fontTable\""), std::string::npos) << rels;
    EXPECT_NE(rels.find(std::string(kRelsNs) + "numbering\""), std::string::npos) << rels;
    // Compared as one string, so any change to the defaults, even to the spaces before "/>", has
    // to be repeated here. In this markup sizes are half-points, so 22 is 11 pt, and a line of 276
    // with the "auto" rule is 276/240, or 1.15 lines.
    EXPECT_EQ(ReadStream(model.GetPartStream(DXmlWordModel::kStyles)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
              "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" "
              "w:eastAsiaTheme=\"minorEastAsia\" w:hAnsiTheme=\"minorHAnsi\" "
              "w:cstheme=\"minorBidi\" /><w:sz w:val=\"22\" /><w:szCs w:val=\"22\" /><w:lang "
              "w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\" /></w:rPr></w:rPrDefault>"
              "<w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\" "
              "w:lineRule=\"auto\" /></w:pPr></w:pPrDefault></w:docDefaults></w:styles>");
    // Unlike the styles part, the created numbering part is a bare root element with no content.
    EXPECT_EQ(ReadStream(model.GetPartStream(DXmlWordModel::kNumbering)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:numbering "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    EXPECT_NE(model.GetStylesPart(), nullptr);
    EXPECT_NE(model.GetFontsPart(), nullptr);
    EXPECT_NE(model.GetNumbersPart(), nullptr);
    EXPECT_EQ(model.CloseFile(), kResultOk);
}

// A package may hold an entry of the usual name that nothing relates (a part it does not use);
// a created part never takes such a name, nor one of another part, since a save would replace
// that entry.
TEST_F(XmlWordLoadTest, CreatedPartsNeverTakeAnExistingName) {
    // The names are crossed on purpose: word/styles.xml exists but nothing relates it, the fonts
    // part has an unusual name, and the numbering part occupies word/styles1.xml. Only the styles
    // part is left to create.
    const std::string path = Write(Document(
        "<w:p/>", Rel("rId1", "fontTable", "fonts.xml") + Rel("rId2", "numbering", "styles1.xml"),
        {{"word/styles.xml", "<w:styles/>"},
         {"word/fonts.xml", std::string("<w:fonts ") + kW + "/>"},
         {"word/styles1.xml", std::string("<w:numbering ") + kW + "/>"}}));
    OpenModel model;
    ASSERT_EQ(Open(model, path), kResultOk);
    // "styles.xml" is taken by the unrelated entry and "styles1.xml" by the numbering part, so the
    // first free name is "styles2.xml".
    EXPECT_STREQ(model.GetSupportingPartNames().names[SupportingPartNames::kStyles],
                 "word/styles2.xml");
    // An existing part is found through its relationship type, so it keeps its own name and no
    // fontTable.xml is made beside it.
    EXPECT_STREQ(model.GetSupportingPartNames().names[SupportingPartNames::kFonts],
                 "word/fonts.xml");
    // Exactly three targets: the two related parts were not created again, and the unrelated
    // word/styles.xml did not gain a relationship.
    EXPECT_EQ(Targets(model.GetRelationshipPart(kDomainMain)),
              (std::vector<std::string>{"fonts.xml", "styles1.xml", "styles2.xml"}));
    EXPECT_EQ(model.CloseFile(), kResultOk);

    // Starts out null so that the last check can show that a failing call hands out no string.
    char* name = nullptr;
    OpenModel fresh; // nothing opened: no main part to put a name beside
    EXPECT_EQ(fresh.DetermineNewPartFilename("styles.xml", &name), kErrNotInitialised);
    EXPECT_EQ(name, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Settings, theme and core properties

TEST_F(XmlWordLoadTest, SettingsGiveNoteNumberingTrackingAndProtection) {
    // One settings part and what the model should report after reading it. The settings text is
    // only the content of the root element, which the loop adds.
    struct Case {
        const char* name;
        std::string settings;
        DocSettings expected;
        bool tracking;
        bool readOnly;
    };
    // The expected numbers run footnote start, endnote start, footnote format, endnote format. {1,
    // 7, 5, 2} is thus footnotes from the default 1 in format 5 for "ordinal", and endnotes from 7
    // in the default format 2. The clamping case gives a start too large for 32 bits, so it must
    // end at 32767 and not at a wrapped value.
    const Case cases[] = {
        {"none", "", DocSettings{}, false, false},
        {"footnotes in upper letters from 3",
         "<w:footnotePr><w:numFmt w:val=\"upperLetter\"/><w:numStart w:val=\"3\"/>"
         "</w:footnotePr>",
         DocSettings{3, 1, 3, 2}, false, false},
        {"endnotes; an unknown format keeps the default",
         "<w:endnotePr><w:numFmt w:val=\"chicago\"/><w:numStart w:val=\"7\"/></w:endnotePr>"
         "<w:footnotePr><w:numFmt w:val=\"ordinal\"/></w:footnotePr>",
         DocSettings{1, 7, 5, 2}, false, false},
        {"a start out of range is clamped",
         "<w:footnotePr><w:numStart w:val=\"99999999999\"/></w:footnotePr>",
         DocSettings{32767, 1, 0, 2}, false, false},
        {"tracking without a value", "<w:trackRevisions/>", DocSettings{}, true, false},
        {"tracking off", "<w:trackRevisions w:val=\"false\"/>", DocSettings{}, false, false},
        {"tracking on, rsids skipped whole",
         "<w:rsids><w:trackRevisions w:val=\"0\"/></w:rsids><w:trackRevisions w:val=\"1\"/>",
         DocSettings{}, true, false},
        {"write protection", "<w:writeProtection w:recommended=\"1\"/>", DocSettings{}, false,
         true},
        {"another prefix is not read", "<x:trackRevisions/>", DocSettings{}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part is written even when a case has no content, so "none" tests an empty settings
        // element and not an absent part.
        const std::string settings =
            std::string("<w:settings ") + kW + ">" + c.settings + "</w:settings>";
        OpenModel model;
        ASSERT_EQ(Open(model, Write(Document("<w:p/>", Rel("rId1", "settings", "settings.xml"),
                                             {{"word/settings.xml", settings}}))),
                  kResultOk);
        // A reference into the model, so it is read before the model is closed.
        const DocSettings& s = model.GetDocSettings();
        EXPECT_EQ(s.footnoteStart, c.expected.footnoteStart);
        EXPECT_EQ(s.endnoteStart, c.expected.endnoteStart);
        EXPECT_EQ(s.footnoteFormat, c.expected.footnoteFormat);
        EXPECT_EQ(s.endnoteFormat, c.expected.endnoteFormat);
        EXPECT_EQ(model.GetTrackRevisions(), c.tracking);
        // Showing deletions has no setting of its own in these cases; it is expected to follow the
        // tracking flag.
        EXPECT_EQ(model.GetShowTrackDeletions(), c.tracking);
        // Only this one bit is compared, so other protection flags may be set without failing the
        // case.
        EXPECT_EQ((model.GetProtectionFlags() & 0x2) != 0, c.readOnly);
        EXPECT_EQ(model.CloseFile(), kResultOk);
        // Checked in every round, so files left by one case are reported under its name and not
        // under the next one's.
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// A settings part that is named but missing fails the open with the ZIP layer's "not found";
// malformed settings with a corrupt-package code; neither leaves a working file.
TEST_F(XmlWordLoadTest, NamedButBrokenSettingsFailTheOpen) {
    // In the first case the relationship names settings.xml but no such entry is added. In the
    // second the entry exists, but its attribute value has no quotes, which is not well-formed
    // XML.
    const struct {
        const char* name;
        Entries extra;
        ResultCode expected;
    } cases[] = {
        {"missing", {}, kErrZipEndOfList},
        {"malformed",
         {{"word/settings.xml", "<w:settings><w:trackRevisions w:val=on/>"}},
         kErrXmlWordCorruptPackage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenModel model;
        EXPECT_EQ(Open(model,
                       Write(Document("<w:p/>", Rel("rId1", "settings", "settings.xml"), c.extra))),
                  c.expected);
        // No CloseFile comes before this check and the model is still alive, so the failed open
        // itself must have removed the files, not a later close or the destructor.
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

// The theme's major and minor Latin typefaces reach the font table; a "latin" outside the
// font scheme, and children of the fonts other than "a:latin", are not taken.
TEST_F(XmlWordLoadTest, ThemeFontsAreTheLatinTypefaces) {
    // Holds two decoys. The first a:fontScheme sits inside a:clrScheme and offers Symbol, and the
    // real major font lists an a:ea typeface ahead of its a:latin. A reader that matched element
    // names without their position, or took the first child, would pick the wrong name.
    const std::string theme =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:themeElements><a:clrScheme><a:fontScheme><a:majorFont><a:latin typeface=\"Symbol\"/>"
        "</a:majorFont></a:fontScheme></a:clrScheme>"
        "<a:fontScheme name=\"x\"><a:majorFont><a:ea typeface=\"Wingdings\"/>"
        "<a:latin typeface=\"Courier New\"/></a:majorFont><a:minorFont>"
        "<a:latin typeface=\"Times New Roman\"/></a:minorFont></a:fontScheme></a:themeElements>"
        "</a:theme>";
    // The fonts must be listed to be chosen.
    const std::string fontTable = std::string("<w:fonts ") + kW +
                                  "><w:font w:name=\"Courier New\"/><w:font w:name=\"Symbol\"/>"
                                  "<w:font w:name=\"Times New Roman\"/></w:fonts>";
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("<w:p/>",
                                         Rel("rId1", "theme", "theme/theme1.xml") +
                                             Rel("rId2", "fontTable", "fontTable.xml"),
                                         {{"word/theme/theme1.xml", theme},
                                          {"word/fontTable.xml", fontTable}}))),
              kResultOk);
    const DXmlFontsPart* fonts = model.GetFontsPart();
    ASSERT_NE(fonts, nullptr);
    // The index leads into the font table, so comparing the name checks both the typeface taken
    // from the theme and its lookup among the listed fonts. Symbol is listed too, so choosing it
    // by mistake would be visible here.
    EXPECT_EQ(fonts->GetFontItem(fonts->GetMajorFontIndex())->name, "Courier New");
    EXPECT_EQ(fonts->GetFontItem(fonts->GetMinorFontIndex())->name, "Times New Roman");
    // The default font is expected to be the minor one, the theme's body typeface, and not the
    // major one.
    EXPECT_EQ(fonts->GetFontItem(fonts->GetDefaultFontIndex())->name, "Times New Roman");
    EXPECT_EQ(model.CloseFile(), kResultOk);
}

// The core properties are read when present; their absence fails only the properties query.
TEST_F(XmlWordLoadTest, CorePropertiesAnswerTheQuery) {
    const std::string core =
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
        "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>A &amp; B</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>";
    {
        // The inner scope ends this model before the second half writes another package to the
        // same path.
        OpenModel model;
        ASSERT_EQ(Open(model, Write(Document("<w:p/>", "", {{"docProps/core.xml", core}}))),
                  kResultOk);
        doc_props_t props{};
        ASSERT_EQ(model.GetDocProperties(&props), kResultOk);
        // The entity in the title must arrive decoded, as a plain ampersand.
        EXPECT_STREQ(props.title.GetNarrowStringPointer(), "A & B");
        EXPECT_STREQ(props.author.GetNarrowStringPointer(), "Ann");
        EXPECT_EQ(model.CloseFile(), kResultOk);
    }
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("<w:p/>", ""))), kResultOk);
    doc_props_t props{};
    // The same code as for a named but missing settings part, but there it fails the open; here
    // the open has succeeded and only this query reports it.
    EXPECT_EQ(model.GetDocProperties(&props), kErrZipEndOfList);
    EXPECT_EQ(model.CloseFile(), kResultOk);
}

// ---------------------------------------------------------------------------------------------
// Final entries

// An empty body still gets the document's final entries at offset 1, and the text of the
// document is then one paragraph mark.
TEST_F(XmlWordLoadTest, EmptyDocumentGetsItsFinalEntries) {
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("", ""))), kResultOk);
    const unsigned n = model.GetXmlFib()->GetTotalTextCount();
    // The casts bring three plexes of different types to their common base, so one loop can check
    // the same rule on each.
    for (DRangePlex* plex : {static_cast<DRangePlex*>(model.GetEditablePlex()),
                             static_cast<DRangePlex*>(model.GetTrackedInsertions()),
                             static_cast<DRangePlex*>(model.GetTrackedDeletions())}) {
        // Guards the index below: the count is unsigned, so with an empty plex count minus one
        // would wrap to a huge index.
        ASSERT_GT(plex->GetCount(), 0u);
        unsigned start = 0, end = 0;
        ASSERT_EQ(plex->GetRangeByIndex(plex->GetCount() - 1, &start, &end, nullptr), kResultOk);
        // Only the end of the last range is fixed here, at one past the text. How many ranges come
        // before it is left open.
        EXPECT_EQ(end, n + 1);
    }
    EXPECT_EQ(model.CloseFile(), kResultOk);
}

// ---------------------------------------------------------------------------------------------
// Working files and closing

// While the document is open its folder holds the working files, readable by the owner only;
// closing removes every one of them.
TEST_F(XmlWordLoadTest, WorkingFilesArePrivateAndGoAtClose) {
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("<w:p><w:r><w:t>x</w:t></w:r></w:p>", ""))), kResultOk);
    // The working files carry the model's own prefix, so the fixed names below can be looked up
    // only after it is put in front.
    const std::string prefix = model.GetNamePrefix();
    const std::set<std::string> files = ScratchFiles();
    // These seven must exist, but further files are allowed. The permission loop below covers
    // whatever is in the folder, including files not named here.
    for (const char* name :
         {"XMLMainDocPart.zip", "XMLTableStream.zuv", "XMLStylesPart.xml", "XMLFontsPart.xml",
          "XMLNumbersPart.xml", "XMLMainDocRelPart.xml", "SavedState.zuv"})
        EXPECT_EQ(files.count(prefix + name), 1u) << name;
    for (const std::string& f : files) {
        struct stat st {};
        ASSERT_EQ(::stat((fs::path(scratch) / f).c_str(), &st), 0);
        // The mask drops the file type bits from the mode. The comparison is exact, so a missing
        // owner right fails as well as an extra group right.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(model.CloseFile(), kResultOk);
    EXPECT_TRUE(ScratchFiles().empty());
}

// A close that keeps the files (a suspend) and cannot write the main part back reports the
// failure instead of passing for a success; the store stays, and closing the document later
// still removes everything.
TEST_F(XmlWordLoadTest, CloseReportsAFailedWriteBack) {
    OpenModel model;
    ASSERT_EQ(Open(model, Write(Document("<w:p><w:r><w:t>x</w:t></w:r></w:p>", ""))), kResultOk);
    testsupport::FaultyIo io;
    // Zero lets no write through: the first one already fails.
    io.failWritesAfter = 0;
    // Set on the class, so it reaches every VFile, including those inside the model. It is put
    // back right after the one call under test; otherwise the later close would fail too, and the
    // class would keep a pointer to a local object.
    VFile::SetIo(&io);
    const ResultCode rc = model.CloseWorkingFiles(false);
    VFile::SetIo(nullptr);
    EXPECT_NE(rc, kResultOk);
    // Shows that the close really got as far as writing, so the error above is not one that came
    // up before any write.
    EXPECT_TRUE(io.injected || io.writes > 0);
    EXPECT_NE(model.GetMainDocumentStore(), nullptr) << "a store that failed to close was dropped";
    // With normal I/O restored, the same model must still be able to close completely after the
    // failed attempt.
    EXPECT_EQ(model.CloseFile(), kResultOk);
    EXPECT_TRUE(ScratchFiles().empty());
}

// ---------------------------------------------------------------------------------------------
// Bookmarks and comment ranges appended while a package is read; the final entries of plexes

class XmlRawAppends : public ::testing::Test {
protected:
    // The order is needed: Init readies the extender, which then places the table file; the file
    // is created and opened; and only then can the fib load from the table stream. The parameters
    // are filled last and point at these same objects.
    void SetUp() override {
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
        VFile* f = table->GetFile();
        ASSERT_EQ(ext.InitWorkingFile(f, "table.zuv"), kResultOk);
        ASSERT_EQ(f->Create(), kResultOk);
        ASSERT_EQ(f->Open(VFile::kReadWrite), kResultOk);
        ASSERT_EQ(fib.Load(table.get()), kResultOk);
        params.fib = &fib;
        params.platformExtender = &ext;
        params.listenerManager = ext.GetListenerManager();
        params.tableStream = table.get();
        // Files made by the stores under test start with this prefix, so one named here begins
        // with "7".
        params.namePrefix = prefix;
        params.createFiles = true;
    }

    // The folder is declared first and so removed last, after the extender and the table stream
    // that work in it. The parameters hold pointers to the members above them and are declared
    // after them all.
    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir.str()};
    // Adopt takes over the reference that the new object starts with, so the fixture does not
    // release it by hand.
    Ref<DStream> table = Ref<DStream>::Adopt(new DStream);
    DXmlFib fib;
    char prefix[4] = "7";
    DataLoadParams params{};
};

// Uses EXPECT because it returns a value; on a failed conversion the test goes on with whatever
// the string then holds.
VString Name(const char* text) {
    VString s;
    EXPECT_EQ(s.SetString(text, 0x7FFF7FFF, VString::kEncodeUTF8), kResultOk);
    return s;
}

// Starts come with their names, ends link to them, and the final offset drops every start that
// never met its end together with its name; nothing is recorded for undo.
TEST_F(XmlRawAppends, BookmarksWithoutEndsAreDroppedWithTheirNames) {
    DBkmkMgr bookmarks;
    ASSERT_EQ(bookmarks.Load(&params, nullptr, true), kResultOk);
    // The starts get the indexes 0, 1 and 2 in the order of these calls, and the ends below refer
    // to them by index, not by name.
    ASSERT_EQ(bookmarks.AppendRawBookmarkStart(2, Name("first")), kResultOk);
    ASSERT_EQ(bookmarks.AppendRawBookmarkStart(3, Name("open")), kResultOk);
    ASSERT_EQ(bookmarks.AppendRawBookmarkStart(5, Name("third")), kResultOk);
    // The arguments are the end's offset and the index of its start. The ends come in the opposite
    // order to their starts: 6 closes "third" and 8 closes "first", so "third" lies inside
    // "first".
    ASSERT_EQ(bookmarks.AppendRawBookmarkEnd(6, 2), kResultOk);
    ASSERT_EQ(bookmarks.AppendRawBookmarkEnd(8, 0), kResultOk);
    // A refused end must leave the earlier one alone: "first" is still expected to end at 8
    // further down.
    EXPECT_EQ(bookmarks.AppendRawBookmarkEnd(9, 0), kErrPlexIndex) << "a second end";
    EXPECT_EQ(bookmarks.AppendRawBookmarkEnd(9, 7), kErrPlexIndex) << "no such start";
    // The unmatched start is removed in this step. "open" had index 1, so "third" moves from index
    // 2 to 1, and its name and its end have to move with it.
    ASSERT_EQ(bookmarks.SetLastOffset(12), kResultOk);
    ASSERT_EQ(bookmarks.GetCount(), 2u);
    const struct {
        const char* name;
        unsigned start, end;
    } expected[] = {{"first", 2, 8}, {"third", 5, 6}};
    for (unsigned i = 0; i < 2; ++i) {
        unsigned start = 0, end = 0;
        ASSERT_EQ(bookmarks.GetBookmarkRange(i, &start, &end), kResultOk);
        // No bookmark here has index 99, so a lookup that succeeds without storing an index is
        // caught.
        unsigned index = 99;
        ASSERT_EQ(bookmarks.GetBookmarkIndexByName(Name(expected[i].name), &index), kResultOk);
        EXPECT_EQ(index, i);
        EXPECT_EQ(start, expected[i].start);
        EXPECT_EQ(end, expected[i].end);
    }
    unsigned missing = 0;
    // The name has to go as well as the start; a name left behind would still resolve, to an index
    // that now belongs to another bookmark or to none.
    EXPECT_NE(bookmarks.GetBookmarkIndexByName(Name("open"), &missing), kResultOk);
    EXPECT_FALSE(fs::exists(dir / "7xmlBookmarkF.zuv")) << "the appends were recorded";
    EXPECT_EQ(bookmarks.UnLoad(true), kResultOk);
}

// The same rule as for bookmarks, but with a table entry in place of a name. The first start, at
// 1, never gets an end; the second, at 2, is closed at 4 through its index 1.
TEST_F(XmlRawAppends, CommentRangesWithoutEndsAreDroppedWithTheirEntries) {
    DAndRef refs;
    ASSERT_EQ(refs.Load(&params, true), kResultOk);
    ASSERT_EQ(refs.AppendRawCommentStart(1), kResultOk);
    ASSERT_EQ(refs.AppendRawCommentStart(2), kResultOk);
    ASSERT_EQ(refs.AppendRawCommentEnd(4, 1), kResultOk);
    ASSERT_EQ(refs.SetLastOffset(10), kResultOk);
    ASSERT_EQ(refs.GetBookmarkStarts()->GetCount(), 1u);
    ASSERT_EQ(refs.GetBookmarkTable()->GetCount(), 1u);
    wdATNBKMK entry{};
    ASSERT_EQ(refs.GetBookmarkTable()->GetAtnbkmk(0, &entry), kResultOk);
    EXPECT_EQ(entry.bmc, 1u);
    // The entry now sits at index 0, but its tag still says 1: dropping the entry before it moves
    // it without renumbering it.
    EXPECT_EQ(entry.lTag, 1u) << "the tag is the entry's index when it was appended";
    unsigned cp = 0;
    wdFBKF f{};
    ASSERT_EQ(refs.GetBookmarkStarts()->GetPointByIndex(0, &cp, &f), kResultOk);
    // The surviving start is the one at 2, so the start and its entry were removed as a pair.
    EXPECT_EQ(cp, 2u);
    // The link to the end is an index as well, and 0 is the only valid one once a single end is
    // left.
    EXPECT_EQ(f.ibkl, 0);
    EXPECT_EQ(refs.UnLoad(true), kResultOk);
}

// The last entries of the editable and tracked-change plexes end one past the text, each plex
// as its data says; a plex that already reaches the end is left alone.
TEST_F(XmlRawAppends, LastEntriesEndOnePastTheText) {
    // A plex is written as its boundaries, so n ranges take n + 1 numbers: {0, 4} is one range and
    // {0, 4, 8, 9} is three.
    struct Case {
        const char* name;
        std::vector<unsigned> cps; // the plex before (empty: no ranges)
        unsigned end;
        std::vector<unsigned> expected;
    };
    // The final range covers the last character, from end - 1 to end. With {0, 4} and end 9 the
    // gap 4 to 8 is filled first and then 8 to 9 is added. With {0, 8} there is no gap, so one
    // range is enough. With {0, 9} the end is already reached and nothing is added.
    const Case cases[] = {
        {"empty document", {}, 1, {0, 1}},
        {"a gap before the final mark", {0, 4}, 9, {0, 4, 8, 9}},
        {"the final mark only", {0, 8}, 9, {0, 8, 9}},
        {"already at the end", {0, 9}, 9, {0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DRangePlex plex;
        ASSERT_EQ(plex.Load(&params, 96), kResultOk);
        // One record of two integers, which is enough because no case starts with more than one
        // range. A case with more would need a longer array.
        const int32_t before[2] = {5, 6};
        if (!c.cps.empty()) {
            // The count passed is the number of ranges, one less than the number of boundaries.
            ASSERT_EQ(plex.AppendRawData(unsigned(c.cps.size() - 1), c.cps.data(), before),
                      kResultOk);
        }
        const int32_t data[2] = {-1, -1};
        ASSERT_EQ(DXmlWordModel::AddLastEntryToRangePlex(&plex, c.end, data), kResultOk);
        // Rebuilds the list of boundaries from the first range's start followed by the end of each
        // range, so that it can be compared with the expected list directly.
        std::vector<unsigned> got;
        for (unsigned i = 0; i < plex.GetCount(); ++i) {
            unsigned start = 0, end = 0;
            int32_t record[2] = {};
            ASSERT_EQ(plex.GetRangeByIndex(i, &start, &end, record), kResultOk);
            if (got.empty())
                got.push_back(start);
            got.push_back(end);
            // Tells added ranges from earlier ones. With {0, 4} there was one range before, so
            // range 0 must keep its 5 while ranges 1 and 2 carry the new -1. With an empty plex
            // range 0 is already an added one.
            const bool added = i + 1 > (c.cps.empty() ? 0 : c.cps.size() - 1);
            EXPECT_EQ(record[0], added ? -1 : 5) << "range " << i;
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The package's reference plexes queue their stories' deletion in their own domains:
// endnotes (102) and text boxes (108) are not taken for footnotes.
TEST_F(XmlRawAppends, ReferencesQueueTheirOwnDomain) {
    // Each row pairs a plex of references with the plex of their stories, and gives the domain the
    // deletion must name.
    const struct {
        unsigned refs, stories;
        DomainType domain;
    } cases[] = {
        {100, 101, kDomainFootnotes}, {102, 103, kDomainEndnotes}, {108, 109, kDomainTextBoxes}};
    DDeleteQueue queue;
    // The queue has to be registered before the first deletion to receive its message. It is a
    // local object, so it is unregistered again at the end of the test.
    ASSERT_EQ(params.listenerManager->RegisterListener(2001, &queue), kResultOk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refs);
        DRangePlex stories;
        ASSERT_EQ(stories.Load(&params, c.stories), kResultOk);
        // Three stories: 0 to 4, 4 to 8 and 8 to 12.
        const unsigned storyCps[4] = {0, 4, 8, 12};
        ASSERT_EQ(stories.AppendRawData(3, storyCps, nullptr), kResultOk);
        DFndRef refs;
        ASSERT_EQ(refs.Load(&params, c.refs), kResultOk);
        // Two references, at 5 and 9; the third number closes the plex and is no reference.
        const unsigned refCps[3] = {5, 9, 41};
        ASSERT_EQ(refs.AppendRawData(2, refCps, nullptr), kResultOk);
        // Must come before the deletion, because the references hold only their own offsets and
        // need this plex to find the bounds of the story.
        refs.SetStoryPlex(&stories);
        // Removes the reference at 9. It has index 1, so story 1 is the one to be queued, which
        // gives the bounds 4 and 8 below.
        ASSERT_EQ(refs.DeleteAt(1), kResultOk);
        EXPECT_EQ(refs.GetCount(), 1u);
        ASSERT_EQ(queue.GetCount(), 1u);
        unsigned channel = 0;
        IMessage* m = nullptr;
        ASSERT_EQ(queue.PopFront(&channel, &m), kResultOk);
        // The cast is not checked at run time; it relies on the deletion being the one message
        // queued in this round.
        auto* del = static_cast<DDeleteMessage*>(m);
        EXPECT_EQ(del->GetDomain(), c.domain);
        EXPECT_EQ(del->GetStartCp(), 4u);
        EXPECT_EQ(del->GetEndCp(), 8u);
        // Released only after the last use of del, which points to the same object.
        m->Release();
        // The references are unloaded first, since they still point at the story plex.
        EXPECT_EQ(refs.UnLoad(true), kResultOk);
        EXPECT_EQ(stories.UnLoad(true), kResultOk);
    }
    ASSERT_EQ(params.listenerManager->UnregisterListener(2001, &queue), kResultOk);
}

// The bookmark manager learns a text-box story's bounds from the text-box texts; other domains
// have none.
TEST_F(XmlRawAppends, TextBoxBoundsComeFromTheTextBoxTexts) {
    DRangePlex texts;
    ASSERT_EQ(texts.Load(&params, 109), kResultOk);
    const unsigned cps[4] = {0, 5, 9, 10};
    ASSERT_EQ(texts.AppendRawData(3, cps, nullptr), kResultOk);
    DXmlTextBoxBounds bounds;
    unsigned start = 0, end = 0;
    // Before the texts are set the call must refuse with an error, even for the right domain.
    EXPECT_EQ(bounds.GetTextboxRangeByOffset(kDomainTextBoxes, 6, &start, &end),
              kErrNotInitialised);
    bounds.SetTexts(&texts);
    // A boundary belongs to the range it starts: offset 9 gives 9 to 10, not 5 to 9. The main
    // domain is refused even at offset 6, where a text box would be found.
    const struct {
        DomainType domain;
        unsigned cp;
        ResultCode rc;
        unsigned start, end;
    } cases[] = {{kDomainTextBoxes, 0, kResultOk, 0, 5},
                 {kDomainTextBoxes, 6, kResultOk, 5, 9},
                 {kDomainTextBoxes, 9, kResultOk, 9, 10},
                 {kDomainMain, 6, kErrBadArgument, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        // Cleared for each case, so the refused one proves that the outputs were not written and
        // no case passes on values from the one before.
        start = end = 0;
        EXPECT_EQ(bounds.GetTextboxRangeByOffset(c.domain, c.cp, &start, &end), c.rc);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    EXPECT_EQ(texts.UnLoad(true), kResultOk);
}

// ---------------------------------------------------------------------------------------------
// Corpus

// Every package of the corpus opens through the model or is refused with a code of its own;
// an open one leaves its working files private, and after close none.
TEST(XmlWordLoadCorpus, EveryPackageOpensOrIsRefused) {
    std::vector<std::string> packages;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusDir()))
        if (e.is_regular_file() &&
            (e.path().extension() == ".docx" || e.path().extension() == ".docm"))
            packages.push_back(e.path());
    // The directory iterator gives no fixed order; sorting makes runs and their traces comparable.
    std::sort(packages.begin(), packages.end());
    // Without this a wrong or nearly empty corpus folder would let the loop pass with little or
    // nothing tested.
    ASSERT_GT(packages.size(), 50u);
    const std::set<ResultCode> refusals = {kErrWordNotRecognized, kErrXmlWordCorruptPackage,
                                           kErrModelPasswordNeeded, kErrWordEncryptionUnsupported};
    unsigned opened = 0;
    for (const std::string& path : packages) {
        SCOPED_TRACE(path);
        // A new folder for each package, so files left by one cannot be counted against another.
        testsupport::ScopedDir dir;
        const std::string scratch = dir / "scratch";
        fs::create_directory(scratch);
        DPlatformExtenderCocoaTouch ext{scratch};
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
        DXmlWordModel model;
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
        if (rc == kResultOk) {
            ++opened;
            unsigned files = 0;
            for (const auto& e : fs::directory_iterator(scratch)) {
                struct stat st {};
                ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
                ++files;
            }
            // Seven is the number of files that the test of private working files asks for by
            // name.
            EXPECT_GE(files, 7u);
            EXPECT_EQ(model.CloseFile(), kResultOk);
        } else {
            // The low byte is masked off, so a code with any low byte in this range counts as a
            // refusal from the ZIP layer.
            const bool zip = (rc & 0xFFFFFF00u) == 0x07373200u;
            EXPECT_TRUE(refusals.count(rc) || zip) << std::hex << rc;
        }
        // Stricter than ScratchFiles, as names that start with a dot count here too. It applies to
        // refused packages as well as to closed ones.
        EXPECT_TRUE(fs::is_empty(scratch)) << "working files left";
    }
    // Refusals alone would satisfy the loop, so more than half must really open. The division
    // rounds down: with 51 packages the limit is 25 and at least 26 have to open.
    EXPECT_GT(opened, packages.size() / 2);
}

} // namespace

} // namespace test_xml_word_load
