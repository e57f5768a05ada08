// Office Open XML standard encryption: recognition, EncryptionInfo checks, password check,
// decryption to the reference package (into a working file or a caller's open file), refusal
// of damaged packages and of plain files that are no packages, encryption that another reader
// (msoffcrypto-tool) decrypts, round trips up to 50 MB, the free-space checker, failure at
// every I/O call, and the ostx decrypt/encrypt commands.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/crypt-ooxml.h"
#include "core/freespace.h"
#include "core/handle.h"
#include "core/safe-save.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "testsupport/compound.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_crypt_ooxml {

namespace fs = std::filesystem;

namespace {

using testsupport::CommandOutput;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;

const std::string kCorpus = OSTX_CORPUS_DIR;
const std::string kStandardFile = kCorpus + "/crypto/inputs/ecma376standard_password.docx";
const std::string kStandardPlain = kCorpus + "/crypto/outputs/ecma376standard_password_plain.docx";
const char kPassword[] = "Password1234_";

/// The streams of a compound file's root storage, read through our own reader.
std::map<std::string, std::string> ReadStreams(const std::string& path) {
    std::map<std::string, std::string> streams;
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    DHandleStruct* storage = nullptr;
    if (OleOpenDocFile(&file, kOleModeRead, &storage) != 0)
        return streams;
    _oledir entry;
    for (unsigned long i = 0; OleGetElement(storage, i, &entry) == 0; ++i) {
        if (entry.type != kOleTypeStream)
            continue;
        DHandleStruct* stream = nullptr;
        if (OleOpenStream(storage, kOleModeRead, &entry, &stream) != 0)
            continue;
        std::string data(OleGetStreamSize(stream), '\0');
        unsigned long read = 0;
        if (!data.empty()) {
            EXPECT_EQ(OleReadStream(stream, data.size(), data.data(), &read), 0u);
        }
        streams[entry.name] = data;
        EXPECT_EQ(OleCloseStream(&stream), 0u);
    }
    EXPECT_EQ(OleCloseStorage(storage), 0u);
    return streams;
}

using testsupport::WriteCompound;

/// A fake free-space checker: records what it was asked, answers as told.
class FakeChecker : public IFreeSpaceChecker {
public:
    ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override {
        requests.push_back(bytes);
        if (failure)
            return failure;
        *enough = answer;
        return 0;
    }
    bool answer = true;
    ResultCode failure = 0;
    std::vector<uint64_t> requests;
};

VString Password(const char* text) {
    VString s;
    EXPECT_EQ(s.SetString(text, unsigned(std::strlen(text)), VString::kEncodeUTF8), 0u);
    return s;
}

/// Bytes that differ from block to block, so that a misplaced block shows.
std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

/// A ZIP package of one stored entry, written by core's ZIP writer into path.
void WritePackage(const std::string& path, const std::string& content) {
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    ASSERT_EQ(zipOpenNewFileInZip(zip, "[Content_Types].xml", &info, nullptr, 0, nullptr, 0,
                                  nullptr, 0, 0),
              ZipOk);
    ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), uint32_t(content.size())), ZipOk);
    ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

/// A readable ZIP package of exactly size bytes (at least a few hundred).
std::string ZipPackage(const std::string& path, size_t size, uint32_t seed = 99) {
    const std::string probe = path + ".probe";
    WritePackage(probe, std::string());
    const size_t overhead = size_t(fs::file_size(probe));
    fs::remove(probe);
    EXPECT_GE(size, overhead);
    WritePackage(path, Noise(size - overhead, seed));
    std::string bytes = ReadAll<std::string>(path);
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

class CryptOoxml : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostx-crypt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    /// A kill at calls first to last of a decryption into a file (KillAtEachCall).
    static constexpr int kKillsAtMost = 5000;
    void KillDecryptionCalls(int first, int last);

    /// Opens an encrypted file and checks the corpus password on it, which must be right.
    void Unlock(DXMLEncryption& enc, VFile* in, VFile* working,
                IFreeSpaceChecker* checker = nullptr) {
        ASSERT_EQ(enc.InitEncryption(in, working, checker), 0u);
        VString password = Password(kPassword);
        bool correct = false;
        ASSERT_EQ(enc.CheckPassword(&password, &correct), 0u);
        ASSERT_TRUE(correct);
    }

    /// A copy of the corpus's standard-encrypted file with EncryptionInfo and/or
    /// EncryptedPackage replaced.
    std::string StandardVariant(const std::string& name, const std::string* info,
                                const std::string* package) {
        auto streams = ReadStreams(kStandardFile);
        EXPECT_EQ(streams.size(), 2u);
        if (info)
            streams["EncryptionInfo"] = *info;
        if (package)
            streams["EncryptedPackage"] = *package;
        const std::string path = Path(name);
        WriteCompound(path, streams);
        return path;
    }

    std::string dir;
};

// The same fixture for the tests that read the sample corpus, and for those that hold the
// result against msoffcrypto-tool (python3).
using CryptOoxmlCorpus = CryptOoxml;
using CryptOoxmlPeer = CryptOoxml;

} // namespace

TEST_F(CryptOoxmlCorpus, RecognizesCompoundFilesWithBothStreams) {
    auto standard = ReadStreams(kStandardFile);
    WriteCompound(Path("info-only"), {{"EncryptionInfo", standard["EncryptionInfo"]}});
    WriteCompound(Path("both"), standard);
    WriteAll(Path("empty"), std::string());
    struct Case {
        std::string path;
        bool encrypted;
    };
    const Case cases[] = {
        {kStandardFile, true},
        {kCorpus + "/crypto/inputs/example_password.docx", true}, // agile, still "encrypted"
        {Path("both"), true},
        {Path("info-only"), false},
        {kStandardPlain, false},
        {kCorpus + "/crypto/inputs/plain.doc", false},
        {Path("empty"), false},
        {Path("missing"), false},
    };
    for (const Case& c : cases) {
        VFile file;
        ASSERT_EQ(file.Init(c.path.c_str()), 0u);
        bool encrypted = !c.encrypted;
        EXPECT_EQ(DXMLEncryption::RecognizeEncryptedFile(&file, &encrypted), 0u) << c.path;
        EXPECT_EQ(encrypted, c.encrypted) << c.path;
        bool open = true;
        EXPECT_EQ(file.IsOpen(&open), 0u);
        EXPECT_FALSE(open) << c.path;
    }
}

TEST_F(CryptOoxmlCorpus, DecryptsStandardPackageToReferenceBytes) {
    fs::copy_file(kStandardFile, Path("in.docx"));
    VFile in, working;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    FakeChecker checker;
    const std::string expected = ReadAll<std::string>(kStandardPlain);
    {
        DXMLEncryption enc;
        ASSERT_EQ(enc.InitEncryption(&in, &working, &checker), 0u);

        // A wrong password is an answer, not a failure, and decrypting is then refused.
        VString wrong = Password("password1234_");
        bool correct = true;
        ASSERT_EQ(enc.CheckPassword(&wrong, &correct), 0u);
        EXPECT_FALSE(correct);
        EXPECT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), kErrBadArgument);
        EXPECT_FALSE(fs::exists(Path("work")));

        VString right = Password(kPassword);
        ASSERT_EQ(enc.CheckPassword(&right, &correct), 0u);
        ASSERT_TRUE(correct);
        ASSERT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), 0u);
        EXPECT_EQ(ReadAll<std::string>(Path("work")), expected);
        EXPECT_EQ(checker.requests, std::vector<uint64_t>{expected.size()});

        struct stat st {};
        ASSERT_EQ(stat(Path("work").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(Path("work"))) << "the plain package outlives its object";
    EXPECT_EQ(ReadAll<std::string>(Path("in.docx")), ReadAll<std::string>(kStandardFile));
}

TEST_F(CryptOoxmlCorpus, RefusesOtherVariantsAndDamagedInfo) {
    const std::string info = ReadStreams(kStandardFile)["EncryptionInfo"];
    ASSERT_EQ(info.size(), 224u);
    auto patched = [&](size_t offset, uint32_t value) {
        std::string s = info;
        put_le32(int(value), s.data() + offset);
        return s;
    };
    std::string noTerminator = info;
    for (size_t i = 44; i < 152; i += 2)
        noTerminator[i] = 'A';
    using Problem = DXMLEncryption::InfoProblem;
    struct Case {
        const char* what;
        std::string info;
        /// Another scheme described well, or a damaged description.
        Problem problem;
    };
    const Case cases[] = {
        {"AES-192", patched(20, 0x660F), Problem::kUnsupported},
        {"MD5 hash", patched(24, 0x8003), Problem::kUnsupported},
        {"192-bit key", patched(28, 192), Problem::kUnsupported},
        {"RC4 provider", patched(32, 1), Problem::kUnsupported},
        {"agile version 4.4", patched(0, 0x00040004), Problem::kUnsupported},
        {"extensible version 3.3", patched(0, 0x00030003), Problem::kUnsupported},
        {"flags without fAES", patched(4, 0x04), Problem::kUnsupported},
        {"external flag", patched(4, 0x34), Problem::kUnsupported},
        {"huge header size", patched(8, 0xFFFFFFFF), Problem::kDamaged},
        {"header size past the end", patched(8, 141), Problem::kDamaged},
        {"header size below its fields", patched(8, 20), Problem::kDamaged},
        {"provider name without terminator", noTerminator, Problem::kDamaged},
        {"salt size 17", patched(152, 17), Problem::kDamaged},
        {"verifier hash size 32", patched(188, 32), Problem::kDamaged},
        {"truncated header", info.substr(0, 40), Problem::kDamaged},
        {"truncated verifier", info.substr(0, 223), Problem::kDamaged},
        {"empty", std::string(), Problem::kDamaged},
        {"over 20,480 bytes", info + std::string(20480 - 223, '\0'), Problem::kDamaged},
    };
    for (const Case& c : cases) {
        const std::string path = StandardVariant("variant", &c.info, nullptr);
        VFile in, working;
        EXPECT_EQ(in.Init(path.c_str()), 0u);
        EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
        DXMLEncryption enc;
        EXPECT_EQ(enc.InitEncryption(&in, &working, nullptr), kErrEncryptedPackage) << c.what;
        EXPECT_EQ(enc.GetInfoProblem(), c.problem) << c.what;
        VString password = Password(kPassword);
        bool correct = true;
        EXPECT_NE(enc.CheckPassword(&password, &correct), 0u) << c.what;
        EXPECT_FALSE(correct);
    }
    // Agile-encrypted files from two writers.
    for (const char* name :
         {"crypto/inputs/example_password.docx", "crypto/inputs/example_password.xlsx",
          "poi/poifs/protected_agile.docx"}) {
        fs::copy_file(kCorpus + "/" + name, Path("agile"), fs::copy_options::overwrite_existing);
        VFile in, working;
        EXPECT_EQ(in.Init(Path("agile").c_str()), 0u);
        EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
        DXMLEncryption enc;
        EXPECT_EQ(enc.InitEncryption(&in, &working, nullptr), kErrEncryptedPackage) << name;
        EXPECT_EQ(enc.GetInfoProblem(), Problem::kUnsupported) << name;
    }
    EXPECT_FALSE(fs::exists(Path("work")));
}

// The provider name is informative: writers that leave it out (a header of the fixed fields
// alone) or write it empty make files that decrypt like any other.
TEST_F(CryptOoxmlCorpus, HeaderWithoutProviderNameDecrypts) {
    const std::string info = ReadStreams(kStandardFile)["EncryptionInfo"];
    ASSERT_EQ(info.size(), 224u);
    const uint32_t headerSize = get_ule32(info.data() + 8);
    ASSERT_GT(headerSize, 34u);
    const std::string fixed = info.substr(12, 32);
    const std::string verifier = info.substr(12 + headerSize);
    auto withName = [&](const std::string& name) {
        std::string s = info.substr(0, 12) + fixed + name + verifier;
        put_le32(int(32 + name.size()), s.data() + 8);
        return s;
    };
    const std::string expected = ReadAll<std::string>(kStandardPlain);
    using Problem = DXMLEncryption::InfoProblem;
    struct Case {
        const char* what;
        std::string info;
        bool opens;
    };
    const Case cases[] = {
        {"no provider name", withName(""), true},
        {"empty provider name", withName(std::string(2, '\0')), true},
        {"one unit without terminator", withName("A\0"), false},
        {"odd byte after the fields", withName(std::string(1, '\0')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = StandardVariant("variant", &c.info, nullptr);
        VFile in, working;
        ASSERT_EQ(in.Init(path.c_str()), 0u);
        ASSERT_EQ(working.Init(Path("work").c_str()), 0u);
        DXMLEncryption enc;
        if (!c.opens) {
            EXPECT_EQ(enc.InitEncryption(&in, &working, nullptr), kErrEncryptedPackage);
            EXPECT_EQ(enc.GetInfoProblem(), Problem::kDamaged);
            continue;
        }
        Unlock(enc, &in, &working);
        ASSERT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), 0u);
        EXPECT_EQ(ReadAll<std::string>(Path("work")), expected);
    }
}

TEST_F(CryptOoxmlCorpus, RefusesDamagedPackageWithoutLeavingPlainText) {
    const std::string package = ReadStreams(kStandardFile)["EncryptedPackage"];
    ASSERT_EQ(package.size(), 3960u);
    auto withSize = [&](uint32_t low, uint32_t high) {
        std::string s = package;
        put_le32(int(low), s.data());
        put_le32(int(high), s.data() + 4);
        return s;
    };
    std::string flipped = package;
    flipped[8] = char(flipped[8] ^ 1);
    struct Case {
        const char* what;
        std::string package;
        bool checkerAsked;
    };
    const Case cases[] = {
        {"size far beyond the stream", withSize(0xFFFFFFF0, 0), false},
        {"size one block beyond the stream", withSize(3953, 0), false},
        {"high half of the size set", withSize(3939, 1), false},
        {"shorter than its size field", package.substr(0, 6), false},
        {"last block missing", package.substr(0, package.size() - 16), false},
        {"first block damaged", flipped, true},
    };
    // One object checks the password once and is pointed at each damaged copy in turn.
    fs::copy_file(kStandardFile, Path("in.docx"));
    VFile in, working;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    FakeChecker checker;
    DXMLEncryption enc;
    ASSERT_NO_FATAL_FAILURE(Unlock(enc, &in, &working, &checker));
    for (const Case& c : cases) {
        const std::string path = StandardVariant("variant", nullptr, &c.package);
        VFile variant;
        EXPECT_EQ(variant.Init(path.c_str()), 0u);
        ASSERT_EQ(enc.SetTargetFile(&variant), 0u);
        checker.requests.clear();
        EXPECT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), kErrEncryptedPackage)
            << c.what;
        EXPECT_EQ(!checker.requests.empty(), c.checkerAsked) << c.what;
        EXPECT_FALSE(fs::exists(Path("work"))) << c.what;
    }
}

TEST_F(CryptOoxml, EncryptsAndDecryptsBackAtEverySize) {
    struct Case {
        size_t size;
        unsigned encryptChunk;
        unsigned long storedSize; // 8-byte size field + padded blocks
    };
    const Case cases[] = {
        {201, DXMLEncryption::kDefaultChunkSize, 8 + 208},
        {4096, 16, 8 + 4096},
        {50001, DXMLEncryption::kDefaultChunkSize, 8 + 50016},
    };
    // One new encryption ("base" holds only EncryptionInfo); each size goes into a copy of it.
    VFile base, scratch;
    EXPECT_EQ(base.Init(Path("base").c_str()), 0u);
    EXPECT_EQ(scratch.Init(Path("scratch").c_str()), 0u);
    DXMLEncryption enc;
    VString password = Password(kPassword);
    ASSERT_EQ(enc.CreateEncryption(&base, &password, nullptr), 0u);
    std::vector<std::string> packages;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "enc" + std::to_string(i);
        fs::copy_file(Path("base"), Path(name));
        packages.push_back(ZipPackage(Path("plain"), cases[i].size, uint32_t(i)));
        VFile target, plain;
        EXPECT_EQ(target.Init(Path(name).c_str()), 0u);
        EXPECT_EQ(plain.Init(Path("plain").c_str()), 0u);
        ASSERT_EQ(enc.SetTargetFile(&target), 0u);
        ASSERT_EQ(enc.EncryptXMLFile(&plain, &scratch, cases[i].encryptChunk), 0u) << i;
        EXPECT_FALSE(fs::exists(Path("scratch")));
        auto streams = ReadStreams(Path(name));
        EXPECT_EQ(streams["EncryptedPackage"].size(), cases[i].storedSize) << i;
        EXPECT_EQ(uint32_t(get_le32(streams["EncryptedPackage"].data())), cases[i].size);
    }

    // Decrypt with a fresh object, in chunks of one block and of the default size.
    VFile in, working;
    EXPECT_EQ(in.Init(Path("enc0").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    DXMLEncryption dec;
    ASSERT_NO_FATAL_FAILURE(Unlock(dec, &in, &working));
    for (size_t i = 0; i < std::size(cases); ++i) {
        VFile target;
        EXPECT_EQ(target.Init(Path("enc" + std::to_string(i)).c_str()), 0u);
        ASSERT_EQ(dec.SetTargetFile(&target), 0u);
        for (unsigned chunk : {16u, DXMLEncryption::kDefaultChunkSize}) {
            ASSERT_EQ(dec.DecryptXMLFile(chunk), 0u) << i;
            EXPECT_TRUE(ReadAll<std::string>(Path("work")) == packages[i])
                << cases[i].size << " chunk " << chunk;
        }
    }
}

TEST_F(CryptOoxmlCorpus, SaveReplacesPackageAndKeepsEncryptionInfo) {
    fs::copy_file(kStandardFile, Path("in.docx"));
    const std::string edited = ZipPackage(Path("edited"), 777);
    VFile in, working, plain, scratch, copy;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    EXPECT_EQ(plain.Init(Path("edited").c_str()), 0u);
    EXPECT_EQ(scratch.Init(Path("scratch").c_str()), 0u);
    {
        DXMLEncryption enc;
        ASSERT_NO_FATAL_FAILURE(Unlock(enc, &in, &working));
        ASSERT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), 0u);
        // Save as: the caller copies the compound file and points the object at the copy.
        fs::copy_file(Path("in.docx"), Path("copy.docx"));
        EXPECT_EQ(copy.Init(Path("copy.docx").c_str()), 0u);
        ASSERT_EQ(enc.SetTargetFile(&copy), 0u);
        ASSERT_EQ(enc.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize), 0u);
    }
    EXPECT_EQ(ReadAll<std::string>(Path("in.docx")), ReadAll<std::string>(kStandardFile))
        << "the original changed";
    auto original = ReadStreams(kStandardFile);
    auto saved = ReadStreams(Path("copy.docx"));
    EXPECT_EQ(saved["EncryptionInfo"], original["EncryptionInfo"]);

    VFile again, working2;
    EXPECT_EQ(again.Init(Path("copy.docx").c_str()), 0u);
    EXPECT_EQ(working2.Init(Path("work2").c_str()), 0u);
    DXMLEncryption dec;
    ASSERT_NO_FATAL_FAILURE(Unlock(dec, &again, &working2));
    ASSERT_EQ(dec.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), 0u);
    EXPECT_TRUE(ReadAll<std::string>(Path("work2")) == edited);
}

TEST_F(CryptOoxmlCorpus, FreeSpaceCheckerDecides) {
    fs::copy_file(kStandardFile, Path("in.docx"));
    const unsigned plainSize = unsigned(fs::file_size(kStandardPlain));
    struct Case {
        bool answer;
        ResultCode failure;
        ResultCode expected;
    };
    const Case cases[] = {
        {false, 0, kErrFileDiskFull},
        {true, kErrFileNative, kErrFileNative},
    };
    for (const Case& c : cases) {
        VFile in, working;
        EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
        EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
        FakeChecker checker;
        DXMLEncryption enc;
        ASSERT_NO_FATAL_FAILURE(Unlock(enc, &in, &working, &checker));
        checker.answer = c.answer;
        checker.failure = c.failure;
        EXPECT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), c.expected);
        EXPECT_EQ(checker.requests, std::vector<uint64_t>{plainSize});
        EXPECT_FALSE(fs::exists(Path("work")));

        // Saving asks for the package and its size field, and changes nothing when refused.
        fs::copy_file(kStandardPlain, Path("plain"), fs::copy_options::overwrite_existing);
        VFile plain, scratch;
        EXPECT_EQ(plain.Init(Path("plain").c_str()), 0u);
        EXPECT_EQ(scratch.Init(Path("scratch").c_str()), 0u);
        checker.requests.clear();
        EXPECT_EQ(enc.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize),
                  c.expected);
        EXPECT_EQ(checker.requests, std::vector<uint64_t>{plainSize + 8});
        EXPECT_EQ(ReadAll<std::string>(Path("in.docx")), ReadAll<std::string>(kStandardFile));
        EXPECT_FALSE(fs::exists(Path("scratch")));
    }
}

TEST_F(CryptOoxmlCorpus, RefusesBadArguments) {
    fs::copy_file(kStandardFile, Path("in.docx"));
    fs::copy_file(kStandardPlain, Path("plain.docx"));
    VFile in, working, plain, scratch;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    EXPECT_EQ(plain.Init(Path("plain.docx").c_str()), 0u);
    EXPECT_EQ(scratch.Init(Path("scratch").c_str()), 0u);

    DXMLEncryption enc;
    EXPECT_EQ(enc.InitEncryption(nullptr, &working, nullptr), kErrBadArgument);
    {
        // A plain package is no compound file.
        VFile zip, work2;
        EXPECT_EQ(zip.Init(Path("plain.docx").c_str()), 0u);
        EXPECT_EQ(work2.Init(Path("work2").c_str()), 0u);
        DXMLEncryption other;
        EXPECT_EQ(other.InitEncryption(&zip, &work2, nullptr), kErrBadArgument);
    }
    ASSERT_EQ(enc.InitEncryption(&in, &working, nullptr), 0u);
    EXPECT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), kErrBadArgument)
        << "no password checked yet";
    EXPECT_EQ(enc.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize),
              kErrBadArgument)
        << "no key derived yet";
    EXPECT_EQ(enc.CheckPassword(nullptr, nullptr), kErrBadArgument);
    EXPECT_EQ(enc.SetTargetFile(nullptr), kErrBadArgument);

    VString password = Password(kPassword);
    bool correct = false;
    ASSERT_EQ(enc.CheckPassword(&password, &correct), 0u);
    ASSERT_TRUE(correct);
    for (unsigned chunk : {0u, 15u, 20u, 20481u, 0xFFFFFFF0u}) {
        EXPECT_EQ(enc.DecryptXMLFile(chunk), kErrBadArgument) << chunk;
        EXPECT_EQ(enc.EncryptXMLFile(&plain, &scratch, chunk), kErrBadArgument) << chunk;
    }
    // Only a package is encrypted: a file that is not one could never be decrypted again.
    WriteAll(Path("text"), std::string("not a package at all"));
    VFile text;
    EXPECT_EQ(text.Init(Path("text").c_str()), 0u);
    EXPECT_EQ(enc.EncryptXMLFile(&text, &scratch, DXMLEncryption::kDefaultChunkSize),
              kErrEncryptedPackage);
    EXPECT_EQ(ReadAll<std::string>(Path("in.docx")), ReadAll<std::string>(kStandardFile));
}

namespace {

/// Offsets in a ZIP package of the places that damage must not slip through: inside the first
/// entry's data, the start of the central directory, and the end record.
std::vector<std::pair<const char*, size_t>> PackageLandmarks(const std::string& zip) {
    const size_t nameLength = get_ule16(zip.data() + 26);
    const size_t extraLength = get_ule16(zip.data() + 28);
    return {
        {"first entry's data", 30 + nameLength + extraLength + 40},
        {"central directory", zip.find("PK\x01\x02")},
        {"end record", zip.rfind(std::string("PK\x05\x06", 4))},
    };
}

/// Runs the decryption of path with the corpus password into a SafeSave file for target.
ResultCode DecryptWithSafeSave(const std::string& path, const std::string& target,
                               SafeSave::BeginMode mode = SafeSave::kEmpty) {
    VFile in, working;
    OSTX_TRY(in.Init(path.c_str()));
    OSTX_TRY(working.Init((path + ".unused").c_str()));
    DXMLEncryption enc;
    OSTX_TRY(enc.InitEncryption(&in, &working, nullptr));
    VString password = Password(kPassword);
    bool correct = false;
    OSTX_TRY(enc.CheckPassword(&password, &correct));
    if (!correct)
        return kErrBadArgument;
    SafeSave save;
    OSTX_TRY(save.Begin(target.c_str(), mode));
    OSTX_TRY(enc.DecryptXMLFileTo(save.File(), DXMLEncryption::kDefaultChunkSize));
    return save.Commit();
}

/// Encrypts plainPath under password into target as the command-line program saves: a new
/// compound file written through a SafeSave file, the package through a scratch file.
ResultCode EncryptWithSafeSave(const std::string& plainPath, const std::string& target,
                               const std::string& scratchPath, VString* password) {
    VFile plain, scratch;
    OSTX_TRY(plain.Init(plainPath.c_str()));
    OSTX_TRY(scratch.Init(scratchPath.c_str()));
    SafeSave save;
    OSTX_TRY(save.Begin(target.c_str()));
    DXMLEncryption enc;
    OSTX_TRY(enc.CreateEncryption(save.File(), password, nullptr));
    OSTX_TRY(enc.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize));
    OSTX_TRY(save.File()->Open(VFile::kReadWrite));
    return save.Commit();
}

/// Our own decryption of path (to a string), or "" with the failure in *rc.
std::string DecryptToString(const std::string& path, const char* password, ResultCode* rc) {
    const std::string out = path + ".plain";
    VFile in, working;
    *rc = in.Init(path.c_str());
    if (*rc == kResultOk)
        *rc = working.Init(out.c_str());
    DXMLEncryption enc;
    if (*rc == kResultOk)
        *rc = enc.InitEncryption(&in, &working, nullptr);
    VString text = Password(password);
    bool correct = false;
    if (*rc == kResultOk)
        *rc = enc.CheckPassword(&text, &correct);
    if (*rc == kResultOk && !correct)
        *rc = kErrBadArgument;
    if (*rc == kResultOk)
        *rc = enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize);
    return *rc == kResultOk ? ReadAll<std::string>(out) : std::string();
}

} // namespace

// Flipping one bit of the ciphertext garbles one 16-byte block of the package. Wherever that
// block falls among the package's vital parts, decryption must fail, both into the working
// file and into a caller's SafeSave file, and no plain text may stay anywhere.
TEST_F(CryptOoxmlCorpus, DamageAnywhereInPackageIsRefused) {
    const std::string plain = ReadAll<std::string>(kStandardPlain);
    const std::string package = ReadStreams(kStandardFile)["EncryptedPackage"];
    fs::copy_file(kStandardFile, Path("in.docx"));
    VFile in, working;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    DXMLEncryption enc;
    ASSERT_NO_FATAL_FAILURE(Unlock(enc, &in, &working));
    for (const auto& [what, offset] : PackageLandmarks(plain)) {
        ASSERT_LT(offset, plain.size()) << what;
        std::string damaged = package;
        damaged[8 + offset] = char(damaged[8 + offset] ^ 0x20);
        const std::string path = StandardVariant("damaged.docx", nullptr, &damaged);
        VFile variant;
        EXPECT_EQ(variant.Init(path.c_str()), 0u);
        ASSERT_EQ(enc.SetTargetFile(&variant), 0u);
        EXPECT_EQ(enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), kErrEncryptedPackage)
            << what;
        EXPECT_FALSE(fs::exists(Path("work"))) << what;

        WriteAll(Path("target.docx"), std::string("old"));
        EXPECT_EQ(DecryptWithSafeSave(path, Path("target.docx")), kErrEncryptedPackage) << what;
        EXPECT_EQ(ReadAll<std::string>(Path("target.docx")), "old") << what;
    }
    // Nothing but the inputs and the untouched target is left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"damaged.docx", "in.docx", "target.docx"}));
}

// Decrypting straight into the caller's open file: the reference bytes, the file left open at
// exactly the package's size (also when it held more before), and the same refusals as
// DecryptXMLFile.
TEST_F(CryptOoxmlCorpus, DecryptsIntoCallersOpenFile) {
    const std::string expected = ReadAll<std::string>(kStandardPlain);
    fs::copy_file(kStandardFile, Path("in.docx"));
    VFile in, working;
    EXPECT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    EXPECT_EQ(working.Init(Path("work").c_str()), 0u);
    DXMLEncryption enc;
    ASSERT_NO_FATAL_FAILURE(Unlock(enc, &in, &working));

    WriteAll(Path("out"), std::string(expected.size() + 5000, 'x'));
    VFile out;
    EXPECT_EQ(out.Init(Path("out").c_str()), 0u);
    EXPECT_EQ(enc.DecryptXMLFileTo(&out, DXMLEncryption::kDefaultChunkSize), kErrBadArgument)
        << "a closed file";
    EXPECT_EQ(enc.DecryptXMLFileTo(nullptr, DXMLEncryption::kDefaultChunkSize), kErrBadArgument);
    ASSERT_EQ(out.Open(VFile::kReadWrite), 0u);
    EXPECT_EQ(enc.DecryptXMLFileTo(&out, 20), kErrBadArgument);
    ASSERT_EQ(enc.DecryptXMLFileTo(&out, 16), 0u);
    bool open = false;
    ASSERT_EQ(out.IsOpen(&open), 0u);
    EXPECT_TRUE(open);
    ASSERT_EQ(out.Close(), 0u);
    EXPECT_TRUE(ReadAll<std::string>(Path("out")) == expected);
    EXPECT_FALSE(fs::exists(Path("work"))) << "no working file is made";

    // Through SafeSave, as the command-line program writes its output.
    ASSERT_EQ(DecryptWithSafeSave(Path("in.docx"), Path("saved.docx")), 0u);
    EXPECT_TRUE(ReadAll<std::string>(Path("saved.docx")) == expected);
}

TEST_F(CryptOoxmlCorpus, EncryptRefusesWhatIsNoPackage) {
    VFile base, scratch;
    EXPECT_EQ(base.Init(Path("base").c_str()), 0u);
    EXPECT_EQ(scratch.Init(Path("scratch").c_str()), 0u);
    DXMLEncryption enc;
    VString password = Password(kPassword);
    ASSERT_EQ(enc.CreateEncryption(&base, &password, nullptr), 0u);
    const std::string before = ReadAll<std::string>(Path("base"));
    const std::string zip = ReadAll<std::string>(kStandardPlain);
    std::string badCrc = zip;
    badCrc[PackageLandmarks(zip)[0].second] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", std::string()},
        {"PK and nothing else", std::string("PK")},
        {"PK and noise", "PK" + Noise(5000, 7)},
        {"package cut short", zip.substr(0, zip.size() - 30)},
        {"entry damaged", badCrc},
    };
    for (const Case& c : cases) {
        WriteAll(Path("plain"), c.bytes);
        VFile plain;
        EXPECT_EQ(plain.Init(Path("plain").c_str()), 0u);
        EXPECT_EQ(enc.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize),
                  kErrEncryptedPackage)
            << c.what;
        EXPECT_TRUE(ReadAll<std::string>(Path("base")) == before) << c.what;
        EXPECT_FALSE(fs::exists(Path("scratch"))) << c.what;
    }
}

// The empty password is one like any other: encrypted under it, a file opens with it only.
TEST_F(CryptOoxml, EmptyPasswordIsAPassword) {
    ZipPackage(Path("plain.docx"), 3000);
    VString empty;
    ASSERT_EQ(EncryptWithSafeSave(Path("plain.docx"), Path("enc.docx"), Path("scratch"), &empty),
              0u);
    ResultCode rc = 0;
    EXPECT_TRUE(DecryptToString(Path("enc.docx"), "", &rc) ==
                ReadAll<std::string>(Path("plain.docx")));
    EXPECT_EQ(rc, 0u);
    DecryptToString(Path("enc.docx"), " ", &rc);
    EXPECT_EQ(rc, kErrBadArgument) << "a wrong password";
}

namespace {

/// Encrypts ZIP packages of the given sizes and checks that our decryption and
/// msoffcrypto-tool's both give them back byte for byte.
void RoundTrip(const std::string& dir, std::initializer_list<size_t> sizes) {
    const std::string python = "/usr/bin/python3";
    ASSERT_TRUE(fs::exists(python)) << "python3-msoffcrypto-tool is needed";
    VString password = Password(kPassword);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string plain = ZipPackage(dir + "/plain.docx", size, uint32_t(size));
        ASSERT_EQ(EncryptWithSafeSave(dir + "/plain.docx", dir + "/enc.docx", dir + "/scratch",
                                      &password),
                  0u);
        ResultCode rc = 0;
        const std::string back = DecryptToString(dir + "/enc.docx", kPassword, &rc);
        EXPECT_EQ(rc, 0u);
        EXPECT_TRUE(back == plain) << "our decryption differs";

        const testsupport::RunResult peer = testsupport::Run(
            {python, "-m", "msoffcrypto", "-p", kPassword, dir + "/enc.docx", dir + "/peer.docx"});
        EXPECT_EQ(peer.status, 0) << peer.err;
        EXPECT_TRUE(ReadAll<std::string>(dir + "/peer.docx") == plain) << "peer's decryption";
        fs::remove(dir + "/peer.docx");
    }
}

} // namespace

// Packages from 1 KB to 50 MB go through encryption and back byte for byte, and
// msoffcrypto-tool decrypts what we wrote. The encrypted files of the small ones stay within
// the compound file's first sectors; the large ones make it grow.
TEST_F(CryptOoxmlPeer, RoundTripsSmallPackages) {
    RoundTrip(dir, {size_t(1) << 10, size_t(60) << 10});
}

TEST_F(CryptOoxmlPeer, RoundTripsLargePackages) {
    RoundTrip(dir, {size_t(1) << 20, size_t(50) << 20});
}

// Every I/O call of a save and of a decryption fails in turn: each failure is reported, the
// user's file stays as it was, and neither plain text nor any other file is left in the
// folder, the scratch folder or the process's temporary folder.
TEST_F(CryptOoxmlCorpus, FailureAtEveryCallLeavesNothingBehind) {
    ScopedDir scratchRoot;
    ScratchSetRoot(scratchRoot.str().c_str());
    std::string scratchFolder, processTemp;
    ASSERT_EQ(ScratchCreateFolder("doc", &scratchFolder), 0u);
    ASSERT_EQ(ScratchGetProcessTempFolder(&processTemp), 0u);
    // Saves keep records under the root while they run. A run whose record could not be
    // removed leaves one that names nothing any more; the next start's sweep takes it.
    std::string records;
    ASSERT_EQ(ScratchGetRecordsFolder(&records), 0u);
    const std::string plain = ZipPackage(Path("plain.docx"), 5000);

    // Saving: an older encrypted file is replaced only by a complete new one, whether one call
    // fails or every call from then on (a disk that stays full).
    fs::copy_file(kStandardFile, Path("enc.docx"));
    VString password = Password(kPassword);
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "failures persist" : "one failure");
        testsupport::FailEachCallOptions options;
        options.persistent = persistent;
        const int saveCalls = testsupport::ExpectFailuresLeaveFileIntact(
            Path("enc.docx"),
            [&] {
                return EncryptWithSafeSave(Path("plain.docx"), Path("enc.docx"),
                                           scratchFolder + "/package", &password);
            },
            {dir, scratchFolder, processTemp},
            [&] {
                ResultCode rc = 0;
                EXPECT_TRUE(DecryptToString(Path("enc.docx"), kPassword, &rc) == plain);
                EXPECT_EQ(rc, 0u);
                fs::remove(Path("enc.docx.plain"));
            },
            options);
        EXPECT_GT(saveCalls, 10);
    }

    // Decrypting to the working file in the scratch folder: on failure no working file; on
    // success the right bytes, gone again when the object goes.
    fs::copy_file(kStandardFile, Path("in.docx"), fs::copy_options::overwrite_existing);
    const std::string expected = ReadAll<std::string>(kStandardPlain);
    const std::string workPath = scratchFolder + "/work";
    const int decryptCalls = testsupport::ExpectFailuresLeaveFileIntact(
        Path("in.docx"),
        [&]() -> ResultCode {
            VFile in, working;
            OSTX_TRY(in.Init(Path("in.docx").c_str()));
            OSTX_TRY(working.Init(workPath.c_str()));
            DXMLEncryption enc;
            OSTX_TRY(enc.InitEncryption(&in, &working, nullptr));
            VString text = Password(kPassword);
            bool correct = false;
            OSTX_TRY(enc.CheckPassword(&text, &correct));
            if (!correct)
                return kErrBadArgument;
            ResultCode rc = enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize);
            if (rc == kResultOk) {
                EXPECT_TRUE(ReadAll<std::string>(workPath) == expected)
                    << "success reported over a failure";
            } else {
                EXPECT_FALSE(fs::exists(workPath)) << "plain text left after " << std::hex << rc;
            }
            return rc;
        },
        {dir, scratchFolder, processTemp});
    EXPECT_GT(decryptCalls, 5);
    EXPECT_FALSE(fs::exists(workPath));

    // Decrypting into a SafeSave file: the old output stays until a checked package replaces
    // it.
    WriteAll(Path("out.docx"), std::string("previous output"));
    const int saveAsCalls = testsupport::ExpectFailuresLeaveFileIntact(
        Path("out.docx"), [&] { return DecryptWithSafeSave(Path("in.docx"), Path("out.docx")); },
        {dir, scratchFolder, processTemp},
        [&] { EXPECT_TRUE(ReadAll<std::string>(Path("out.docx")) == expected); });
    EXPECT_GT(saveAsCalls, 5);
    EXPECT_EQ(ScratchRemoveAbandonedFolders(), 0u);
    // This live process's own temporary folder may stay; nothing else does.
    std::vector<std::string> tree = testsupport::ListTree(scratchRoot.str());
    const std::string own = fs::path(processTemp).filename().string();
    std::erase_if(tree, [&](const std::string& p) { return p == own || p.rfind(own + "/", 0) == 0; });
    EXPECT_EQ(tree, (std::vector<std::string>{".records", "doc", "doc/.lock"}));
    ScratchSetRoot(nullptr);
}

// A decryption into a file killed at any native call: the old output stays whole or the new
// one is complete, and after the next start no copy (of the plain package, perhaps) is left
// beside it, nor a record of it under the scratch root. The calls are tried in three ranges,
// one test each, to keep each test short.
void CryptOoxml::KillDecryptionCalls(int first, int last) {
    const std::string root = Path("scratch");
    ScratchSetRoot(root.c_str());
    fs::copy_file(kStandardFile, Path("in.docx"));
    fs::create_directory(Path("out"));
    const std::string target = Path("out/out.docx");
    const std::string expected = ReadAll<std::string>(kStandardPlain);
    // The key is made once, here: each child only decrypts into the file and saves.
    VFile in, working;
    ASSERT_EQ(in.Init(Path("in.docx").c_str()), 0u);
    ASSERT_EQ(working.Init(Path("in.docx.unused").c_str()), 0u);
    DXMLEncryption enc;
    Unlock(enc, &in, &working);
    int leftovers = 0;
    bool finished = false;
    const int kills = testsupport::KillAtEachCall(
        [&] { WriteAll(target, std::string("previous output")); },
        [&]() -> ResultCode {
            SafeSave save;
            OSTX_TRY(save.Begin(target.c_str()));
            OSTX_TRY(enc.DecryptXMLFileTo(save.File(), DXMLEncryption::kDefaultChunkSize));
            return save.Commit();
        },
        [&](int call) {
            finished = finished || call == 0;
            const std::string now = ReadAll<std::string>(target);
            EXPECT_TRUE(now == "previous output" || now == expected) << "the output is cut";
            EXPECT_TRUE(call != 0 || now == expected) << "the decryption did not finish";
            for (const std::string& name : testsupport::ListFolder(Path("out"))) {
                if (name == "out.docx")
                    continue;
                ++leftovers;
                struct stat st {};
                ASSERT_EQ(::stat(Path("out/" + name).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0600u) << name << " readable by others";
            }
            EXPECT_EQ(ScratchRemoveAbandonedFolders(), 0u);
            EXPECT_EQ(testsupport::ListFolder(Path("out")), std::vector<std::string>{"out.docx"});
            const std::string records = root + "/" + kScratchRecordsName;
            if (fs::exists(records))
                EXPECT_TRUE(testsupport::ListFolder(records).empty());
        },
        first, last);
    ScratchSetRoot(nullptr);
    EXPECT_GT(kills, 10);
    if (last < kKillsAtMost) {
        EXPECT_EQ(kills, last - first + 1) << "the decryption ended before this range";
    } else {
        EXPECT_TRUE(finished) << "the decryption still ran at call " << last;
        EXPECT_GT(leftovers, 0) << "no kill left a new file: the removal went untested";
    }
}

TEST_F(CryptOoxmlCorpus, KillAtTheFirstCallsOfADecryptionLeavesNoCopy) {
    KillDecryptionCalls(1, 80);
}
TEST_F(CryptOoxmlCorpus, KillAtTheMiddleCallsOfADecryptionLeavesNoCopy) {
    KillDecryptionCalls(81, 160);
}
TEST_F(CryptOoxmlCorpus, KillAtTheLastCallsOfADecryptionLeavesNoCopy) {
    KillDecryptionCalls(161, kKillsAtMost);
}

} // namespace test_crypt_ooxml
