// Protected documents: the password check of RC4-encrypted files, their streams decrypted into
// private working files and encrypted again on save (read back by an independent decryption),
// every failure of an encrypted save leaving file and edits whole, and the FIB's other
// protection flags.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/scratch.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "text-editor.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/word-state.h"

namespace test_word_model_protection {

namespace {

namespace fs = std::filesystem;
using texteditor::Editor;

constexpr char kTika[] = "poi/document/password_tika_binaryrc4.doc";
constexpr char16_t kTikaText[] = u"This is an encrypted Word 2007 File.";

VString Password(const char* text) {
    VString s;
    EXPECT_EQ(s.SetString(text, unsigned(std::strlen(text)), VString::kEncodeUTF8), kResultOk);
    return s;
}

/// A stream of a compound file, whole; empty when it cannot be read.
std::string Stream(const std::string& path, const char* name) {
    VFile file;
    DHandleStruct* storage = nullptr;
    DHandleStruct* stream = nullptr;
    std::string out;
    if (file.Init(path.c_str()) != kResultOk || OleOpenDocFile(&file, kOleModeRead, &storage))
        return out;
    if (OleOpenStreamByName(storage, name, &stream) == kResultOk) {
        out.resize(OleGetStreamSize(stream));
        unsigned long read = 0;
        if (OleReadStream(stream, out.size(), out.data(), &read) != kResultOk)
            read = 0;
        out.resize(read);
        EXPECT_EQ(OleCloseStream(&stream), kResultOk);
    }
    EXPECT_EQ(OleCloseStorage(storage), kResultOk);
    return out;
}

/// The working file whose name ends in `base` in the document's scratch folder.
std::string Working(OpenDoc& doc, const std::string& base) {
    for (const std::string& name : testsupport::ListFolder(doc.ext.GetFolder())) {
        if (name.size() > base.size() && name.ends_with(base) &&
            std::isdigit(static_cast<unsigned char>(name[name.size() - base.size() - 1])))
            return doc.ext.GetFolder() + "/" + name;
    }
    return {};
}

std::string Bytes(const std::string& path) {
    return testsupport::ReadAll<std::string>(path);
}

/// The encrypted document open with its password, one word typed at its start.
struct EditedTika : Editor {
    EditedTika() : Editor(kTika) {
        doc.password = &password;
        EXPECT_EQ(Open(), kResultOk);
        EXPECT_EQ(Insert(kDomainMain, 0, u"Edited "), kResultOk);
    }
    VString password = Password("tika");
};

/// The main text of the document at `path`, opened with `password`.
std::u16string ReopenedText(const std::string& path, const char* password) {
    OpenDoc doc(path);
    VString pw = Password(password);
    doc.password = &pw;
    std::u16string text;
    EXPECT_EQ(doc.Open(), kResultOk) << path;
    unsigned first = 0, last = 0;
    DPieceTable* pieces = doc.model.GetPieceTable();
    if (pieces && pieces->GetPieceTableRange(&first, &last) == kResultOk) {
        EXPECT_EQ(ReadDocumentText(pieces, doc.model.GetTextObject(), first, last, &text),
                  kResultOk);
    }
    EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    return text;
}

/// msoffcrypto-tool's decryption of `in` into `out`.
void Decrypt(const std::string& in, const std::string& out, const char* password) {
    const auto run = testsupport::Run({"/usr/bin/msoffcrypto-tool", "-p", password, in, out}, 60);
    ASSERT_EQ(run.status, 0) << "python3-msoffcrypto-tool is needed: " << run.err;
}

} // namespace

// The password decides, and the same code answers a missing and a wrong one; a scheme other
// than RC4 of header version 1.1 is refused before any password is tried.
TEST(WordModelProtectionCorpus, OpenTakesOnlyTheRightPassword) {
    struct Case {
        const char* file;
        const char* password; // null: none given
        ResultCode rc;
        uint32_t protection;
        uint32_t openFlags; // OpenFlags::kEncrypted once the password is asked for
    };
    constexpr uint32_t kEnc = DWordModel::kProtectEncrypted;
    constexpr char kOther[] = "poi/document/PasswordProtected.doc";
    const Case cases[] = {
        {kTika, "tika", kResultOk, kEnc, OpenFlags::kEncrypted},
        {kTika, nullptr, kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kTika, "", kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kTika, "Tika", kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kTika, "tika ", kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kTika, "tikatikatikatikatika", kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kOther, nullptr, kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        {kOther, "tika", kErrModelPasswordNeeded, kEnc, OpenFlags::kEncrypted},
        // Refused before any password is asked for.
        {"crypto/inputs/rc4cryptoapi_password.doc", "Password1234_", kErrWordEncryptionUnsupported,
         kEnc, 0},
        // A password for a document that needs none is not looked at.
        {"poi/document/simple.doc", "tika", kResultOk, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + (c.password ? c.password : "(none)"));
        OpenDoc doc(testsupport::CorpusPath(c.file));
        VString pw;
        if (c.password) {
            pw = Password(c.password);
            doc.password = &pw;
        }
        EXPECT_EQ(doc.Open(), c.rc);
        EXPECT_EQ(doc.model.GetProtectionFlags(), c.protection);
        EXPECT_EQ(doc.flags & OpenFlags::kEncrypted, c.openFlags);
        EXPECT_EQ(doc.model.HasStreamKey(), c.rc == kResultOk && c.protection != 0);
        if (c.rc == kResultOk) {
            EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        }
        // Nothing is left of a refused open, and nothing of a closed one.
        EXPECT_EQ(testsupport::ListFolder(doc.ext.GetFolder()), std::vector<std::string>{});
    }
}

// The decrypted working files read as the document, keep the streams' plain headers (the FIB's
// first 68 bytes, the table stream's 52-byte encryption header), are private to their owner, and
// go at close.
TEST(WordModelProtectionCorpus, DecryptedWorkingFilesArePrivateAndGoAtClose) {
    Editor ed(kTika);
    VString pw = Password("tika");
    ed.doc.password = &pw;
    ASSERT_EQ(ed.Open(), kResultOk);
    EXPECT_TRUE(ed.expected.starts_with(kTikaText))
        << std::string(ed.expected.begin(), ed.expected.end());
    const std::string file = ed.doc.copy;
    const std::string wdDoc = Bytes(Working(ed.doc, "WdDoc.zuv"));
    const std::string table = Bytes(Working(ed.doc, "Table.zuv"));
    const std::string fileWdDoc = Stream(file, "WordDocument");
    const std::string fileTable = Stream(file, "1Table");
    ASSERT_GE(wdDoc.size(), 68u);
    ASSERT_GE(table.size(), 52u);
    EXPECT_EQ(wdDoc.substr(0, 68), fileWdDoc.substr(0, 68));
    EXPECT_EQ(table.substr(0, 52), fileTable.substr(0, 52));
    EXPECT_NE(wdDoc.substr(68, 512), fileWdDoc.substr(68, 512)) << "not decrypted";
    for (const std::string& name : testsupport::ListFolder(ed.doc.ext.GetFolder())) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testsupport::ModeOf(ed.doc.ext.GetFolder() + "/" + name), 0600u);
    }
    ASSERT_EQ(ed.model->CloseFile(), kResultOk);
    EXPECT_EQ(testsupport::ListFolder(ed.doc.ext.GetFolder()), std::vector<std::string>{});
}

// The working files equal an independent decryption of the file byte for byte past the plain
// headers (which the other tool leaves as it likes): every 512-byte block keyed anew.
TEST(WordModelProtectionCorpusPeer, WorkingFilesEqualAnIndependentDecryption) {
    OpenDoc doc(testsupport::CorpusPath(kTika));
    VString pw = Password("tika");
    doc.password = &pw;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::string plain = doc.dir / "plain.doc";
    ASSERT_NO_FATAL_FAILURE(Decrypt(doc.copy, plain, "tika"));
    const std::string wdDoc = Stream(plain, "WordDocument");
    ASSERT_GT(wdDoc.size(), 2 * DWordModel::kCryptBlockSize);
    // Each working file holds its stream, then what the open appended (room for typed text,
    // the paragraph bounds).
    EXPECT_TRUE(Bytes(Working(doc, "WdDoc.zuv")).substr(68, wdDoc.size() - 68) == wdDoc.substr(68));
    const std::string table = Stream(plain, "1Table");
    EXPECT_TRUE(Bytes(Working(doc, "Table.zuv")).substr(52, table.size() - 52) == table.substr(52));
    EXPECT_EQ(doc.model.CloseFile(), kResultOk);
}

// Saved in place, as another file and as a copy, an encrypted document stays encrypted with its
// password: an independent decryption gives exactly the streams the model saved, antiword reads
// the edit there, and the model reads it back with the password only.
TEST(WordModelProtectionCorpusPeer, SavedDocumentStaysEncryptedAndDecryptsElsewhere) {
    for (const int kind : {0, 1, 2}) { // save, save as, save a copy
        SCOPED_TRACE(kind);
        EditedTika ed;
        const std::string target = kind == 0 ? ed.doc.copy : std::string(ed.doc.dir / "t.doc");
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        ASSERT_EQ(kind == 0   ? ed.model->SaveFile()
                  : kind == 1 ? ed.model->SaveFileAs(&file, false)
                              : ed.model->CopyFileAs(&file),
                  kResultOk);
        const std::string wdDoc = Bytes(Working(ed.doc, "WdDoc.zuv"));
        const std::string table = Bytes(Working(ed.doc, "Table.zuv"));
        std::u16string now;
        ASSERT_EQ(ed.Text(&now), kResultOk);
        EXPECT_TRUE(now == ed.expected) << "the working files stay plain";
        ASSERT_EQ(ed.model->CloseFile(), kResultOk);

        // The encryption header and the FIB's encrypted flag are as they were.
        const std::string original = Stream(testsupport::CorpusPath(kTika), "1Table");
        const std::string saved = Stream(target, "1Table");
        EXPECT_EQ(saved.substr(0, 52), original.substr(0, 52));
        const std::string fib = Stream(target, "WordDocument");
        ASSERT_GT(fib.size(), 12u);
        EXPECT_TRUE(uint8_t(fib[11]) & 0x01) << "fEncrypted";
        EXPECT_EQ(fib.substr(68, 512).find("Edited"), std::string::npos);

        const std::string plain = ed.doc.dir / "plain.doc";
        ASSERT_NO_FATAL_FAILURE(Decrypt(target, plain, "tika"));
        EXPECT_TRUE(Stream(plain, "WordDocument").substr(68) == wdDoc.substr(68));
        EXPECT_TRUE(Stream(plain, "1Table").substr(52) == table.substr(52));
        EXPECT_EQ(fib.substr(0, 68), wdDoc.substr(0, 68)) << "the FIB's head is saved plain";
        const auto words = testsupport::Run({"antiword", plain}, 60);
        EXPECT_EQ(words.status, 0) << words.err;
        EXPECT_NE(words.out.find("Edited This is an encrypted Word 2007 File."), std::string::npos)
            << words.out;

        OpenDoc again(target);
        EXPECT_EQ(again.Open(), kErrModelPasswordNeeded);
        EXPECT_TRUE(ReopenedText(target, "tika").starts_with(u"Edited This is an encrypted"));
    }
}

// Every I/O call of a save failing in turn, for an encrypted document with and without unnamed
// files and for a plain one: the document's file keeps its bytes (or holds the whole new
// document when only the bookkeeping after the rename failed), no file is left over, and the
// model still reads its edits (the working files are never left encrypted, the text typed
// since the last save never cut off), so a later save writes them.
TEST(WordModelProtectionCorpus, EveryFailureOfASaveLeavesFileAndEditsWhole) {
    struct Case {
        const char* file;
        const char* password; // null: a plain document
        bool unnamed;
        bool copy; // a copy into another file, else a save in place
    };
    for (const Case c :
         {Case{kTika, "tika", true, false}, Case{kTika, "tika", false, false},
          Case{kTika, "tika", true, true}, Case{"poi/document/simple.doc", nullptr, true, false}}) {
        SCOPED_TRACE(std::string(c.file) + (c.unnamed ? "" : ", no unnamed files") +
                     (c.copy ? ", copy" : ""));
        Editor ed(c.file);
        VString pw;
        if (c.password) {
            pw = Password(c.password);
            ed.doc.password = &pw;
        }
        ASSERT_EQ(ed.Open(), kResultOk);
        ASSERT_EQ(ed.Insert(kDomainMain, 0, u"Edited "), kResultOk);
        const std::string target = c.copy ? std::string(ed.doc.dir / "t.doc") : ed.doc.copy;
        if (c.copy)
            testsupport::WriteAll(target, std::string("the old target"));
        VFile targetFile;
        ASSERT_EQ(targetFile.Init(target.c_str()), kResultOk);
        const std::string source = Bytes(ed.doc.copy);
        const std::string old = Bytes(target);
        const auto before = testsupport::ListTree(ed.doc.dir.str());
        testsupport::FailEachCallOptions options;
        options.configure = [&](testsupport::FaultyIo& io) { io.refuseUnnamed = !c.unnamed; };
        int whole = 0;
        const int tried = testsupport::FailEachCall(
            [&] {
                if (Bytes(target) != old)
                    testsupport::WriteAll(target, old);
                bool edited = false;
                ASSERT_EQ(ed.model->GetFileEdited(&edited), kResultOk);
                if (!edited) {
                    ASSERT_EQ(ed.Insert(kDomainMain, 0, u"a"), kResultOk);
                }
            },
            [&] { return c.copy ? ed.model->CopyFileAs(&targetFile) : ed.model->SaveFile(); },
            [&](int call, ResultCode rc) {
                SCOPED_TRACE("call " + std::to_string(call));
                EXPECT_EQ(testsupport::ListTree(ed.doc.dir.str()), before) << "a stray file";
                std::u16string now;
                EXPECT_EQ(ed.Text(&now), kResultOk);
                EXPECT_TRUE(now == ed.expected) << "the edits are lost";
                if (c.copy) {
                    EXPECT_TRUE(Bytes(ed.doc.copy) == source) << "the source is never written";
                }
                if (rc != kResultOk && Bytes(target) != old) {
                    ++whole;
                    EXPECT_TRUE(ReopenedText(target, c.password ? c.password : "") == ed.expected);
                }
            },
            options);
        EXPECT_GT(tried, 10);
        // After the rename come the file's permission bits and the folder's sync.
        EXPECT_LT(whole, 13) << "only the few calls after the rename";
        ASSERT_EQ(ed.model->CloseFile(), kResultOk);
        EXPECT_TRUE(ReopenedText(target, c.password ? c.password : "") == ed.expected);
    }
}

// The FIB's other protection bits: a write reservation refuses only the save in place (a save
// as works and keeps the flag), a read-only recommendation is recorded only.
TEST(WordModelProtectionCorpus, WriteReservationAndReadOnlyRecommendation) {
    struct Case {
        uint16_t fibFlag;
        uint32_t protection;
        ResultCode save;
    };
    for (const Case c :
         {Case{0x0800, DWordModel::kProtectWriteReservation, kErrModelReadOnly},
          Case{0x0400, DWordModel::kProtectReadOnlyRecommended, kResultOk},
          Case{0x0C00,
               DWordModel::kProtectWriteReservation | DWordModel::kProtectReadOnlyRecommended,
               kErrModelReadOnly}}) {
        SCOPED_TRACE(c.fibFlag);
        Editor ed("poi/document/simple.doc");
        const std::string fib = Stream(ed.doc.copy, "WordDocument");
        const uint16_t flags = uint16_t(uint8_t(fib[10]) | uint8_t(fib[11]) << 8) | c.fibFlag;
        ASSERT_EQ(PatchWordDocument(ed.doc.copy, 10, {uint8_t(flags), uint8_t(flags >> 8)}),
                  kResultOk);
        ASSERT_EQ(ed.Open(), kResultOk);
        EXPECT_EQ(ed.model->GetProtectionFlags(), c.protection);
        EXPECT_EQ(ed.doc.flags & OpenFlags::kEncrypted, 0u);
        ASSERT_EQ(ed.Insert(kDomainMain, 0, u"x"), kResultOk);
        EXPECT_EQ(ed.model->SaveFile(), c.save);
        const std::string target = ed.doc.dir / "as.doc";
        VFile as;
        ASSERT_EQ(as.Init(target.c_str()), kResultOk);
        ASSERT_EQ(ed.model->SaveFileAs(&as, false), kResultOk);
        ASSERT_EQ(ed.model->CloseFile(), kResultOk);
        const std::string saved = Stream(target, "WordDocument");
        ASSERT_GT(saved.size(), 12u);
        EXPECT_EQ((uint8_t(saved[10]) | uint8_t(saved[11]) << 8) & 0x0D00, flags & 0x0D00);
    }
}

// A process that dies with an encrypted document open leaves its folder unmarked, so the next
// start's sweep removes the decrypted working files; a document without a password is kept for
// recovery, and an encrypted one only while it is suspended.
TEST(WordModelProtectionCorpus, DecryptedFilesDoNotOutliveAKilledProcess) {
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "root").c_str());
    struct Case {
        const char* file;
        const char* password;
        bool suspend;
        bool kept;
    };
    for (const Case c : {Case{kTika, "tika", false, false}, Case{kTika, "tika", true, true},
                         Case{"poi/document/simple.doc", "", false, true}}) {
        SCOPED_TRACE(std::string(c.file) + (c.suspend ? " suspended" : ""));
        const std::string folder = (dir / "root" / fs::path(c.file).stem()).string();
        const std::string copy = dir / fs::path(c.file).filename();
        fs::copy_file(testsupport::CorpusPath(c.file), copy, fs::copy_options::overwrite_existing);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::u16string f(folder.begin(), folder.end());
            const std::u16string p(copy.begin(), copy.end());
            const std::string pwNarrow = c.password;
            const std::u16string pw(pwNarrow.begin(), pwNarrow.end());
            pgw_file* file = nullptr;
            ResultCode rc =
                pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(f.c_str()), &file);
            if (rc == kResultOk)
                rc = pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(p.c_str()),
                                        reinterpret_cast<const uint16_t*>(pw.c_str()), nullptr,
                                        nullptr);
            if (rc == kResultOk && c.suspend)
                rc = pgw_file_suspend_file(file);
            const char answer = rc == kResultOk ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(answer, 'y');
        EXPECT_EQ(testsupport::ModeOf(folder), 0700u);
        EXPECT_TRUE(
            std::any_of(fs::directory_iterator(folder), fs::directory_iterator(),
                        [](const auto& e) { return e.path().string().ends_with("WdDoc.zuv"); }));
        EXPECT_EQ(ScratchIsKept(folder.c_str()), c.kept);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(ScratchRemoveAbandonedFolders(), kResultOk);
        EXPECT_EQ(fs::exists(folder), c.kept);
        if (c.kept) {
            EXPECT_EQ(ScratchRemoveFolder(folder.c_str()), kResultOk);
        }
    }
    ScratchSetRoot(nullptr);
}

namespace {

uint16_t SavedStateOf(const std::string& path) {
    const auto data = testsupport::ReadAll(path);
    return data.size() >= 6 ? uint16_t(data[4] | data[5] << 8) : 0xFFFF;
}

/// A document opened (with its password, if any), edited and suspended in its own folder.
struct SuspendedDoc : Editor {
    SuspendedDoc(const char* file, const char* pw) : Editor(file) {
        if (pw) {
            password = Password(pw);
            doc.password = &password;
        }
        EXPECT_EQ(Open(), kResultOk);
        EXPECT_EQ(Insert(kDomainMain, 0, u"Edited "), kResultOk);
        EXPECT_EQ(model->GetFileSignature(&signature), kResultOk);
        EXPECT_EQ(model->SuspendFile(nullptr), kResultOk);
    }
    std::string Path(const char* base) {
        return doc.ext.GetFolder() + "/" + std::to_string(signature.uniqueID) + base;
    }
    ResultCode Resume(DWordModel* into, pgw_data_recovery_preference preference, const char* pw) {
        VString given = Password(pw ? pw : "");
        bool missing = false, replayed = false;
        return into->UnsuspendFile(&doc.file, &doc.ext, &signature, nullptr, preference,
                                   pw ? &given : nullptr, &missing, &replayed);
    }
    VString password;
    pgw_file_signature signature{};
};

} // namespace

// The suspended state of an encrypted document stays in its private folder and comes back only
// with the password; a refused resume leaves it suspended for another try.
TEST(WordModelProtectionCorpus, SuspendedEncryptedDocumentResumesOnlyWithItsPassword) {
    SuspendedDoc s(kTika, "tika");
    for (const char* base : {"WdDoc.zuv", "Table.zuv", "SavedState.zuv", "GChange.zuv"})
        EXPECT_EQ(testsupport::ModeOf(s.Path(base)), 0600u) << base;
    for (const char* wrong : {static_cast<const char*>(nullptr), "wrong"}) {
        SCOPED_TRACE(wrong ? wrong : "(none)");
        DWordModel refused;
        EXPECT_EQ(s.Resume(&refused, kPgwRecoveryResume, wrong), kErrModelPasswordNeeded);
        EXPECT_EQ(SavedStateOf(s.Path("SavedState.zuv")), DWordState::kStateSuspended);
    }
    DWordModel resumed;
    ASSERT_EQ(s.Resume(&resumed, kPgwRecoveryResume, "tika"), kResultOk);
    VString text;
    ASSERT_EQ(resumed.GetText(kDomainMain, 0, 18, &text), kResultOk);
    std::u16string got;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        got += char16_t(text.GetUCharAt(i));
    EXPECT_TRUE(got == u"Edited This is an ") << std::string(got.begin(), got.end());
    EXPECT_EQ(resumed.CloseFile(), kResultOk);
    EXPECT_EQ(testsupport::ListFolder(s.doc.ext.GetFolder()), std::vector<std::string>{});
}

// Edits discarded with the keep-data flag go into a leak file, except an encrypted document's:
// neither when a resume abandons them nor when the suspended document is discarded unopened.
TEST(WordModelProtectionCorpus, DecryptedContentNeverGoesIntoALeakFile) {
    struct Case {
        const char* file;
        const char* password;
        bool viaResume; // else discarded without opening
    };
    for (const Case c : {Case{kTika, "tika", true}, Case{kTika, "tika", false},
                         Case{"poi/document/simple.doc", nullptr, true},
                         Case{"poi/document/simple.doc", nullptr, false}}) {
        SCOPED_TRACE(std::string(c.file) + (c.viaResume ? " abandoned" : " discarded"));
        SuspendedDoc s(c.file, c.password);
        if (c.viaResume) {
            // As a run that ended with unsaved edits being recovered.
            auto state = testsupport::ReadAll(s.Path("SavedState.zuv"));
            ASSERT_GE(state.size(), 14u);
            state[4] = uint8_t(DWordState::kStateRecovering);
            state[5] = 0;
            for (const unsigned at : {6u, 10u})
                state[at] = 2, state[at + 1] = state[at + 2] = state[at + 3] = 0;
            testsupport::WriteAll(s.Path("SavedState.zuv"), state);
            DWordModel resumed;
            ASSERT_EQ(s.Resume(&resumed, kPgwRecoveryAbandon, c.password), kResultOk);
            EXPECT_EQ(resumed.CloseFile(), kResultOk);
        } else {
            DWordModel closer;
            ASSERT_EQ(closer.CloseSuspendedFile(&s.doc.ext, &s.signature, true), kResultOk);
        }
        const bool leaked = fs::exists(s.doc.ext.GetFolder() + "/RecoveredData_1.zuv");
        EXPECT_EQ(leaked, c.password == nullptr);
        EXPECT_FALSE(fs::exists(s.Path("WdDoc.zuv")));
    }
}

// An open of an encrypted document that fails at any I/O call (after the decryption began, say)
// leaves no working file behind: decrypted content goes with the failed open.
TEST(WordModelProtectionCorpus, FailedOpenLeavesNoDecryptedFile) {
    std::unique_ptr<OpenDoc> doc;
    VString pw = Password("tika");
    int failed = 0;
    const int tried = testsupport::FailEachCall(
        [&] {
            doc = std::make_unique<OpenDoc>(testsupport::CorpusPath(kTika));
            doc->password = &pw;
        },
        [&] { return doc->Open(); },
        [&](int call, ResultCode rc) {
            SCOPED_TRACE("call " + std::to_string(call));
            if (rc == kResultOk) {
                EXPECT_EQ(doc->model.CloseFile(), kResultOk);
            } else {
                ++failed;
            }
            EXPECT_EQ(testsupport::ListFolder(doc->ext.GetFolder()), std::vector<std::string>{});
        });
    EXPECT_GT(tried, 20);
    EXPECT_GT(failed, 0);
}

} // namespace test_word_model_protection
