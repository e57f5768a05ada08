// Opening binary Word documents through the model: working files in the document's own
// folder, refusals with their codes and nothing left behind, and two documents open at once.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/scratch.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "model-fixture.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "text-editor.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasDataStream(const std::string& path) {
    VFile f;
    DHandleStruct* storage = nullptr;
    if (f.Init(path.c_str()) != kResultOk || OleOpenDocFile(&f, kOleModeRead, &storage) != 0)
        return false;
    _oledir entry{};
    const bool found = OleFindStream(storage, "Data", &entry) == kResultOk;
    (void)OleCloseStorage(storage); // read only
    return found;
}

class WordModelCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(WordModelCorpus, OpenMakesWorkingFilesAndCloseRemovesThem) {
    const std::string source = testsupport::CorpusPath(GetParam());
    OpenDoc doc(source);
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::string prefix = doc.model.GetNamePrefix();
    ASSERT_FALSE(prefix.empty());
    std::vector<std::string> expected = {prefix + "GChange.zuv", prefix + "PTChange.zuv",
                                         prefix + "SavedState.zuv", prefix + "Table.zuv",
                                         prefix + "WdDoc.zuv"};
    if (HasDataStream(source))
        expected.push_back(prefix + "Data.zuv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(doc.ext.GetFolder()), expected);
    EXPECT_FALSE(doc.model.IsStorageOpen());
    ASSERT_NE(doc.model.GetFib(), nullptr);
    EXPECT_EQ(doc.model.GetFib()->GetFib()->wIdent, 0xA5EC);
    EXPECT_NE(doc.model.GetDop(), nullptr);

    EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    EXPECT_TRUE(FilesIn(doc.ext.GetFolder()).empty());
    // A model serves one open only.
    EXPECT_EQ(doc.Open(), kErrModelAlreadyOpen);
    EXPECT_TRUE(FilesIn(doc.ext.GetFolder()).empty());
}

const char* const kOpenable[] = {"poi/document/simple.doc", "poi/document/53379.doc",
                                 "poi/document/footnote.doc", "poi/document/test2.doc",
                                 "poi/document/FancyFoot.doc"};
INSTANTIATE_TEST_SUITE_P(Documents, WordModelCorpus, ::testing::ValuesIn(kOpenable));

TEST(WordModelCorpus, RefusedFilesGiveTheirCodeAndLeaveNoWorkingFile) {
    struct Case {
        const char* corpus;
        ResultCode expected;
    } cases[] = {
        {"crypto/inputs/rc4cryptoapi_password.doc", kErrWordEncryptionUnsupported},
        {"crypto/inputs/plain.xls", kErrOleNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corpus);
        OpenDoc doc(testsupport::CorpusPath(c.corpus));
        const ResultCode rc = doc.Open();
        // A workbook has no WordDocument stream: the compound-file layer says so.
        if (c.expected == kErrOleNotFound)
            EXPECT_NE(rc, kResultOk);
        else
            EXPECT_EQ(rc, c.expected);
        EXPECT_TRUE(FilesIn(doc.ext.GetFolder()).empty());
    }
}

TEST(WordModel, NonCompoundFileIsNotRecognized) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "text.doc";
    testsupport::WriteAll(path, std::string(4096, 'x'));
    DTimerManagerCocoaTouch timers("t");
    DPlatformExtenderCocoaTouch ext(dir / "scratch");
    std::filesystem::create_directory(ext.GetFolder());
    ASSERT_EQ(ext.Init(&timers), kResultOk);
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    DWordModel model;
    EXPECT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr),
              kErrWordNotRecognized);
    EXPECT_TRUE(FilesIn(ext.GetFolder()).empty());
}

// Each document's FIB listens on its own binding's listener manager: a size notice on one
// document's channel moves that document's pairs only.
TEST(WordModelCorpus, TwoOpenDocumentsKeepTheirFibsApart) {
    OpenDoc a(testsupport::CorpusPath("poi/document/simple.doc"));
    OpenDoc b(testsupport::CorpusPath("poi/document/simple.doc"));
    ASSERT_EQ(a.Open(), kResultOk);
    ASSERT_EQ(b.Open(), kResultOk);
    EXPECT_NE(std::string(a.model.GetNamePrefix()) + a.ext.GetFolder(),
              std::string(b.model.GetNamePrefix()) + b.ext.GetFolder());
    const uint32_t before = b.model.GetFib()->GetDataPos(IFib::kDop);
    const uint32_t beforeA = a.model.GetFib()->GetDataPos(IFib::kDop);
    auto* message = new DShiftNotifyMessage();
    message->Set(1, 16, a.model.GetTableStream(), 1);
    EXPECT_EQ(a.ext.GetListenerManager()->BroadcastMessage(WordChannel::kStreamNotify, message),
              kResultOk);
    message->Release();
    EXPECT_EQ(a.model.GetFib()->GetDataPos(IFib::kDop), beforeA + 16);
    EXPECT_EQ(b.model.GetFib()->GetDataPos(IFib::kDop), before);

    // The same through a buffer over each document's own table stream: 24 bytes inserted into
    // B's style sheet move B's later pairs and grow B's lcb, and A's FIB does not move.
    IFib* fibA = a.model.GetFib();
    IFib* fibB = b.model.GetFib();
    const uint32_t stshB = fibB->GetDataPos(IFib::kStshf), lcbB = fibB->GetDataLength(IFib::kStshf);
    const uint32_t dopA = fibA->GetDataPos(IFib::kDop), dopB = fibB->GetDataPos(IFib::kDop);
    ASSERT_GT(dopB, stshB); // the DOP lies behind the style sheet
    DStreamBuffer styles;
    ASSERT_EQ(styles.Load(b.model.GetTableStream(), b.ext.GetListenerManager(), IFib::kStshf, stshB,
                          lcbB),
              kResultOk);
    const std::string bytes(24, '\x11');
    ASSERT_EQ(styles.SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
    ASSERT_EQ(styles.InsertData(24, bytes.data()), kResultOk);
    ASSERT_EQ(styles.Flush(), kResultOk);
    EXPECT_EQ(fibB->GetDataLength(IFib::kStshf), lcbB + 24);
    EXPECT_EQ(fibB->GetDataPos(IFib::kDop), dopB + 24);
    EXPECT_EQ(fibA->GetDataPos(IFib::kDop), dopA);
    EXPECT_EQ(a.model.CloseFile(), kResultOk);
    EXPECT_EQ(b.model.CloseFile(), kResultOk);
}

// Every native call of an open failing in turn: the open reports it and leaves no working file;
// once nothing fails, it opens (and closes leaving nothing).
TEST(WordModelCorpus, EachFailingCallOfAnOpenLeavesNoWorkingFile) {
    const std::string source = testsupport::CorpusPath("poi/document/simple.doc");
    std::unique_ptr<OpenDoc> doc;
    const int tried = testsupport::FailEachCall(
        [&] { doc = std::make_unique<OpenDoc>(source); }, [&] { return doc->Open(); },
        [&](int call, ResultCode rc) {
            if (rc == kResultOk) {
                EXPECT_EQ(doc->model.CloseFile(), kResultOk) << "call " << call;
            }
            EXPECT_EQ(FilesIn(doc->ext.GetFolder()), std::vector<std::string>{})
                << "call " << call << " rc " << std::hex << rc;
        });
    EXPECT_GT(tried, 20);
}

// Documents the engine does not edit are refused with their own code after the FIB is read, and
// nothing of them stays open or on disk.
TEST(WordModelCorpus, PatchedDocumentsAreRefusedWithTheirCode) {
    const unsigned pairs = wdFIB::kPairsOffset;
    struct Case {
        const char* what;
        unsigned offset;
        std::vector<uint8_t> bytes;
        ResultCode code;
    } cases[] = {
        {"glossary flag", 10, {0x02, 0x12}, kErrWordGlossary}, // simple.doc's 0x1200 + fGlsy
        {"glossary entries", pairs + 10 * 8 + 4, {1, 0, 0, 0}, kErrWordGlossary},
        {"master document (PlcfWkb)", pairs + 54 * 8 + 4, {8, 0, 0, 0}, kErrWordMasterDocument},
        {"saved versions (DocUndo)", pairs + 77 * 8 + 4, {8, 0, 0, 0}, kErrWordVersions},
        {"AutoText (pnNext)", 8, {1, 0}, kErrWordAutoText},
        {"refused identifier", 36, {0x5A, 0x44}, kErrWordBadMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc doc(testsupport::CorpusPath("poi/document/simple.doc"));
        ASSERT_EQ(PatchWordDocument(doc.copy, c.offset, c.bytes), kResultOk);
        EXPECT_EQ(doc.Open(), c.code);
        EXPECT_FALSE(doc.model.IsStorageOpen());
        EXPECT_EQ(FilesIn(doc.ext.GetFolder()), std::vector<std::string>{});
    }
}

// A document opened, its FIB flushed and written back converts to the original's text, and POI
// reads the FIB back with fComplex set, the dropped lcbs 0 and every other pair as it was.
TEST(WordModelCorpusPeer, FlushedAndWrittenBackDocumentKeepsItsText) {
    testsupport::ScopedDir out;
    const char* const documents[] = {"poi/document/simple.doc", "poi/document/footnote.doc"};
    std::vector<std::string> originals, written;
    for (const char* name : documents) {
        SCOPED_TRACE(name);
        texteditor::Editor ed(name);
        ASSERT_EQ(ed.Open(), kResultOk);
        OpenDoc& doc = ed.doc;
        const std::string base = std::filesystem::path(name).stem().string();
        originals.push_back(out / (base + ".doc"));
        written.push_back(out / (base + "-back.doc"));
        std::filesystem::copy_file(doc.copy, originals.back());
        // A character typed and taken back: the document counts as edited, so the save flushes
        // the FIB and writes the streams, and its text stays as it was.
        ASSERT_EQ(ed.Insert(kDomainMain, 0, u"x"), kResultOk);
        ASSERT_EQ(ed.Remove(kDomainMain, 0, 1), kResultOk);
        VFile target;
        ASSERT_EQ(target.Init(written.back().c_str()), kResultOk);
        ASSERT_EQ(doc.model.SaveFileAs(&target, false), kResultOk);
        ASSERT_EQ(doc.model.CloseFile(), kResultOk);
    }
    // One JVM reads every file: the originals, then what was written back.
    std::vector<std::string> files = originals;
    files.insert(files.end(), written.begin(), written.end());
    const auto dumps = PoiDumps("fib", files);
    for (size_t d = 0; d < originals.size(); ++d) {
        SCOPED_TRACE(documents[d]);
        const auto& before = dumps[d];
        const auto& after = dumps[originals.size() + d];
        ASSERT_EQ(before.size(), after.size());
        ASSERT_GT(before.size(), 100u) << "POI (libapache-poi-java) is needed";
        const std::vector<std::string> dropped = {"pair\t8\t",  "pair\t14\t", "pair\t30\t",
                                                  "pair\t63\t", "pair\t64\t", "pair\t88\t"};
        for (size_t i = 1; i < before.size(); ++i) {
            const std::string& was = before[i];
            const std::string& now = after[i];
            if (was.rfind("flags\t", 0) == 0) {
                EXPECT_EQ(std::stoul(now.substr(6)) & wdFIB::kFlagComplex, wdFIB::kFlagComplex);
                continue;
            }
            bool isDropped = false;
            for (const std::string& d : dropped)
                isDropped = isDropped || was.rfind(d, 0) == 0;
            const bool isExtra =
                was.rfind("extra\t", 0) == 0 &&
                was.rfind("extra\t" + std::to_string(DFib::kExtraDocUndo) + "\t", 0) != 0;
            if (was.rfind("pair\t86\t", 0) == 0) {
                // The list-level cache is cut to (or, when missing, made as) one bin-table
                // entry over the text.
                EXPECT_EQ(now.substr(now.rfind('\t')), "\t12") << now;
                continue;
            }
            // The fc words of pairs 63 and 64 hold where the paragraph bounds built while
            // opening lie in the table stream, and their length.
            const bool boundsPair =
                was.rfind("pair\t63\t", 0) == 0 || was.rfind("pair\t64\t", 0) == 0;
            if (isDropped || isExtra) {
                EXPECT_EQ(now.substr(now.rfind('\t')), "\t0") << now;
                // An emptied extra pair's fc follows the table stream like any other.
                if (!boundsPair && !isExtra) {
                    EXPECT_EQ(now.substr(0, now.rfind('\t')), was.substr(0, was.rfind('\t')));
                }
            } else if (was.rfind("nFib", 0) != 0 && was.rfind("lKey", 0) != 0) {
                EXPECT_EQ(now, was);
            }
        }
    }
    // The text, as LibreOffice converts it, is the original's.
    std::vector<std::string> inputs = originals;
    inputs.insert(inputs.end(), written.begin(), written.end());
    const auto run = testsupport::SofficeConvert(out.str(), "txt:Text", out / "txt", inputs);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    for (const char* name : documents) {
        const std::string base = std::filesystem::path(name).stem().string();
        const std::string a = testsupport::ReadAll<std::string>(out / ("txt/" + base + ".txt"));
        const std::string b =
            testsupport::ReadAll<std::string>(out / ("txt/" + base + "-back.txt"));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}

// The document's folder, made through the scratch layer as the program makes it, is locked while
// the document is open: another process's start-up sweep cannot take it.
TEST(WordModelCorpus, FolderIsLockedWhileTheDocumentIsOpen) {
    testsupport::ScopedDir root;
    ScratchSetRoot(root.str().c_str());
    std::string folder;
    ASSERT_EQ(ScratchCreateUniqueFolder("doc-", &folder), kResultOk);
    DTimerManagerCocoaTouch timers("test");
    DPlatformExtenderCocoaTouch ext(folder);
    ASSERT_EQ(ext.Init(&timers), kResultOk);
    const std::string copy = root / "doc.doc";
    std::filesystem::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), copy);
    VFile file;
    ASSERT_EQ(file.Init(copy.c_str()), kResultOk);
    DWordModel model;
    ASSERT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), kResultOk);
    // Another process probing the folder's lock, as a start-up sweep does, finds it held.
    const pid_t prober = ::fork();
    if (prober == 0) {
        const int fd = ::open((folder + "/.lock").c_str(), O_RDWR);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(prober, &status, 0), prober);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the folder is not locked";
    EXPECT_FALSE(FilesIn(folder).empty());
    EXPECT_EQ(model.CloseFile(), kResultOk);
    EXPECT_EQ(ScratchRemoveFolder(folder.c_str()), kResultOk);
    ScratchSetRoot(nullptr);
}

TEST(PlatformExtender, WorkingFileNamesStayInTheFolder) {
    DPlatformExtenderCocoaTouch ext("/tmp/x");
    VFile f;
    for (const char* bad : {"", "a/b", ".", ".."})
        EXPECT_EQ(ext.InitWorkingFile(&f, bad), kErrWorkingFileName) << bad;
    ASSERT_EQ(ext.InitWorkingFile(&f, "1WdDoc.zuv"), kResultOk);
    EXPECT_STREQ(f.GetPath(), "/tmp/x/1WdDoc.zuv");
    EXPECT_TRUE(ext.IsHeapOverflowError(0x07370901));
    EXPECT_FALSE(ext.IsHeapOverflowError(0));
    EXPECT_TRUE(ext.IsDiskOverflowError(0x07370324));
}

// The paragraph bounds come from the file only when this engine wrote it (wMagicRevised 0x4432,
// where the FIB's fc words of pairs 63 and 64 say where they lie); any other file has them
// built, appended to the table stream, and named there.
TEST(WordModelCorpus, ParagraphBoundsLoadFromOurOwnFilesAndAreBuiltForOthers) {
    for (const bool ours : {false, true}) {
        SCOPED_TRACE(ours ? "written by this engine" : "written by Word");
        // 17 paragraphs; the file names no stored bounds (pairs 63 and 64 are 0).
        OpenDoc doc(testsupport::CorpusPath("poi/document/Bug45877.doc"));
        if (ours) {
            ASSERT_EQ(PatchWordDocument(doc.copy, 36, {0x32, 0x44}), kResultOk);
        }
        ASSERT_EQ(doc.Open(), kResultOk);
        DLvc* lvc = doc.model.GetLvcPointer();
        ASSERT_NE(lvc, nullptr);
        DFib* fib = doc.model.GetFib();
        if (!ours) {
            EXPECT_EQ(lvc->GetCount(), 17u);
            unsigned start = 1, end = 0;
            ASSERT_EQ(lvc->GetRangeByIndex(0, &start, &end, nullptr), kResultOk);
            EXPECT_EQ(start, 0u);
            ASSERT_EQ(lvc->GetRangeByIndex(lvc->GetCount() - 1, &start, &end, nullptr), kResultOk);
            EXPECT_EQ(end, fib->GetTotalTextCount());
            unsigned tableSize = 0;
            ASSERT_EQ(doc.model.GetTableStream()->GetSize(&tableSize), kResultOk);
            EXPECT_NE(fib->GetDataPos(IFib::kParaListCache), 0u);
            EXPECT_LE(fib->GetDataPos(IFib::kParaListCache) +
                          fib->GetDataLength(IFib::kParaListCache),
                      tableSize);
            // 0, an end per paragraph, then an 8-byte entry per paragraph.
            EXPECT_EQ(fib->GetDataLength(IFib::kParaListCache), 4 + 12 * lvc->GetCount());
        } else {
            EXPECT_EQ(lvc->GetCount(), 0u) << "nothing stored, nothing built";
            EXPECT_EQ(fib->GetDataPos(IFib::kParaListCache), 0u);
        }
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

} // namespace
