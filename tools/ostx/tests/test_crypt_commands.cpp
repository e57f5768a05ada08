// ostx decrypt and encrypt: the reference package, refusals that name the file and leave no
// output, a peer (msoffcrypto-tool) reading what encrypt writes, and the checks made before
// any work starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/vfile.h"
#include "ostx-run.h"
#include "testsupport/compound.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

extern char** environ;

namespace test_crypt_commands {


namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;

const std::string kStandardFile = CorpusPath("crypto/inputs/ecma376standard_password.docx");
const std::string kStandardPlain = CorpusPath("crypto/outputs/ecma376standard_password_plain.docx");
const char kPassword[] = "Password1234_";

std::vector<std::string> Entries(const ScopedDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OstxCryptCorpus, DecryptGivesReferencePackage) {
    ScopedDir dir;
    const auto ok = Ostx({"decrypt", kStandardFile, dir / "out.docx", "--password", kPassword});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ReadAll<std::string>(dir / "out.docx"), ReadAll<std::string>(kStandardPlain));

    struct Case {
        std::string input;
        const char* password;
        const char* code;
    };
    const Case refused[] = {
        {kStandardFile, "Password1234", "the password is not correct (0x07370004)"},
        {CorpusPath("crypto/inputs/example_password.docx"), kPassword, "(0x07370013)"},
        {CorpusPath("crypto/inputs/example_password.xlsx"), kPassword, "(0x07370013)"},
        {CorpusPath("poi/poifs/protected_agile.docx"), "pass", "(0x07370013)"},
    };
    for (const Case& c : refused) {
        const auto r = Ostx({"decrypt", c.input, dir / "refused.docx", "--password", c.password});
        EXPECT_EQ(r.status, 1) << c.input;
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("ostx: " + c.input + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.password), std::string::npos) << "password printed";
    }
    // Nothing at the output path, and no half-written file beside it.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.docx"});

    EXPECT_EQ(Ostx({"decrypt", kStandardFile, dir / "x"}).status, 2);
}

TEST(OstxCryptCorpusPeer, EncryptOutputOpensElsewhereAndHere) {
    ScopedDir dir;
    const std::string plain = ReadAll<std::string>(kStandardPlain);
    const auto enc = Ostx({"encrypt", kStandardPlain, dir / "enc.docx", "--password", kPassword});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.err.find(kPassword), std::string::npos);

    // msoffcrypto-tool reads it back to the same bytes.
    ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "python3-msoffcrypto-tool is needed";
    const auto peer = testsupport::Run({"/usr/bin/python3", "-m", "msoffcrypto", "-p", kPassword,
                                        dir / "enc.docx", dir / "peer.docx"});
    ASSERT_EQ(peer.status, 0) << peer.err;
    EXPECT_TRUE(ReadAll<std::string>(dir / "peer.docx") == plain);

    // And so does our own decrypt.
    const auto dec =
        Ostx({"decrypt", dir / "enc.docx", dir / "ours.docx", "--password", kPassword});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(ReadAll<std::string>(dir / "ours.docx") == plain);

    // A file that is not a package is refused and leaves nothing behind.
    WriteAll(dir / "notes.txt", std::string("plain text, not a package"));
    const auto bad =
        Ostx({"encrypt", dir / "notes.txt", dir / "bad.docx", "--password", kPassword});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(fs::exists(dir / "bad.docx"));
}

// Several IN OUT pairs in one run: each done as a run of its own does it, a refused one reported
// in its line without stopping the others; the exit status says whether any failed.
TEST(OstxCryptCorpus, SeveralPairsInOneRun) {
    ScopedDir dir;
    const char* password = "pair-Pass";
    WriteAll(dir / "notes.txt", std::string("plain text, not a package"));
    const auto enc =
        Ostx({"encrypt", kStandardPlain, dir / "e1.docx", dir / "notes.txt", dir / "bad.docx",
              kStandardPlain, dir / "e2.docx", "--password", password});
    EXPECT_EQ(enc.status, 1);
    ASSERT_EQ(Lines(enc.err).size(), 1u) << enc.err;
    EXPECT_EQ(enc.err.rfind("ostx: " + dir / "notes.txt" + ": cannot encrypt: ", 0), 0u) << enc.err;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"e1.docx", "e2.docx", "notes.txt"}));

    const auto dec = Ostx({"decrypt", dir / "e1.docx", dir / "d1.docx", dir / "e2.docx",
                           dir / "d2.docx", "--password", password});
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err, "");
    const std::string plain = ReadAll<std::string>(kStandardPlain);
    EXPECT_TRUE(ReadAll<std::string>(dir / "d1.docx") == plain);
    EXPECT_TRUE(ReadAll<std::string>(dir / "d2.docx") == plain);

    // A wrong password for one pair fails that pair only.
    const auto wrong = Ostx({"decrypt", kStandardFile, dir / "w.docx", dir / "e1.docx",
                             dir / "d3.docx", "--password", password});
    EXPECT_EQ(wrong.status, 1);
    ASSERT_EQ(Lines(wrong.err).size(), 1u) << wrong.err;
    EXPECT_EQ(wrong.err.rfind("ostx: " + kStandardFile + ": the password is not correct", 0), 0u)
        << wrong.err;
    EXPECT_FALSE(fs::exists(dir / "w.docx"));
    EXPECT_TRUE(ReadAll<std::string>(dir / "d3.docx") == plain);

    // An input without its output is bad usage, and nothing is done.
    const auto odd =
        Ostx({"encrypt", kStandardPlain, dir / "e3.docx", kStandardPlain, "--password", password});
    EXPECT_EQ(odd.status, 2);
    EXPECT_FALSE(fs::exists(dir / "e3.docx"));
}

// Passwords are UTF-8. One that is not would have been folded to U+FFFD, so that every such
// password opened the file as any other did: it is refused as it stands.
TEST(OstxCryptCorpus, PasswordsThatAreNotUtf8AreRefused) {
    ScopedDir dir;
    for (const char* password : {"\xff", "Password1234_\xe9", "\xc3"}) {
        for (const char* command : {"decrypt", "encrypt"}) {
            const std::string input =
                std::string(command) == "decrypt" ? kStandardFile : kStandardPlain;
            const auto r = Ostx({command, input, dir / "out.docx", "--password", password});
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_NE(r.err.find("the password is not valid UTF-8"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(password), std::string::npos) << "password printed";
        }
    }
    EXPECT_TRUE(Entries(dir).empty());
    // A UTF-8 password beyond ASCII round-trips.
    const char* utf8 = "p\xc3\xa4ss \xe2\x82\xac";
    ASSERT_EQ(Ostx({"encrypt", kStandardPlain, dir / "e.docx", "--password", utf8}).status, 0);
    ASSERT_EQ(Ostx({"decrypt", dir / "e.docx", dir / "d.docx", "--password", utf8}).status, 0);
    EXPECT_TRUE(ReadAll<std::string>(dir / "d.docx") == ReadAll<std::string>(kStandardPlain));
    EXPECT_EQ(Ostx({"decrypt", dir / "e.docx", dir / "x.docx", "--password", "p\xc3\xa4ss"}).status,
              1);
}

// Where the output cannot go is found before anything is decrypted, and an output that is the
// input is refused (the input stays as it was).
TEST(OstxCryptCorpus, OutputIsCheckedFirst) {
    ScopedDir dir;
    const std::string copy = dir / "in.docx";
    WriteAll(copy, ReadAll<std::string>(kStandardFile));
    const struct {
        std::string out;
        const char* words;
    } cases[] = {
        {dir / "missing/out.docx", "folder does not exist"},
        {copy, "is the input file"},
        {dir.str(), "is a folder"},
        {"/dev/full", "is a device"},
    };
    for (const auto& c : cases) {
        // A wrong password: were the output not checked first, the message would be that one.
        const auto r = Ostx({"decrypt", copy, c.out, "--password", "wrong"});
        EXPECT_EQ(r.status, 1) << c.out;
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("ostx: " + c.out + ": " + c.words), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadAll<std::string>(copy), ReadAll<std::string>(kStandardFile));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"in.docx"});
}


/// Adds a stub "WordDocument" stream to a compound file, as some writers of encrypted packages
/// do for programs that cannot decrypt: its head is a binary Word document's (wIdent, nFib).
void AddWordDocumentStub(const std::string& container, const std::string& scratch) {
    std::string stub(1024, '\0');
    stub[0] = char(0xEC);
    stub[1] = char(0xA5);
    stub[2] = char(0xC1);
    WriteAll(scratch, stub);
    VFile source;
    ASSERT_EQ(source.Init(scratch.c_str()), kResultOk);
    ASSERT_EQ(source.Open(VFile::kRead), kResultOk);
    VFile file;
    ASSERT_EQ(file.Init(container.c_str()), kResultOk);
    DHandleStruct* storage = nullptr;
    ASSERT_EQ(OleOpenDocFile(&file, kOleModeReadWrite, &storage), kResultOk);
    EXPECT_EQ(OleCreateStream(storage, "WordDocument", &source), kResultOk);
    EXPECT_EQ(OleCloseStorage(storage), kResultOk);
    EXPECT_EQ(source.Close(), kResultOk);
}

/// The root stream `name` of the compound file at `path`.
std::string RootStream(const std::string& path, const char* name) {
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), kResultOk);
    DHandleStruct* storage = nullptr;
    if (OleOpenDocFile(&file, kOleModeRead, &storage) != kResultOk)
        return {};
    DHandleStruct* stream = nullptr;
    std::string data;
    if (OleOpenStream(storage, kOleModeRead, name, &stream) == kResultOk) {
        data.resize(OleGetStreamSize(stream));
        unsigned long read = 0;
        EXPECT_EQ(OleReadStream(stream, data.size(), data.data(), &read), kResultOk);
        data.resize(read);
        EXPECT_EQ(OleCloseStream(&stream), kResultOk);
    }
    EXPECT_EQ(OleCloseStorage(storage), kResultOk);
    return data;
}

/// A copy at `out` of the standard-encrypted file `in` whose EncryptionInfo header ends with its
/// fixed fields: no provider name, as some writers make it.
void WriteWithoutProviderName(const std::string& in, const std::string& out) {
    const std::string info = RootStream(in, "EncryptionInfo");
    const std::string package = RootStream(in, "EncryptedPackage");
    ASSERT_GT(info.size(), 12u + 32u + 80u);
    const uint32_t headerSize = get_ule32(info.data() + 8);
    ASSERT_LE(12u + headerSize, info.size());
    std::string shorter = info.substr(0, 12 + 32) + info.substr(12 + headerSize);
    put_le32(32, shorter.data() + 8);
    testsupport::WriteCompound(
        out, std::vector<std::pair<std::string, std::string>>{{"EncryptionInfo", shorter},
                                                              {"EncryptedPackage", package}});
}

// A header without a provider name describes the same encryption: the password opens such a
// document and workbook, and decrypt gives the package.
TEST(OstxCryptCorpus, HeaderWithoutProviderNameOpensWithItsPassword) {
    ScopedDir dir;
    const std::string doc = dir / "doc.docx";
    WriteWithoutProviderName(kStandardFile, doc);
    const auto plain = Ostx({"decrypt", doc, dir / "plain.docx", "--password", kPassword});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadAll<std::string>(dir / "plain.docx"), ReadAll<std::string>(kStandardPlain));
    const auto want = Ostx({"doc", "edit", kStandardPlain, "--script", "/dev/null"});
    ASSERT_EQ(want.status, 0) << want.err;
    const auto text = Ostx({"doc", "edit", doc, "--password", kPassword, "--script", "/dev/null"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, want.out);
    const auto wrong = Ostx({"doc", "edit", doc, "--password", "nope", "--script", "/dev/null"});
    EXPECT_EQ(wrong.status, 1);

    const std::string workbook = CorpusPath("crypto/outputs/example.xlsx");
    const auto made = Ostx({"encrypt", workbook, dir / "made.xlsx", "--password", "pw"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string book = dir / "book.xlsx";
    WriteWithoutProviderName(dir / "made.xlsx", book);
    const auto cells = Ostx({"sheet", "cells", workbook});
    ASSERT_EQ(cells.status, 0) << cells.err;
    const auto opened = Ostx({"sheet", "cells", book, "--password", "pw"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, cells.out);
}

// A standard-encrypted package whose compound file also holds a stub "WordDocument" stream is
// the package: it opens with its password and decrypts to the package that was encrypted. An
// agile package is refused as an encryption not supported, not as a damaged file.
TEST(OstxCryptCorpus, AnEncryptedPackageBesideAWordDocumentStubIsThePackage) {
    ScopedDir dir;
    const std::string encrypted = dir / "enc.docx";
    const auto made = Ostx({"encrypt", kStandardPlain, encrypted, "--password", "pw"});
    ASSERT_EQ(made.status, 0) << made.err;
    AddWordDocumentStub(encrypted, dir / "stub.bin");

    const auto info = Ostx({"doc", "info", encrypted, "--password", "pw"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("format\t12\n"), std::string::npos) << info.out;
    const auto wrong = Ostx({"doc", "info", encrypted, "--password", "nope"});
    EXPECT_EQ(wrong.status, 1);
    const auto plain = Ostx({"decrypt", encrypted, dir / "out.docx", "--password", "pw"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadAll<std::string>(dir / "out.docx"), ReadAll<std::string>(kStandardPlain));

    const auto agile = Ostx(
        {"doc", "info", CorpusPath("poi/document/bug53475-password-is-pass.docx"), "--password",
         "pass"});
    EXPECT_EQ(agile.status, 1);
    EXPECT_NE(agile.err.find("not supported"), std::string::npos) << agile.err;
    EXPECT_EQ(agile.err.find("corrupt"), std::string::npos) << agile.err;
    EXPECT_EQ(agile.err.find("damaged"), std::string::npos) << agile.err;
}

} // namespace

// A decrypt that is killed half-way leaves no plain text on disk: the new output file has no
// name until it is complete, the command's scratch folder holds nothing of the package, INT,
// TERM and HUP remove the scratch folders at once, and the next start of the program removes
// what a SIGKILL left.
class OstxKilledDecryptPeer : public ::testing::Test {
protected:
    ScopedDir dir;
    std::string cache = dir / "cache";
    std::string encrypted = dir / "big.docx";
    std::string out = dir / "out/plain.docx";
    static constexpr char kMarker[] = "plain-text-marker-7Q";

    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        fs::create_directories(dir / "out");
        // A 100 MB package whose one big entry is stored, so the marker is in the plain bytes.
        const std::string plain = dir / "plain.zip";
        const std::string script =
            "import sys, zipfile\n"
            "line = (sys.argv[2] + ' ' * 44 + '\\n').encode()\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
            "    z.writestr('[Content_Types].xml', '<Types/>')\n"
            "    z.writestr('word/document.xml', line * (100 * 1024 * 1024 // len(line)))\n";
        ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c", script, plain, kMarker}).status, 0);
        const auto made = Ostx({"encrypt", plain, encrypted, "--password", kPassword});
        ASSERT_EQ(made.status, 0) << made.err;
        fs::remove(plain);
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    /// Files under the test folder, the encrypted input aside, that hold the marker.
    std::vector<std::string> FilesWithPlainText() {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file() || e.path() == encrypted)
                continue;
            if (ReadAll<std::string>(e.path()).find(kMarker) != std::string::npos)
                found.push_back(e.path());
        }
        return found;
    }

    /// Folders the program made under the scratch root.
    std::vector<std::string> ScratchFolders() {
        std::vector<std::string> names;
        if (fs::exists(cache + "/ostrane"))
            for (const auto& e : fs::directory_iterator(cache + "/ostrane"))
                // The safe saves' records stay as the root's bookkeeping, holding no text.
                if (e.path().filename() != ".records" || !fs::is_empty(e.path()))
                    names.push_back(e.path().filename());
        return names;
    }

    /// Starts a decrypt, sends `signal` once it is under way, and gives its wait status; -1
    /// when the decrypt finished before the signal could reach it.
    int DecryptAndSignal(int signal, int delayMs) {
        std::vector<std::string> args = {OSTX_OSTX_PATH, "decrypt",  encrypted, out,
                                         "--password",   kPassword};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A folder an earlier, killed run left is no sign of this one.
        const std::vector<std::string> before = ScratchFolders();
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -2;
        // Under way: a scratch folder of its own exists.
        for (int i = 0; i < 5000; ++i) {
            bool started = false;
            for (const std::string& name : ScratchFolders())
                started = started || (name.rfind("crypt-", 0) == 0 &&
                                      std::find(before.begin(), before.end(), name) ==
                                          before.end());
            if (started)
                break;
            ::usleep(1000);
        }
        ::usleep(useconds_t(delayMs) * 1000);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? -1 : status;
    }
};

TEST_F(OstxKilledDecryptPeer, LeavesNoPlainTextAnywhere) {
    for (int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int status = -1;
        for (int delay : {60, 20, 5, 0}) {
            status = DecryptAndSignal(signal, delay);
            if (status != -1)
                break;
            fs::remove(out); // finished first: try again sooner
        }
        ASSERT_GE(status, 0) << "the decrypt always finished before the signal";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(FilesWithPlainText(), std::vector<std::string>{});
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"big.docx", "cache", "out"}));
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        if (signal != SIGKILL) { // removed by the program itself on its way out
            EXPECT_EQ(ScratchFolders(), std::vector<std::string>{});
        }
    }
    // What SIGKILL left (an empty folder with its lock) goes at the next start.
    EXPECT_EQ(Ostx({"help"}).status, 0);
    EXPECT_EQ(ScratchFolders(), std::vector<std::string>{});
}

// doc edit on an encrypted document holds its decrypted package and main part in the engine's
// scratch folder: INT and TERM at any moment of the open or the edit remove that folder.
class OstxKilledDocEditPeer : public ::testing::Test {
protected:
    ScopedDir dir;
    std::string cache = dir / "cache";
    std::string encrypted = dir / "long.docx";
    std::string script = dir / "script";
    static constexpr char kMarker[] = "plainmarker7Q";

    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        // A document of many paragraphs, its parts stored, so the marker is in the plain bytes
        // of the package as of its parts.
        const std::string plain = dir / "plain.docx";
        const std::string make =
            "import sys, zipfile\n"
            "W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'\n"
            "p = '<w:p><w:r><w:t>' + sys.argv[2] + ' and more words here</w:t></w:r></w:p>'\n"
            "doc = ('<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"' + W +\n"
            "       '\"><w:body>' + p * 20000 + '</w:body></w:document>')\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
            "    z.writestr('[Content_Types].xml', '<?xml version=\"1.0\"?><Types xmlns=\"'\n"
            "        'http://schemas.openxmlformats.org/package/2006/content-types\"><Default '\n"
            "        'Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.'\n"
            "        'relationships+xml\"/><Override PartName=\"/word/document.xml\" '\n"
            "        'ContentType=\"application/vnd.openxmlformats-officedocument.'\n"
            "        'wordprocessingml.document.main+xml\"/></Types>')\n"
            "    z.writestr('_rels/.rels', '<?xml version=\"1.0\"?><Relationships xmlns=\"'\n"
            "        'http://schemas.openxmlformats.org/package/2006/relationships\">'\n"
            "        '<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/'\n"
            "        'officeDocument/2006/relationships/officeDocument\" '\n"
            "        'Target=\"word/document.xml\"/></Relationships>')\n"
            "    z.writestr('word/document.xml', doc)\n";
        ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c", make, plain, kMarker}).status, 0);
        const auto made = Ostx({"encrypt", plain, encrypted, "--password", kPassword});
        ASSERT_EQ(made.status, 0) << made.err;
        fs::remove(plain);
        // The edit works through the whole text: the signal may come at any point of it.
        WriteAll(script, std::string("replace-all more => fewer\nreplace-all fewer => more\n"));
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    /// Files of the scratch root, other than the program's own bookkeeping, and any file under
    /// the test folder (the encrypted input aside) that holds the marker.
    std::vector<std::string> LeftBehind() {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file() || e.path() == encrypted || e.path() == script)
                continue;
            const std::string name = e.path().filename();
            if (ReadAll<std::string>(e.path()).find(kMarker) != std::string::npos ||
                (e.path().string().rfind(cache + "/ostrane/pgw-", 0) == 0 && name != ".lock"))
                found.push_back(e.path());
        }
        return found;
    }

    /// Folders of the word engine under the scratch root.
    std::vector<std::string> EngineFolders() {
        std::vector<std::string> names;
        if (fs::exists(cache + "/ostrane"))
            for (const auto& e : fs::directory_iterator(cache + "/ostrane"))
                if (e.path().filename().string().rfind("pgw-", 0) == 0)
                    names.push_back(e.path().filename());
        return names;
    }

    /// Starts doc edit, sends `signal` `delayMs` after its folder appears; the wait status, or
    /// -1 when the edit finished first.
    int EditAndSignal(int signal, int delayMs) {
        std::vector<std::string> args = {OSTX_OSTX_PATH, "doc",     "edit",     encrypted,
                                         "--password",   kPassword, "--script", script,
                                         "--print",      "none"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -2;
        for (int i = 0; i < 20000 && EngineFolders().empty(); ++i)
            ::usleep(500);
        ::usleep(useconds_t(delayMs) * 1000);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? -1 : status;
    }
};

TEST_F(OstxKilledDocEditPeer, LeavesNothingDecrypted) {
    int signalled = 0;
    for (int signal : {SIGTERM, SIGINT}) {
        for (int delay : {0, 30, 150, 600, 1500}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay) +
                         " ms");
            const int status = EditAndSignal(signal, delay);
            ASSERT_NE(status, -2);
            if (status == -1)
                continue; // done before the signal: its own close cleaned up
            ++signalled;
            EXPECT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(EngineFolders(), std::vector<std::string>{});
            EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
        }
    }
    EXPECT_GE(signalled, 4) << "the edit finished before most signals";
}

// Every start of the program sweeps the scratch root while other runs are making and using
// their folders there: none may lose its folder or find it taken.
TEST(OstxScratchCorpus, ConcurrentRunsKeepTheirFolders) {
    ScopedDir dir;
    const std::string cache = dir / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    std::vector<pid_t> runs;
    for (int i = 0; i < 24; ++i) {
        const std::string out = dir / ("out" + std::to_string(i) + ".docx");
        std::vector<std::string> args = {OSTX_OSTX_PATH, "decrypt", kStandardFile, out,
                                         "--password", kPassword};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        runs.push_back(pid);
    }
    for (pid_t pid : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run failed: " << status;
    }
    ::unsetenv("XDG_CACHE_HOME");
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(ReadAll<std::string>(dir / ("out" + std::to_string(i) + ".docx")),
                  ReadAll<std::string>(kStandardPlain));
}

} // namespace test_crypt_commands
