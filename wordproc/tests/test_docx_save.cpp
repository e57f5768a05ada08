// Saving a package: what the new package holds (entries not written since the open copied as
// they stand, written parts anew, content types patched), what outside readers make of it
// (Python's zipfile, unzip, python3-docx, msoffcrypto-tool, LibreOffice), save as and save a
// copy, encrypted packages, and every failure of the file layer leaving the user's file whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "docx-package-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/word-state.h"

namespace test_docx_save {

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Password1234_";

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string PeerScript() {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/docx_save_peer.py";
}

/// One entry as Python's zipfile reads it: name, then method, CRC, sizes, date and the hash of
/// its compressed bytes.
struct Entry {
    std::string name;
    std::string facts;
};

/// The package's entries in order (empty, with a test failure, when zipfile refuses it).
std::vector<Entry> ZipEntries(const std::string& path) {
    const auto run = testsupport::Run({"/usr/bin/python3", PeerScript(), "entries", path}, 120);
    EXPECT_EQ(run.status, 0) << path << ": " << run.out << run.err;
    std::vector<Entry> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

/// The body's paragraphs as python3-docx reads them (decrypted with `password` when given).
std::string DocxText(const std::string& path, const std::string& password = "") {
    std::vector<std::string> argv = {"/usr/bin/python3", PeerScript(), "text", path};
    if (!password.empty())
        argv.push_back(password);
    const auto run = testsupport::Run(argv, 120);
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    return run.out;
}

/// The first paragraph of each package as python3-docx reads it (decrypted with `password` when
/// given), one python run for all of them: whether it was read, and its first paragraph or why not.
std::vector<std::pair<bool, std::string>> DocxFirstParagraphs(const std::vector<std::string>& paths,
                                                              const std::string& password = "") {
    std::vector<std::string> argv = {"/usr/bin/python3", PeerScript(), "firsts"};
    if (!password.empty())
        argv.insert(argv.end(), {"--password", password});
    argv.insert(argv.end(), paths.begin(), paths.end());
    const auto run = testsupport::Run(argv, 300);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::pair<bool, std::string>> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        out.emplace_back(line.substr(0, tab) == "ok",
                         tab == std::string::npos ? line : line.substr(tab + 1));
    }
    EXPECT_EQ(out.size(), paths.size()) << run.out << run.err;
    out.resize(paths.size(), {false, "not listed"});
    return out;
}

void ExpectUnzipTestPasses(const std::string& path) {
    const auto run = testsupport::Run({"unzip", "-tq", path}, 60);
    EXPECT_EQ(run.status, 0) << path << ": " << run.out << run.err;
}

/// The names of the entries whose facts differ between two packages; an entry only one of
/// them has counts too. The order of the names they share must be the same.
std::vector<std::string> ChangedEntries(const std::vector<Entry>& before,
                                        const std::vector<Entry>& after) {
    std::map<std::string, std::string> old;
    std::vector<std::string> shared;
    for (const Entry& e : before)
        old[e.name] = e.facts;
    std::vector<std::string> changed;
    for (const Entry& e : after) {
        auto it = old.find(e.name);
        if (it == old.end()) {
            changed.push_back(e.name);
            continue;
        }
        shared.push_back(e.name);
        if (it->second != e.facts)
            changed.push_back(e.name);
        old.erase(it);
    }
    for (const auto& [name, facts] : old)
        changed.push_back(name + " (gone)");
    std::vector<std::string> oldOrder;
    for (const Entry& e : before)
        if (std::find(shared.begin(), shared.end(), e.name) != shared.end())
            oldOrder.push_back(e.name);
    EXPECT_EQ(shared, oldOrder) << "the entries keep their order";
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// The platform binding with the free space of the save's volume as the test says (all the
/// disk has by default).
class RoomyExtender : public DPlatformExtenderCocoaTouch {
public:
    using DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch;
    ResultCode GetFreeDiskSpace(VFile* file, uint32_t* bytes) override {
        if (room == UINT32_MAX)
            return DPlatformExtenderCocoaTouch::GetFreeDiskSpace(file, bytes);
        *bytes = room;
        return kResultOk;
    }
    uint32_t room = UINT32_MAX;
};

/// An open package with the model, its scratch folder and helpers to edit and read it.
struct Opened {
    testsupport::ScopedDir& dir;
    RoomyExtender ext;
    DXmlWordModel model;
    bool open = false;

    Opened(testsupport::ScopedDir& d, const std::string& scratch) : dir(d), ext(d / scratch) {
        fs::create_directories(d / scratch);
        EXPECT_EQ(ext.Init(nullptr), kResultOk);
    }
    ~Opened() {
        if (open) {
            EXPECT_EQ(model.CloseFile(), kResultOk);
        }
    }
    ResultCode Open(const std::string& path, const char* password = nullptr) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        VString pw;
        if (password) {
            EXPECT_EQ(pw.SetString(password, 0x7FFF7FFF, VString::kEncodeUTF8), kResultOk);
        }
        uint32_t flags = 0;
        const ResultCode rc =
            model.OpenFile(&file, &ext, password ? &pw : nullptr, nullptr, nullptr, &flags);
        open = rc == kResultOk;
        return rc;
    }

    /// The main part's XML as its working stream holds it.
    std::string MainXml() {
        DStreamBuffer* buffer = model.GetMainDocPart()->GetStreamBuffer();
        EXPECT_EQ(buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
        std::string xml;
        char chunk[4096];
        for (;;) {
            unsigned count = sizeof chunk;
            EXPECT_EQ(buffer->ReadData(chunk, &count), kResultOk);
            if (count == 0)
                break;
            xml.append(chunk, count);
        }
        return xml;
    }

    /// Inserts `text` at the start of the first text element of the main part, through the
    /// part's tracked insertion inside a linked change, as an edit of the document does.
    void InsertText(const std::string& text) {
        const std::string xml = MainXml();
        size_t at = std::string::npos;
        for (const char* tag : {"<w:t>", "<w:t "}) {
            const size_t found = xml.find(tag);
            if (found != std::string::npos && (at == std::string::npos || found < at))
                at = found;
        }
        ASSERT_NE(at, std::string::npos) << "no text element";
        InsertAt(xml.find('>', at) + 1, text);
    }

    /// Inserts `text` at byte `at` of the main part, the same way.
    void InsertAt(size_t at, const std::string& text) {
        ASSERT_EQ(model.StartLinkedChange(DWordModelBase::kChangeText, true), kResultOk);
        DXmlMainDocPart* part = model.GetMainDocPart();
        ASSERT_EQ(part->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(at)),
                  kResultOk);
        ASSERT_EQ(part->InsertAndTrack(text.data(), unsigned(text.size())), kResultOk);
        ASSERT_EQ(model.EndLinkedChange(), kResultOk);
    }

    bool IsEdited() { return model.GetWordStatePointer()->GetCurrentChangeNumber() != 0; }
};

/// The main story's text of the package at `path`, opened afresh.
std::u16string ReopenedText(testsupport::ScopedDir& dir, const std::string& path,
                            const char* password = nullptr) {
    Opened o(dir, "reopen");
    if (o.Open(path, password) != kResultOk) {
        ADD_FAILURE() << "cannot reopen " << path;
        return u"";
    }
    o.model.SetDataDomain(kDomainMain);
    const uint32_t size = o.model.GetDomainManager()->GetCurrentDomainSize();
    VString text;
    EXPECT_EQ(o.model.GetText(kDomainMain, 0, size, &text), kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

/// The bytes of the package's "[Content_Types].xml".
std::string ContentTypes(const std::string& path) {
    const auto run = testsupport::Run(
        {"/usr/bin/python3", PeerScript(), "read", path, "[Content_Types].xml"}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

const char kMain[] = "word/document.xml";
const std::vector<std::string> kMainAndFonts = {kMain, "word/fontTable.xml"};

/// Checks the entries a save after an edit of the main part changed in a package whose entries
/// were `before`: the main part; for each of styles, fonts and numbering that the package
/// lacked, the new part, the main part's relationships and the content types; and at most the
/// fonts and styles parts besides (completed at the open). Nothing else.
void ExpectChanges(const std::vector<Entry>& before, const std::vector<std::string>& changed) {
    std::vector<std::string> required = {kMain};
    std::vector<std::string> allowed = {kMain, "word/fontTable.xml", "word/styles.xml"};
    for (const char* part : {"word/styles.xml", "word/fontTable.xml", "word/numbering.xml"}) {
        const bool has = std::any_of(before.begin(), before.end(),
                                     [&](const Entry& e) { return e.name == part; });
        if (has)
            continue;
        for (const char* also : {part, "[Content_Types].xml", "word/_rels/document.xml.rels"}) {
            required.push_back(also);
            allowed.push_back(also);
        }
    }
    for (const std::string& name : required)
        EXPECT_NE(std::find(changed.begin(), changed.end(), name), changed.end()) << name;
    for (const std::string& name : changed)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
}

// ---------------------------------------------------------------------------------------------
// Small packages

const char kCoreProperties[] =
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"/>";

docxfixture::Parts Plain() {
    using namespace docxfixture;
    Parts parts;
    parts.body = P(T("Hello world")) + P(T("Second"));
    parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                   "</w:style>";
    parts.fonts = "<w:font w:name=\"Arial\"/>";
    parts.numbering = "<w:abstractNum w:abstractNumId=\"0\"/>";
    // A stored entry and a deflated part the model never unpacks.
    parts.entries.push_back(
        {"customXml/item1.xml", "<stored>" + std::string(5000, 'x') + "</stored>", true});
    parts.entries.push_back({"word/theme/theme1.xml", "<a:theme/>", false});
    parts.entries.push_back({"docProps/core.xml", kCoreProperties, false});
    return parts;
}

class DocxSaveCorpusPeer : public ::testing::Test {
protected:
    testsupport::ScopedDir dir;
    std::string Write(const docxfixture::Parts& parts, const std::string& name = "doc.docx") {
        const std::string path = dir / name;
        docxfixture::WriteDocx(path, parts);
        return path;
    }
};

// A save writes the main part anew and copies everything else as it stands; the package passes
// unzip's test and reads back with the insertion; a second save the same.
TEST_F(DocxSaveCorpusPeer, OnlyTheWrittenPartChangesAndASecondSaveTheSame) {
    const std::string path = Write(Plain());
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path), kResultOk);
    // The parts added at the open (none here) and the unpacking itself count as no write.
    for (unsigned i = 0; i < DXmlWordModel::kSavedPartCount; ++i)
        EXPECT_FALSE(o.model.IsPartWrittenSinceSave(i)) << i;

    const auto before = ZipEntries(path);
    o.InsertText("New ");
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    EXPECT_FALSE(o.IsEdited());
    EXPECT_FALSE(o.model.IsPartWrittenSinceSave(0)) << "the package holds it now";
    ExpectUnzipTestPasses(path);
    const auto first = ZipEntries(path);
    // The fonts part gained the common fonts at the open: written since, so written anew.
    EXPECT_EQ(ChangedEntries(before, first), kMainAndFonts);

    o.InsertText("Again ");
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    ExpectUnzipTestPasses(path);
    EXPECT_EQ(ChangedEntries(first, ZipEntries(path)), std::vector<std::string>{kMain})
        << "the fonts part is the package's since the first save";
    EXPECT_EQ(ReopenedText(dir, path).substr(0, 21), u"Again New Hello world");

    uint32_t checksum = 0;
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    ASSERT_EQ(DXmlWordModel::GenerateChecksum(&file, &checksum), kResultOk);
    EXPECT_EQ(o.model.GetChecksum(), checksum) << "the save returns the new file's checksum";
}

// A save without edits writes nothing; a picture is read from the saved package, where it
// moved when the main part before it grew.
TEST_F(DocxSaveCorpusPeer, NoEditNoWriteAndPicturesComeFromTheNewFile) {
    using namespace docxfixture;
    Parts parts = Plain();
    parts.relationships = Rel("rId9", "image", "media/pic.png");
    parts.entries.push_back({"word/media/pic.png", std::string(5000, '\x89') + "PNG", true});
    parts.body = P(T("Look")) +
                 P("<w:r><w:drawing><wp:inline><wp:extent cx=\"635000\" cy=\"317500\"/>"
                   "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId9\"/>"
                   "</pic:blipFill><pic:spPr><a:xfrm><a:ext cx=\"635000\" cy=\"317500\"/>"
                   "</a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
                   "</w:drawing></w:r>");
    const std::string path = Write(parts);
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path), kResultOk);
    const std::string old = FileBytes(path);
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    EXPECT_EQ(FileBytes(path), old);
    GraphicType before{};
    ASSERT_EQ(o.model.GetGraphic(kDomainMain, 5, false, &before), kResultOk);
    ASSERT_NE(before.dataStream, nullptr);
    before.dataStream->ReleaseStream();

    // The main part comes before the picture: after it grows, the picture's data lies further
    // on in the new package. (A comment after the last paragraph changes no paragraph.)
    o.InsertAt(o.MainXml().find("</w:body>"), "<!--" + std::string(3000, 'x') + "-->");
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    GraphicType graphic{};
    ASSERT_EQ(o.model.GetGraphic(kDomainMain, 5, false, &graphic), kResultOk);
    ASSERT_NE(graphic.dataStream, nullptr);
    std::string bytes(6000, '\0');
    unsigned got = 0;
    ASSERT_EQ(graphic.dataStream->Read(unsigned(bytes.size()), bytes.data(), &got), kResultOk);
    bytes.resize(got);
    EXPECT_EQ(bytes, std::string(5000, '\x89') + "PNG");
    const std::string saved = FileBytes(path);
    EXPECT_GT(graphic.dataOffset, 3000u);
    EXPECT_EQ(saved.compare(graphic.dataOffset, 5003, bytes), 0) << "read from the new file";
    graphic.dataStream->ReleaseStream();
}

// Content types: a package that lacks styles, fonts and numbering gains the parts, their
// relationships and an Override each before the "Types" end tag; one that lists them keeps
// its entry as it stands. An Override is looked for by part name: a glossary's styles part of
// the same content type does not stand for the main styles part.
TEST_F(DocxSaveCorpusPeer, ContentTypesGainTheAddedParts) {
    using namespace docxfixture;
    // A package whose content types list all three.
    const std::string listedPath = dir / "listed.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/60329.docx"), listedPath);
    Parts bare;
    bare.body = P(T("Bare"));
    bare.entries.push_back({"docProps/core.xml", kCoreProperties, false});
    const std::string barePath = Write(bare, "bare.docx");
    for (const std::string& path : {listedPath, barePath}) {
        SCOPED_TRACE(path);
        const std::string types = ContentTypes(path);
        const auto before = ZipEntries(path);
        {
            Opened o(dir, "scratch");
            ASSERT_EQ(o.Open(path), kResultOk);
            o.InsertText("+");
            ASSERT_EQ(o.model.SaveFile(), kResultOk);
        }
        ExpectChanges(before, ChangedEntries(before, ZipEntries(path)));
        ExpectUnzipTestPasses(path);
        if (path == listedPath) {
            EXPECT_EQ(ContentTypes(path), types);
            continue;
        }
        const std::string patched = ContentTypes(path);
        const size_t end = types.find("</Types>");
        ASSERT_NE(end, std::string::npos);
        const std::string added =
            "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
            "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
            "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
        EXPECT_EQ(patched, types.substr(0, end) + added + types.substr(end));
        EXPECT_EQ(DocxText(path), "+Bare\n");
        // The reopened package finds the parts through its relationships.
        Opened again(dir, "again");
        ASSERT_EQ(again.Open(path), kResultOk);
        EXPECT_STREQ(again.model.GetSupportingPartNames().names[SupportingPartNames::kStyles],
                     "word/styles.xml");
        EXPECT_NE(again.model.GetPartStream(DXmlWordModel::kNumbering), nullptr);
    }
}

// A write-protected document is refused in place and its file stays as it was; save as and
// save a copy still write other files.
TEST_F(DocxSaveCorpusPeer, WriteProtectedIsRefusedInPlace) {
    using namespace docxfixture;
    Parts parts = Plain();
    parts.settings = "<w:writeProtection w:recommended=\"1\"/>";
    const std::string path = Write(parts);
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path), kResultOk);
    o.InsertText("x");
    const std::string old = FileBytes(path);
    EXPECT_EQ(o.model.SaveFile(), ResultCode(0x07370323));
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_TRUE(o.IsEdited());
    VFile copy;
    ASSERT_EQ(copy.Init((dir / "copy.docx").c_str()), kResultOk);
    ASSERT_EQ(o.model.CopyFileAs(&copy), kResultOk);
    EXPECT_EQ(DocxText(dir / "copy.docx").substr(0, 12), "xHello world");
}

// The space check counts the whole new file, not only the parts written anew: a volume with
// room for the new main part but not for the package is refused before anything is written,
// and the save goes through once there is room.
TEST_F(DocxSaveCorpusPeer, TheSpaceCheckCountsTheNewFile) {
    const std::string path = Write(Plain());
    const std::string old = FileBytes(path);
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path), kResultOk);
    o.InsertText(std::string(2000, 'w'));
    o.ext.room = uint32_t(old.size()); // more than the main part, less than the new package
    EXPECT_EQ(o.model.SaveFile(), ResultCode(0x07370327));
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_TRUE(o.IsEdited());
    o.ext.room = UINT32_MAX;
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    EXPECT_EQ(DocxText(path).substr(0, 4), "wwww");
}

// Save as: the new file holds the edits and becomes the document's; the old one is never
// written. Save a copy: the copy holds them, the document stays on its own file, still edited.
TEST_F(DocxSaveCorpusPeer, SaveAsAndCopyAsWriteNewFiles) {
    const std::string path = Write(Plain());
    const std::string old = FileBytes(path);
    const std::string asPath = dir / "as.docx";
    const std::string copyPath = dir / "copy.docx";
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path), kResultOk);
    o.InsertText("C");
    VFile copy;
    ASSERT_EQ(copy.Init(copyPath.c_str()), kResultOk);
    ASSERT_EQ(o.model.CopyFileAs(&copy), kResultOk);
    EXPECT_TRUE(o.IsEdited());
    EXPECT_STREQ(o.model.GetFile()->GetPath(), path.c_str());
    EXPECT_TRUE(o.model.IsPartWrittenSinceSave(0)) << "its own package lacks the edit";
    EXPECT_EQ(FileBytes(path), old);

    VFile as;
    ASSERT_EQ(as.Init(asPath.c_str()), kResultOk);
    ASSERT_EQ(o.model.SaveFileAs(&as, false), kResultOk);
    EXPECT_FALSE(o.IsEdited());
    EXPECT_STREQ(o.model.GetFile()->GetPath(), asPath.c_str());
    EXPECT_EQ(FileBytes(path), old);
    for (const std::string& saved : {copyPath, asPath}) {
        ExpectUnzipTestPasses(saved);
        EXPECT_EQ(ChangedEntries(ZipEntries(path), ZipEntries(saved)), kMainAndFonts);
        EXPECT_EQ(DocxText(saved), "CHello world\nSecond\n");
    }
    // Unedited, a copy is the document's file byte for byte.
    const std::string second = dir / "second.docx";
    VFile again;
    ASSERT_EQ(again.Init(second.c_str()), kResultOk);
    ASSERT_EQ(o.model.CopyFileAs(&again), kResultOk);
    EXPECT_EQ(FileBytes(second), FileBytes(asPath));
}

// ---------------------------------------------------------------------------------------------
// Corpus packages and outside readers

struct CorpusCase {
    const char* path;
    const char* what;
};
const CorpusCase kCorpus[] = {
    {"poi/document/IllustrativeCases.docx", "notes, a long main part"},
    {"poi/document/60329.docx", "data descriptors"},
    {"poi/integration/stress016.docx", "a stored picture"},
    {"poi/document/testComment.docx", "comments"},
    {"poi/document/60293.docx", "empty folder entries"},
};

// Saved without and with an edit: the entries not written are those of the original, byte for
// byte; the package passes unzip's test; python3-docx and LibreOffice read the same text, with
// the edit.
TEST(DocxSaveReadersCorpusPeer, SavedPackagesReadTheSame) {
    testsupport::ScopedDir dir;
    std::vector<std::string> saved;
    std::vector<std::string> expected;
    for (const CorpusCase& c : kCorpus) {
        SCOPED_TRACE(c.path);
        const std::string original = testsupport::CorpusPath(c.path);
        const std::string path = dir / fs::path(c.path).filename().string();
        fs::copy_file(original, path);
        const std::string text = DocxText(original);
        const auto before = ZipEntries(original);
        Opened o(dir, "scratch");
        ASSERT_EQ(o.Open(path), kResultOk);
        // A copy without edits is the package.
        const std::string unedited = dir / ("unedited-" + fs::path(c.path).filename().string());
        VFile copy;
        ASSERT_EQ(copy.Init(unedited.c_str()), kResultOk);
        ASSERT_EQ(o.model.CopyFileAs(&copy), kResultOk);
        EXPECT_EQ(FileBytes(unedited), FileBytes(original));

        o.InsertText("Zq");
        ASSERT_EQ(o.model.SaveFile(), kResultOk);
        ExpectUnzipTestPasses(path);
        ExpectChanges(before, ChangedEntries(before, ZipEntries(path)));
        const std::string now = DocxText(path);
        EXPECT_NE(now.find("Zq"), std::string::npos);
        std::string without = now;
        without.erase(without.find("Zq"), 2);
        EXPECT_EQ(without, text);
        saved.push_back(path);
        expected.push_back(now);
    }
    // LibreOffice: one process over every saved package.
    const std::string out = dir / "txt";
    fs::create_directories(out);
    const auto run = testsupport::SofficeConvert(dir.str(), "txt:Text", out, saved);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(saved[i]);
        const std::string txt = FileBytes(out + "/" + fs::path(saved[i]).stem().string() + ".txt");
        EXPECT_NE(txt.find("Zq"), std::string::npos) << "LibreOffice reads the edit";
    }
}

// ---------------------------------------------------------------------------------------------
// Encrypted packages

class DocxSaveEncryptedCorpusPeer : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "secret.docx";
        fs::copy_file(testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx"), path);
    }
    testsupport::ScopedDir dir;
    std::string path;
};

// Saved, saved as and copied: each file decrypts with the password to a package with the
// edited text; the document stays bound to its own file (a later save goes there), and no
// plain content is left outside the scratch folder.
TEST_F(DocxSaveEncryptedCorpusPeer, EveryPathEncrypts) {
    const std::string text = DocxText(path, kPassword);
    Opened o(dir, "scratch");
    ASSERT_EQ(o.Open(path, kPassword), kResultOk);
    ASSERT_TRUE(o.model.IsEncrypted());
    o.InsertText("A");
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    EXPECT_EQ(DocxText(path, kPassword), "A" + text);
    uint32_t checksum = 0;
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    ASSERT_EQ(DXmlWordModel::GenerateChecksum(&file, &checksum), kResultOk);
    EXPECT_EQ(o.model.GetChecksum(), checksum) << "the checksum of the encrypted file";

    o.InsertText("B");
    const std::string copyPath = dir / "copy.docx";
    VFile copy;
    ASSERT_EQ(copy.Init(copyPath.c_str()), kResultOk);
    ASSERT_EQ(o.model.CopyFileAs(&copy), kResultOk);
    EXPECT_EQ(DocxText(copyPath, kPassword), "BA" + text);
    EXPECT_EQ(DocxText(path, kPassword), "A" + text) << "a copy leaves the document's file";
    EXPECT_STREQ(o.model.GetEncryptedSource().GetPath(), path.c_str());
    EXPECT_TRUE(o.IsEdited());

    const std::string asPath = dir / "as.docx";
    VFile as;
    ASSERT_EQ(as.Init(asPath.c_str()), kResultOk);
    ASSERT_EQ(o.model.SaveFileAs(&as, false), kResultOk);
    EXPECT_EQ(DocxText(asPath, kPassword), "BA" + text);
    EXPECT_STREQ(o.model.GetEncryptedSource().GetPath(), asPath.c_str());
    o.InsertText("C");
    ASSERT_EQ(o.model.SaveFile(), kResultOk);
    EXPECT_EQ(DocxText(asPath, kPassword), "CBA" + text) << "bound to the new file";
    EXPECT_EQ(DocxText(path, kPassword), "A" + text);
    for (const std::string& f : Listing(dir.str()))
        if (f.find("/scratch") == std::string::npos) {
            EXPECT_NE(FileBytes(f).substr(0, 2), "PK") << f << " holds a plain package";
        }
}

// ---------------------------------------------------------------------------------------------
// Failures

/// Every save path, plain and encrypted, with each native call failing in turn, once and as a
/// disk that stays full: the failure reaches the caller, no file is left in the document's
/// folder, the document's own file is never written by a save elsewhere, the document stays
/// open and edited, and the run that meets no failure saves. The target holds its old bytes,
/// or, when only the bookkeeping after the rename failed (the change files' reset, the save
/// state), the whole new document. The cases in shards (every kFailureShards-th case), so that
/// each stays within a minute on two busy cores.
constexpr size_t kFailureShards = 4;
class DocxSaveFailuresCorpusPeer : public testing::TestWithParam<size_t> {};

TEST_P(DocxSaveFailuresCorpusPeer, EveryFailureLeavesTheTargetWhole) {
    struct Case {
        const char* what;
        int kind; // 0 save, 1 save as, 2 save a copy
        bool encrypted;
        bool persistent;
    };
    const Case cases[] = {
        {"save", 0, false, false},          {"save as", 1, false, false},
        {"copy", 2, false, false},          {"save, full disk", 0, false, true},
        {"encrypted save", 0, true, false}, {"encrypted save as", 1, true, false},
        {"encrypted copy", 2, true, false}, {"encrypted copy, full disk", 2, true, true},
    };
    for (size_t i = GetParam(); i < std::size(cases); i += kFailureShards) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        testsupport::ScopedDir dir;
        const std::string folder = dir / "docs";
        fs::create_directories(folder);
        const std::string path = folder + "/doc.docx";
        if (c.encrypted)
            fs::copy_file(testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx"),
                          path);
        else
            docxfixture::WriteDocx(path, Plain());
        const std::string target = c.kind == 0 ? path : folder + "/t.docx";
        if (c.kind != 0)
            PutBytes(target, "the old target");
        const std::string source = FileBytes(path);
        // A run may save although a call failed (one a fallback covers): a save as then leaves
        // the document on the new file, and the next run starts from a fresh open.
        std::unique_ptr<Opened> opened;
        auto reopen = [&] {
            opened.reset();
            opened = std::make_unique<Opened>(dir, "scratch");
            ASSERT_EQ(opened->Open(path, c.encrypted ? kPassword : nullptr), kResultOk);
            opened->InsertText("E");
        };
        reopen();
        const auto before = Listing(folder);
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        // The target's bytes wherever they must hold the edit, each different content read by
        // python3-docx once after the runs (a python start per call would dominate the test).
        std::map<std::string, std::vector<std::string>> mustHoldEdit; // bytes -> where
        auto expectSaved = [&](const std::string& where) {
            mustHoldEdit[FileBytes(target)].push_back(where);
        };
        std::string old;
        int reported = 0;
        int whole = 0;
        testsupport::FailEachCallOptions options;
        options.persistent = c.persistent;
        const int tried = testsupport::FailEachCall(
            [&] {
                // A save elsewhere starts from the old target each time; a save in place from
                // whatever the last run left (the old package, or the new one whole).
                if (c.kind != 0)
                    PutBytes(target, "the old target");
                old = FileBytes(target);
                const VFile& own =
                    c.encrypted ? opened->model.GetEncryptedSource() : *opened->model.GetFile();
                if (own.GetPath() != path)
                    reopen();
                else if (!opened->IsEdited())
                    opened->InsertText("E");
            },
            [&]() -> ResultCode {
                return c.kind == 0   ? opened->model.SaveFile()
                       : c.kind == 1 ? opened->model.SaveFileAs(&file, false)
                                     : opened->model.CopyFileAs(&file);
            },
            [&](int call, ResultCode rc) {
                SCOPED_TRACE("call " + std::to_string(call));
                const std::string at = "call " + std::to_string(call);
                if (rc == kResultOk)
                    return;
                EXPECT_EQ(Listing(folder), before) << "a stray file";
                ++reported;
                if (c.kind != 0) {
                    EXPECT_EQ(FileBytes(path), source) << "the document's file is never written";
                    EXPECT_STREQ(c.encrypted ? opened->model.GetEncryptedSource().GetPath()
                                             : opened->model.GetFile()->GetPath(),
                                 path.c_str());
                }
                if (FileBytes(target) != old) {
                    ++whole;
                    expectSaved(at + ": the target changed");
                }
                // Nothing is lost: the document is still edited, or the target holds the edit
                // (saved whole by this run, or by the run before and written again the same).
                if (!opened->IsEdited())
                    expectSaved(at + ": the document is no longer edited");
            },
            options);
        EXPECT_GT(tried, 10);
        EXPECT_GT(reported, 0);
        // After the rename come the file's permission bits and the folder's sync.
        EXPECT_LT(whole, 13) << "only the few calls after the rename";
        expectSaved("the last run saved");
        std::vector<std::string> copies;
        for (const auto& [bytes, where] : mustHoldEdit) {
            copies.push_back(dir / ("held-" + std::to_string(copies.size()) + ".docx"));
            PutBytes(copies.back(), bytes);
        }
        const auto firsts = DocxFirstParagraphs(copies, c.encrypted ? kPassword : "");
        size_t copy = 0;
        for (const auto& [bytes, where] : mustHoldEdit) {
            const auto& [read, first] = firsts[copy++];
            EXPECT_TRUE(read && first.substr(0, 1) == "E")
                << (read ? "first paragraph " : "not read: ") << first << "; "
                << testing::PrintToString(where);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, DocxSaveFailuresCorpusPeer,
                         testing::Range(size_t{0}, kFailureShards));

} // namespace

} // namespace test_docx_save
