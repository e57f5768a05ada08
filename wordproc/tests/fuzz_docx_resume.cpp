// Fuzz target: a small package document suspended after three recorded changes, its saved
// state and one of its change files then replaced by the input's bytes, and the document
// resumed (as suspended, recovering or abandoning the edits, by the input). A resume that
// succeeds has its main story read and the document closed; one that fails has its files
// discarded. A run must never crash or hang, and must leave no file of the document behind.
//
// Input: byte 0 picks the change file, byte 1 the preference, bytes 2-3 (little-endian) the
// length of the saved state's bytes that follow; the rest is the change file's.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/stream-buffer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kWml[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

const std::string kDocument = std::string("<?xml version=\"1.0\"?><w:document xmlns:w=\"") + kWml +
                              "\"><w:body><w:p><w:r><w:t>Resumed text</w:t></w:r></w:p>"
                              "<w:p><w:r><w:t>Second</w:t></w:r></w:p></w:body></w:document>";

bool WritePackage(const std::string& path) {
    const std::string entries[][2] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
         "Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", kDocument},
    };
    VFile file;
    if (file.Init(path.c_str()) != kResultOk)
        return false;
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& e : entries) {
        ok = ok &&
             zipOpenNewFileInZip(zip, e[0].c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8,
                                 -1) == ZipOk &&
             zipWriteInFileInZip(zip, e[1].data(), uint32_t(e[1].size())) == ZipOk &&
             zipCloseFileInZip(zip) == ZipOk;
    }
    return zipClose(zip, nullptr) == ZipOk && ok;
}

/// The folder of a suspended document, made once: its files' bytes and its signature.
struct Template {
    std::string root, package, scratch;
    std::map<std::string, std::string> files; // name without the prefix -> bytes
    pgw_file_signature signature{};
    bool ok = false;

    Template() {
        char pattern[] = "/tmp/ostx-fuzz-docx-resume-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        package = root + "/doc.docx";
        scratch = root + "/scratch";
        fs::create_directories(scratch);
        if (!WritePackage(package))
            return;
        DPlatformExtenderCocoaTouch ext(scratch);
        VFile file;
        if (ext.Init(nullptr) != kResultOk)
            return;
        DXmlWordModel model;
        if (file.Init(package.c_str()) != kResultOk ||
            model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr) != kResultOk ||
            model.GetFileSignature(&signature) != kResultOk)
            return;
        for (int i = 0; i < 3; ++i) {
            DXmlMainDocPart* part = model.GetMainDocPart();
            const char bytes[] = "xyz";
            if (model.StartLinkedChange(DWordModelBase::kChangeText, true) != kResultOk ||
                part->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart,
                                                     int(kDocument.find("Resumed"))) != kResultOk ||
                part->InsertAndTrack(bytes + i, 1) != kResultOk ||
                model.EndLinkedChange() != kResultOk)
                return;
        }
        if (model.SuspendFile(nullptr) != kResultOk)
            return;
        const std::string prefix = std::to_string(signature.uniqueID);
        for (const auto& entry : fs::directory_iterator(scratch)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[name.substr(prefix.size())].assign(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
        }
        ok = files.count("SavedState.zuv") != 0;
    }
    ~Template() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

/// The change files a run may replace: every ".zuv" file that records changes.
const char* const kChangeFiles[] = {
    "GChange.zuv",       "xmlMainDocPart.zuv", "SelChange.zuv",
    "RSelChange.zuv",    "xmlMainRelPart.zuv", "xmlLvc.zuv",
    "xmlStylesPart.zuv", "trackInsert.zuv",    "XMLTableStream.zuv"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Template t;
    if (!t.ok || size < 4)
        return 0;
    const std::string prefix = std::to_string(t.signature.uniqueID);
    std::error_code ec;
    fs::remove_all(t.scratch, ec);
    fs::create_directories(t.scratch);
    for (const auto& [name, bytes] : t.files)
        std::ofstream(t.scratch + "/" + prefix + name, std::ios::binary) << bytes;
    const char* target = kChangeFiles[data[0] % std::size(kChangeFiles)];
    const auto preference = pgw_data_recovery_preference(data[1] % 3);
    const size_t stateLength = std::min<size_t>(size - 4, size_t(data[2]) | size_t(data[3]) << 8);
    std::ofstream(t.scratch + "/" + prefix + "SavedState.zuv", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 4), std::streamsize(stateLength));
    std::ofstream(t.scratch + "/" + prefix + target, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 4 + stateLength),
               std::streamsize(size - 4 - stateLength));

    DPlatformExtenderCocoaTouch ext(t.scratch);
    VFile file;
    if (ext.Init(nullptr) != kResultOk || file.Init(t.package.c_str()) != kResultOk)
        return 0;
    pgw_file_signature signature = t.signature;
    {
        DXmlWordModel model;
        bool missing = false, replayed = false;
        if (model.UnsuspendFile(&file, &ext, &signature, nullptr, preference, nullptr, &missing,
                                &replayed) == kResultOk) {
            uint32_t start = 0, end = 0;
            if (model.GetDomainRange(kDomainMain, &start, &end) == kResultOk && end > start) {
                VString text;
                (void)model.GetText(kDomainMain, start, std::min(end - start, 4096u), &text);
            }
            (void)model.CloseFile();
        }
    }
    DXmlWordModel closer;
    (void)closer.CloseSuspendedFile(&ext, &signature, false);
    // Whatever happened, nothing of the document may be left once it is closed or discarded.
    for (const auto& entry : fs::directory_iterator(t.scratch)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
            !(name[prefix.size()] >= '0' && name[prefix.size()] <= '9')) {
            std::fprintf(stderr, "left behind: %s\n", name.c_str());
            std::abort();
        }
    }
    return 0;
}
