// Opening a binary document through the engine's front door: every corpus document opens or is
// refused with its reason and leaves no working file behind; the document checksum; the names
// and purge of working files; the paragraph bounds built at the end of opening.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/vfile.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"

namespace test_word_model_open {

namespace fs = std::filesystem;

namespace {

const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// Every file under `folder` (recursively), as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).string());
    }
    return files;
}

// ---- Every corpus document through pgw_ ----

// Documents the engine refuses, with the reason. Everything else with a .doc name opens.
const std::map<std::string, ResultCode>& ExpectedRefusals() {
    constexpr ResultCode kNotWord97 = 0x07370301;
    static const std::map<std::string, ResultCode> refusals = {
        // RC4 CryptoAPI encryption; RC4 with header version 1.1 needs a password.
        {"crypto/inputs/rc4cryptoapi_password.doc", 0x07370331},
        {"poi/document/PasswordProtected.doc", 0x07370302},
        {"poi/document/password_tika_binaryrc4.doc", 0x07370302},
        // Word 6 and 95, or a Word 97 first word without the table stream the flags name.
        {"poi/document/Bug49933.doc", kNotWord97},
        {"poi/document/Bug50955.doc", kNotWord97},
        {"poi/document/Bug51944.doc", kNotWord97},
        {"poi/document/Bug60936.doc", kNotWord97},
        {"poi/document/Bug60942.doc", kNotWord97},
        {"poi/document/Bug60942b.doc", kNotWord97},
        {"poi/document/Word6.doc", kNotWord97},
        {"poi/document/Word6_sections2.doc", kNotWord97},
        {"poi/document/word2.doc", kNotWord97},
        {"poi/document/clusterfuzz-testcase-minimized-POIHWPFFuzzer-5074346559012864.doc",
         kNotWord97},
        {"poi/hpsf/TestBug52117.doc", kNotWord97},
        {"poi/hpsf/TestInvertedClassID.doc", kNotWord97},
        // Damaged: list tables, list levels, formatting properties.
        {"poi/document/Fuzzed.doc", 0x073703C6},
        {"poi/document/clusterfuzz-testcase-POIHWPFFuzzer-5696094627495936.doc", 0x073703FC},
        {"poi/document/clusterfuzz-testcase-minimized-POIHWPFFuzzer-5440721166139392.doc",
         0x073703F4},
    };
    return refusals;
}

TEST(WordModelOpenCorpus, EveryDocumentOpensOrIsRefusedAndLeavesNoWorkingFile) {
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "root").c_str());
    std::map<ResultCode, unsigned> tally;
    unsigned index = 0;
    const fs::path corpus = testsupport::CorpusPath("");
    std::vector<fs::path> docs;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".doc")
            docs.push_back(entry.path());
    std::sort(docs.begin(), docs.end());
    ASSERT_GT(docs.size(), 100u);
    for (const fs::path& doc : docs) {
        const std::string name = fs::relative(doc, corpus).string();
        SCOPED_TRACE(name);
        const fs::path scratch = dir / ("s" + std::to_string(index++));
        const std::u16string folder = scratch.u16string();
        pgw_file* file = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, P(folder), &file), 0u);
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        const std::u16string path = doc.u16string();
        const ResultCode rc = pgw_file_open_file(file, P(path), nullptr, &signature, &format);
        ++tally[rc];
        if (rc == kResultOk) {
            EXPECT_NE(PgwFileModel(file), nullptr);
            EXPECT_NE(signature.uniqueID, 0u);
            EXPECT_NE(signature.checksum, 0u);
            EXPECT_FALSE(FilesUnder(scratch).empty()) << "an open document has working files";
            EXPECT_EQ(pgw_file_close_file(file), 0u);
        }
        const auto refusal = ExpectedRefusals().find(name);
        const ResultCode want = refusal != ExpectedRefusals().end() ? refusal->second : 0;
        EXPECT_EQ(rc, want) << std::hex << rc << " format " << format;
        // The engine's lock of its folder stays while the engine lives; nothing else.
        std::vector<std::string> left = FilesUnder(scratch);
        std::erase(left, std::string(".lock"));
        EXPECT_EQ(left, std::vector<std::string>{});
        pgw_release_file_instance(&file);
    }
    ScratchSetRoot(nullptr);
    EXPECT_EQ(tally[kResultOk], docs.size() - ExpectedRefusals().size());
}

// ---- The checksum ----

/// The 4 bytes that, appended to `data`, make its CRC-32 `target`: CRC-32 of the appended word
/// is linear in the register, so the register is walked back 32 steps from the wanted one.
uint32_t ForcingWord(const std::string& data, uint32_t target) {
    const uint32_t before =
        ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    uint32_t r = ~target;
    for (int i = 0; i < 32; ++i)
        r = (r & 0x80000000u) ? ((r ^ 0xEDB88320u) << 1) | 1 : r << 1;
    return r ^ before;
}

std::string WithWord(std::string data, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<char>(word >> (8 * i)));
    return data;
}

TEST(WordModelChecksum, IsTheWholeFilesCrc32WithZeroAsOne) {
    testsupport::ScopedDir dir;
    const std::string same = "the same length of text";
    std::string other = same;
    other[0] = 'T';
    const std::string zero = WithWord("hello", ForcingWord("hello", 0));
    ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(zero.data()), zero.size()), 0u);
    struct Case {
        const char* name;
        std::string content;
        uint32_t checksum;
    } cases[] = {
        {"check", "123456789", 0xCBF43926u}, // the CRC-32 check value
        {"same", same,
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(same.data()), same.size()))},
        {"other", other,
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(other.data()), other.size()))},
        {"zero", zero, 1u},               // 0 stays "no checksum"
        {"empty", "", 1u},                // CRC-32 of nothing is 0 as well
        {"big", std::string(200000, 'x'), // several read pieces
         uint32_t(
             crc32(0, reinterpret_cast<const Bytef*>(std::string(200000, 'x').data()), 200000))},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        testsupport::WriteAll<std::string>(path, c.content);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        uint32_t checksum = 0;
        EXPECT_EQ(DWordModel::GenerateChecksum(&file, &checksum), 0u) << c.name;
        EXPECT_EQ(checksum, c.checksum) << c.name;
        bool open = true;
        ASSERT_EQ(file.IsOpen(&open), 0u);
        EXPECT_FALSE(open) << c.name << ": left as it was found";
    }
    EXPECT_NE(cases[1].checksum, cases[2].checksum) << "same length, other bytes";
    uint32_t checksum = 0;
    EXPECT_EQ(DWordModel::GenerateChecksum(nullptr, &checksum), kErrBadArgument);
}

TEST(WordModelSignatureCorpus, AnOpenDocumentsSignatureCarriesItsFilesCrc) {
    OpenDoc doc(testsupport::CorpusPath("crypto/inputs/plain.doc"));
    ASSERT_EQ(doc.Open(), 0u);
    const std::vector<uint8_t> bytes = testsupport::ReadAll(doc.copy);
    pgw_file_signature signature{};
    ASSERT_EQ(doc.model.GetFileSignature(&signature), 0u);
    EXPECT_EQ(signature.checksum, uint32_t(crc32(0, bytes.data(), bytes.size())));
    EXPECT_EQ(signature.uniqueID, doc.model.GetUniqueId());
    EXPECT_EQ(doc.model.GetFileSignature(nullptr), 0u);
    EXPECT_EQ(doc.model.CloseFile(), 0u);
}

// ---- Working-file names, purge, the model base's small answers ----

TEST(WordModelWorkingFilesCorpus, PurgeDeletesEveryNameOfTheDocumentAndNothingElse) {
    OpenDoc doc(testsupport::CorpusPath("crypto/inputs/plain.doc"));
    ASSERT_EQ(doc.Open(), 0u);
    const fs::path scratch = doc.ext.GetFolder();
    const std::string prefix = doc.model.GetNamePrefix();
    char name[kWorkingFileNameSize];
    // The names a document owns, beyond those the open made: the first, the last and some
    // between.
    for (const char* base : {"recovery.zuv", "trackDelete.zuv", "lvc.zuv", "RSelChange.zuv"}) {
        ASSERT_EQ(doc.model.GenerateTempFileName(name, base), 0u);
        EXPECT_EQ(std::string(name), prefix + base);
        testsupport::WriteAll<std::string>(scratch / name, "x");
    }
    // Not the document's: another identifier, a name outside the list.
    const std::string otherId = (prefix == "7" ? "8" : "7") + std::string("WdDoc.zuv");
    testsupport::WriteAll<std::string>(scratch / otherId, "x");
    testsupport::WriteAll<std::string>(scratch / (prefix + "notes.zuv"), "x");
    // The purge removes the open document's working files too; closing then has nothing
    // left to delete.
    ASSERT_EQ(doc.model.PurgeTempFiles(true), 0u);
    (void)doc.model.CloseFile(); // its files are gone already
    std::vector<std::string> left = FilesUnder(scratch);
    std::sort(left.begin(), left.end());
    // Kept data goes into the one leak file the purge makes.
    std::vector<std::string> want = {otherId, prefix + "notes.zuv", "RecoveredData_1.zuv"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    EXPECT_EQ(DWordModel::kWorkingFileNames[0], std::string("WdDoc.zuv"));
    EXPECT_EQ(DWordModel::kWorkingFileNames[50], std::string("trackDelete.zuv"));
}

/// An extender whose volume has as much room as the test says.
class SpaceExtender : public DPlatformExtenderCocoaTouch {
public:
    using DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch;
    ResultCode GetFreeDiskSpace(VFile* /*file*/, uint32_t* bytes) override {
        *bytes = space;
        return kResultOk;
    }
    uint32_t space = 0xFFFFFFFFu;
};

/// A leak file's records: full name and contents.
std::vector<std::pair<std::string, std::string>> LeakRecords(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> records;
    size_t at = 0;
    while (at + 36 <= bytes.size()) {
        const std::string name = bytes.substr(at, 32).c_str();
        const uint32_t length =
            uint32_t(uint8_t(bytes[at + 32])) | uint32_t(uint8_t(bytes[at + 33])) << 8 |
            uint32_t(uint8_t(bytes[at + 34])) << 16 | uint32_t(uint8_t(bytes[at + 35])) << 24;
        records.emplace_back(name, bytes.substr(at + 36, length));
        at += 36 + length;
    }
    EXPECT_EQ(at, bytes.size()) << "records fill the leak file exactly";
    return records;
}

TEST(WordModelWorkingFilesCorpus, PurgeKeepingDataCopiesEachNonEmptyFileIntoANewLeakFile) {
    // Plenty of room copies straight; little room cuts each copied block from the source.
    for (const uint32_t space : {0xFFFFFFFFu, 1000u}) {
        SCOPED_TRACE(space);
        testsupport::ScopedDir dir;
        DTimerManagerCocoaTouch timers("test");
        SpaceExtender ext(dir / "scratch");
        ext.space = space;
        fs::create_directory(ext.GetFolder());
        ASSERT_EQ(ext.Init(&timers), 0u);
        const std::string copy = dir / "plain.doc";
        fs::copy_file(testsupport::CorpusPath("crypto/inputs/plain.doc"), copy);
        VFile file;
        ASSERT_EQ(file.Init(copy.c_str()), 0u);
        DWordModel model;
        ASSERT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), 0u);
        const fs::path scratch = ext.GetFolder();
        const std::string prefix = model.GetNamePrefix();
        // A file longer than two copy blocks, an empty one (no record) and a leak file of an
        // earlier purge (the new one takes the next number).
        std::string big(70001, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 251);
        testsupport::WriteAll<std::string>(scratch / (prefix + "lvc.zuv"), big);
        testsupport::WriteAll<std::string>(scratch / (prefix + "recovery.zuv"), "");
        testsupport::WriteAll<std::string>(scratch / "RecoveredData_1.zuv", "old");
        std::vector<std::pair<std::string, std::string>> want;
        for (const char* base : DWordModel::kWorkingFileNames) {
            const fs::path path = scratch / (prefix + base);
            if (fs::exists(path) && fs::file_size(path) > 0)
                want.emplace_back(prefix + base, testsupport::ReadAll<std::string>(path));
        }
        ASSERT_GE(want.size(), 3u) << "the open's working files and the big one";

        ASSERT_EQ(model.PurgeTempFiles(true), 0u);
        (void)model.CloseFile(); // its files are gone already
        std::vector<std::string> left = FilesUnder(scratch);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"RecoveredData_1.zuv", "RecoveredData_2.zuv"}));
        EXPECT_EQ(testsupport::ReadAll<std::string>(scratch / "RecoveredData_1.zuv"), "old");
        EXPECT_EQ(LeakRecords(testsupport::ReadAll<std::string>(scratch / "RecoveredData_2.zuv")),
                  want);
    }
}

/// The leak-file steps, reached from a test.
class LeakModel : public DWordModel {
public:
    using DWordModelBase::AppendToLeakFile;
    using DWordModelBase::OpenLeakFile;
    void UseExtender(IPlatformExtender* extender) { m_extender = extender; }
};

TEST(WordModelWorkingFiles, LeakFileRecordsAndTheSourceLeftAfterACopy) {
    // (free space, source bytes, source left after the copy)
    const struct {
        uint32_t space;
        size_t bytes;
        size_t left;
    } cases[] = {
        {0xFFFFFFFFu, 70001, 70001}, // room for a second copy: the source stays
        {80000, 70001, 0},           // room short of the copy and its margin: cut as copied
        {1000, 30000, 0},            // exactly one block
        {1000, 0, 0},                // empty: no record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        testsupport::ScopedDir dir;
        DTimerManagerCocoaTouch timers("test");
        SpaceExtender ext(dir / "scratch");
        ext.space = c.space;
        fs::create_directory(ext.GetFolder());
        ASSERT_EQ(ext.Init(&timers), 0u);
        LeakModel model;
        model.UseExtender(&ext);
        std::string bytes(c.bytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        const fs::path sourcePath = fs::path(ext.GetFolder()) / "7lvc.zuv";
        testsupport::WriteAll<std::string>(sourcePath, bytes);
        VFile leak, source;
        ASSERT_EQ(model.OpenLeakFile(&leak), 0u);
        ASSERT_EQ(source.Init(sourcePath.c_str()), 0u);
        ASSERT_EQ(model.AppendToLeakFile(&leak, &source, "7lvc.zuv"), 0u);
        bool open = false;
        ASSERT_EQ(source.IsOpen(&open), 0u);
        EXPECT_TRUE(open) << "opened for the caller, who deletes it";
        ASSERT_EQ(source.Close(), 0u);
        ASSERT_EQ(leak.Close(), 0u);
        EXPECT_EQ(fs::file_size(sourcePath), c.left);
        const auto records = LeakRecords(
            testsupport::ReadAll<std::string>(fs::path(ext.GetFolder()) / "RecoveredData_1.zuv"));
        if (c.bytes == 0) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, "7lvc.zuv");
        EXPECT_TRUE(records[0].second == bytes);
    }
}

TEST(WordModelWorkingFilesCorpus, PurgeWithoutKeepingDataMakesNoLeakFile) {
    OpenDoc doc(testsupport::CorpusPath("crypto/inputs/plain.doc"));
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.model.PurgeTempFiles(false), 0u);
    (void)doc.model.CloseFile();
    EXPECT_EQ(FilesUnder(doc.ext.GetFolder()), std::vector<std::string>{});
}

class OverflowExtender : public DPlatformExtenderCocoaTouch {
public:
    using DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch;
    bool IsDiskOverflowError(ResultCode code) override {
        ++asked;
        return code == 0x07370107;
    }
    int asked = 0;
};

TEST(WordModelBaseCorpus, FreshModelAnswersAndGoodErrors) {
    DWordModel fresh;
    pgw_file_signature signature{5, 5};
    EXPECT_EQ(fresh.GetFileSignature(&signature), 0u);
    EXPECT_EQ(signature.uniqueID, 0u);
    EXPECT_EQ(signature.checksum, 0u);
    EXPECT_EQ(fresh.GetTimerId(), 0x7FFE7FFEu);
    EXPECT_EQ(fresh.GetFile(), nullptr);
    EXPECT_TRUE(fresh.IsGoodError(0)) << "without any platform";
    EXPECT_FALSE(fresh.IsGoodError(0x07370107)) << "without a platform nothing is recoverable";
    char name[kWorkingFileNameSize];
    EXPECT_EQ(fresh.GenerateTempFileName(nullptr, "WdDoc.zuv"), kErrBadArgument);
    EXPECT_EQ(fresh.GenerateTempFileName(name, nullptr), kErrBadArgument);

    testsupport::ScopedDir dir;
    DTimerManagerCocoaTouch timers("test");
    OverflowExtender ext(dir / "scratch");
    fs::create_directory(ext.GetFolder());
    ASSERT_EQ(ext.Init(&timers), 0u);
    const std::string copy = dir / "plain.doc";
    fs::copy_file(testsupport::CorpusPath("crypto/inputs/plain.doc"), copy);
    VFile file;
    ASSERT_EQ(file.Init(copy.c_str()), 0u);
    DWordModel model;
    ASSERT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_TRUE(model.IsGoodError(0));
    EXPECT_EQ(ext.asked, 0) << "0 is good without asking";
    EXPECT_TRUE(model.IsGoodError(0x07370107));
    EXPECT_FALSE(model.IsGoodError(0x07370105));
    EXPECT_EQ(ext.asked, 2);
    ASSERT_NE(model.GetFile(), nullptr);
    // Repoint: the model's file now names the moved document.
    const std::string moved = dir / "moved.doc";
    fs::rename(copy, moved);
    VFile there;
    ASSERT_EQ(there.Init(moved.c_str()), 0u);
    EXPECT_EQ(model.Repoint(&there), 0u);
    bool exists = false;
    ASSERT_EQ(model.GetFile()->Exists(&exists), 0u);
    EXPECT_TRUE(exists);
    EXPECT_EQ(model.Repoint(nullptr), kErrBadArgument);
    EXPECT_NE(model.GetSelectionChanger(), nullptr);
    // An unedited document saves without writing; with nothing edited there is nothing to
    // undo.
    EXPECT_EQ(model.SaveFile(), 0u);
    EXPECT_EQ(model.Undo(), 0u);
    bool edited = true;
    EXPECT_EQ(model.GetFileEdited(&edited), 0u);
    EXPECT_FALSE(edited);
    EXPECT_EQ(model.VerifyData(), 0u);
    EXPECT_EQ(model.CloseFile(), 0u);
}

// ---- Paragraph bounds ----

TEST(WordModelParagraphBoundsCorpus, EveryParagraphEndsAtAMarkAndTheyCoverTheText) {
    // Plain text, tables, notes and comments, several pieces.
    for (const char* name :
         {"crypto/inputs/plain.doc", "poi/document/Bug45877.doc", "poi/document/innertable.doc",
          "poi/document/table-merges.doc", "poi/document/word_with_embeded.doc"}) {
        SCOPED_TRACE(name);
        if (!fs::exists(testsupport::CorpusPath(name)))
            continue;
        OpenDoc doc(testsupport::CorpusPath(name));
        ASSERT_EQ(doc.Open(), 0u);
        DLvc* lvc = doc.model.GetLvcPointer();
        ASSERT_NE(lvc, nullptr);
        DFib* fib = doc.model.GetFib();
        const uint32_t total = fib->GetTotalTextCount();
        ASSERT_GT(lvc->GetCount(), 0u);
        uint32_t expectedStart = 0;
        for (unsigned i = 0; i < lvc->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            ASSERT_EQ(lvc->GetRangeByIndex(i, &start, &end, nullptr), 0u);
            ASSERT_EQ(start, expectedStart) << i;
            ASSERT_GT(end, start) << i;
            expectedStart = end;
            std::u16string text;
            ASSERT_EQ(ReadDocumentText(doc.model.GetPieceTable(), doc.model.GetTextObject(), start,
                                       end, &text),
                      0u);
            ASSERT_EQ(text.size(), end - start);
            // No paragraph mark before the end: paragraphs are never merged.
            EXPECT_EQ(text.find(u'\r'), text.back() == u'\r' ? text.size() - 1 : text.npos) << i;
            if (end == total)
                break;
            const char16_t mark = text.back();
            // Paragraph mark, cell or row mark, or a section or page break.
            EXPECT_TRUE(mark == 0x0D || mark == 0x07 || mark == 0x0C)
                << i << ": " << unsigned(mark);
        }
        EXPECT_EQ(expectedStart, total);
        EXPECT_EQ(doc.model.CloseFile(), 0u);
    }
}

} // namespace

} // namespace test_word_model_open
