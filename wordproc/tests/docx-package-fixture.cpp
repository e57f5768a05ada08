/*
 * Writes a test's Parts as a .docx package and opens it in the model under test. WriteDocx takes a
 * minimal package, swaps in the main part and adds a part with its relationship for each non-empty
 * text, then zips the lot. The test class makes the scratch folder in SetUp, Open writes and loads
 * the package, and TearDown closes the model only if that load succeeded.
 */
#include "docx-package-fixture.h"

#include <filesystem>

#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "recognition-fixture.h"
#include "wordproc/store/domain-manager.h"

namespace docxfixture {

// Root puts these on each part's root element, so the same prefixes, including v for VML, work in
// stories such as footnotes and comments as well as in the body.
const char kNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";

namespace {

constexpr char kRelsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// `name` comes without its prefix and serves both tags: "fonts" gives <w:fonts ...> and
// </w:fonts>.
std::string Root(const std::string& name, const std::string& content) {
    return "<w:" + name + " " + kNamespaces + ">" + content + "</w:" + name + ">";
}

} // namespace

// An external target, such as a hyperlink's address, is not looked up as a part inside the
// package.
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                bool external) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelsNs + type + "\" Target=\"" + target +
           "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Takes any children of w:p, so paragraph properties can be passed too, provided they come first.
std::string P(const std::string& content) {
    return "<w:p>" + content + "</w:p>";
}

std::string T(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

void WriteDocx(const std::string& path, const Parts& parts) {
    recognition::Entries entries =
        recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
    // Relies on MinimalPackage putting the main part third; if its order changes, this would
    // overwrite another entry.
    entries[2].second = Root("document", "<w:body>" + parts.body + "</w:body>");
    std::string rels = parts.relationships;
    // The texts are references into `parts`, so nothing is copied. Relationship type, file name
    // and root element are listed apart because the font table differs: type and file are
    // "fontTable", the root is w:fonts.
    const struct {
        const std::string& text;
        const char* type;
        const char* file;
        const char* root;
    } stories[] = {{parts.footnotes, "footnotes", "footnotes", "footnotes"},
                   {parts.endnotes, "endnotes", "endnotes", "endnotes"},
                   {parts.comments, "comments", "comments", "comments"},
                   {parts.settings, "settings", "settings", "settings"},
                   {parts.numbering, "numbering", "numbering", "numbering"},
                   {parts.styles, "styles", "styles", "styles"},
                   {parts.fonts, "fontTable", "fontTable", "fonts"}};
    // Ids are handed out only to parts that are written, rId100 up to rId106 at most, so the
    // caller's own relationships must keep clear of that range.
    int id = 100;
    for (const auto& s : stories) {
        if (s.text.empty())
            continue;
        const std::string file = std::string(s.file) + ".xml";
        rels += Rel("rId" + std::to_string(id++), s.type, file);
        entries.push_back({"word/" + file, Root(s.root, s.text)});
    }
    // Added after the loop because `rels` is complete only then.
    entries.push_back({"word/_rels/document.xml.rels",
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\">" +
                           rels + "</Relationships>"});

    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    // The archive works through this context and `file`, so both must outlive zipClose.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    // An ASSERT in here returns from the lambda only, so the loops below still go on to the next
    // entry.
    auto add = [&](const std::string& name, const std::string& data, bool stored) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      stored ? 0 : 8, -1),
                  ZipOk);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), uint32_t(data.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    };
    // The package's own parts are deflated; only the extra entries can choose to be stored.
    for (const auto& [name, data] : entries)
        add(name, data, false);
    for (const ExtraEntry& e : parts.entries)
        add(e.name, e.data, e.stored);
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

// A fatal failure here makes GoogleTest skip the test body.
void DocxPackageTest::SetUp() {
    std::filesystem::create_directories(dir / "scratch");
    ASSERT_EQ(ext.Init(nullptr), kResultOk);
}

void DocxPackageTest::TearDown() {
    if (open)
        EXPECT_EQ(model.CloseFile(), kResultOk);
}

// Returns the model's result instead of asserting on it, so a test can also check that a package
// is refused. `open` follows that result and decides whether TearDown closes the model.
ResultCode DocxPackageTest::Open(const Parts& parts) {
    WriteDocx(PackagePath(), parts);
    VFile file;
    EXPECT_EQ(file.Init(PackagePath().c_str()), kResultOk);
    uint32_t flags = 0;
    const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
    open = rc == kResultOk;
    return rc;
}

// Switches the model to `domain` before asking for the size, and leaves it there.
std::u16string DocxPackageTest::Text(DomainType domain) {
    model.SetDataDomain(domain);
    const uint32_t size = model.GetDomainManager()->GetCurrentDomainSize();
    VString text;
    EXPECT_EQ(model.GetText(domain, 0, size, &text), kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

} // namespace docxfixture
