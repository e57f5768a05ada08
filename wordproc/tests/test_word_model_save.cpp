// Saving a document: in place, as another file (moving or not) and as a copy. Each save writes
// a new file beside its target and renames it over it, so every failure (each I/O call failing
// in turn, a full disk) leaves the target byte for byte as it was, no stray file, the document
// open with its edits, and a later save succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/scoped-dir.h"
#include "text-editor.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/store/bookmarks.h"

namespace test_word_model_save {

namespace {

using texteditor::Editor;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The main text of the document at `path`, opened by a fresh model.
std::u16string ReopenedText(const std::string& path) {
    OpenDoc doc(path);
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

/// An open copy of simple.doc with one word typed at its start.
struct Edited : Editor {
    Edited() : Editor("poi/document/simple.doc") {
        EXPECT_EQ(Open(), kResultOk);
        EXPECT_EQ(Insert(kDomainMain, 0, u"Saved "), kResultOk);
    }
    bool IsEdited() {
        bool edited = false;
        EXPECT_EQ(model->GetFileEdited(&edited), kResultOk);
        return edited;
    }
    pgw_file_signature Signature() {
        pgw_file_signature s{};
        EXPECT_EQ(model->GetFileSignature(&s), kResultOk);
        return s;
    }
};

} // namespace

TEST(WordModelSaveCorpus, UneditedSaveWritesNothingAndSaveAsStillCopies) {
    Editor ed("poi/document/simple.doc");
    ASSERT_EQ(ed.Open(), kResultOk);
    const std::string before = Bytes(ed.doc.copy);
    struct stat was {};
    ASSERT_EQ(stat(ed.doc.copy.c_str(), &was), 0);
    ASSERT_EQ(ed.model->SaveFile(), kResultOk);
    struct stat now {};
    ASSERT_EQ(stat(ed.doc.copy.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "an unedited save must not replace the file";
    EXPECT_EQ(Bytes(ed.doc.copy), before);

    const std::string target = ed.doc.dir / "as.doc";
    VFile as;
    ASSERT_EQ(as.Init(target.c_str()), kResultOk);
    ASSERT_EQ(ed.model->SaveFileAs(&as, false), kResultOk);
    EXPECT_EQ(Bytes(target), before);
    EXPECT_STREQ(ed.model->GetFile()->GetPath(), target.c_str());
    EXPECT_EQ(Bytes(ed.doc.copy), before) << "the source stays without the move flag";
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
}

TEST(WordModelSaveCorpus, SaveInPlaceWritesTheEditAndStartsTheChangesAgain) {
    Edited ed;
    ASSERT_TRUE(ed.IsEdited());
    const uint32_t oldChecksum = ed.Signature().checksum;
    ASSERT_EQ(ed.model->SaveFile(), kResultOk);
    EXPECT_FALSE(ed.IsEdited());
    EXPECT_EQ(ed.model->GetWordStatePointer()->GetLastChangeNumber(), 0u) << "no redo past a save";
    EXPECT_EQ(ed.model->GetWordStatePointer()->GetState(), DWordState::kStateOpen);
    uint32_t onDisk = 0;
    ASSERT_EQ(DWordModel::GenerateChecksum(ed.model->GetFile(), &onDisk), kResultOk);
    EXPECT_EQ(ed.Signature().checksum, onDisk);
    EXPECT_NE(onDisk, oldChecksum);
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
    EXPECT_TRUE(ReopenedText(ed.doc.copy) == ed.expected);
    EXPECT_EQ(ReopenedText(ed.doc.copy).substr(0, 6), u"Saved ");
}

TEST(WordModelSaveCorpus, SaveAsAndCopyAs) {
    struct Case {
        const char* what;
        int kind; // 0 save as, 1 save as moving the file, 2 save a copy
    };
    for (const Case c : {Case{"save as", 0}, Case{"save as with move", 1}, Case{"copy", 2}}) {
        SCOPED_TRACE(c.what);
        Edited ed;
        const std::string original = Bytes(ed.doc.copy);
        const uint32_t oldChecksum = ed.Signature().checksum;
        const std::string target = ed.doc.dir / "target.doc";
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        ASSERT_EQ(c.kind == 2 ? ed.model->CopyFileAs(&file) : ed.model->SaveFileAs(&file, c.kind == 1),
                  kResultOk);
        if (c.kind == 2) {
            // The document keeps its file, its edits and the checksum of that file.
            EXPECT_TRUE(ed.IsEdited());
            EXPECT_EQ(ed.Signature().checksum, oldChecksum);
            EXPECT_STREQ(ed.model->GetFile()->GetPath(), ed.doc.copy.c_str());
        } else {
            EXPECT_FALSE(ed.IsEdited());
            EXPECT_STREQ(ed.model->GetFile()->GetPath(), target.c_str());
            uint32_t onDisk = 0;
            ASSERT_EQ(DWordModel::GenerateChecksum(&file, &onDisk), kResultOk);
            EXPECT_EQ(ed.Signature().checksum, onDisk);
        }
        EXPECT_EQ(std::filesystem::exists(ed.doc.copy), c.kind != 1);
        if (c.kind != 1) {
            EXPECT_EQ(Bytes(ed.doc.copy), original) << "the source is never written";
        }
        EXPECT_EQ(ed.model->CloseFile(), kResultOk);
        EXPECT_TRUE(ReopenedText(target) == ed.expected);
    }
}

TEST(WordModelSaveCorpus, RefusedSaves) {
    // A write reservation refuses a save in place (a save as is still allowed).
    {
        Editor ed("poi/document/simple.doc");
        uint16_t flags = 0;
        {
            OpenDoc probe(testsupport::CorpusPath("poi/document/simple.doc"));
            ASSERT_EQ(probe.Open(), kResultOk);
            flags = probe.model.GetFib()->GetFib()->flags;
            ASSERT_EQ(probe.model.CloseFile(), kResultOk);
        }
        // fWriteReservation (0x0800) of the FIB's flags, at byte 10 of WordDocument.
        flags |= 0x0800;
        ASSERT_EQ(PatchWordDocument(ed.doc.copy, 10, {uint8_t(flags), uint8_t(flags >> 8)}),
                  kResultOk);
        ASSERT_EQ(ed.Open(), kResultOk);
        ASSERT_EQ(ed.Insert(kDomainMain, 0, u"x"), kResultOk);
        const std::string before = Bytes(ed.doc.copy);
        EXPECT_EQ(ed.model->SaveFile(), kErrModelReadOnly);
        EXPECT_EQ(Bytes(ed.doc.copy), before);
        EXPECT_EQ(ed.model->CloseFile(), kResultOk);
    }
    // A target its owner may not write is refused and stays as it was.
    if (geteuid() != 0) {
        Edited ed;
        const std::string target = ed.doc.dir / "locked.doc";
        std::ofstream(target) << "keep";
        std::filesystem::permissions(target, std::filesystem::perms::owner_read);
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        EXPECT_EQ(ed.model->SaveFileAs(&file, false), kErrFileBadMode);
        EXPECT_EQ(Bytes(target), "keep");
        EXPECT_STREQ(ed.model->GetFile()->GetPath(), ed.doc.copy.c_str());
        EXPECT_TRUE(ed.IsEdited());
        EXPECT_EQ(ed.model->CloseFile(), kResultOk);
    }
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each save path with each native I/O call failing in turn: the failure reaches the caller, no
// stray file is left, the document keeps its file and its edits, and the run that meets no
// failure saves. The target holds either its old bytes or, when only the bookkeeping after
// the rename failed (the change files' reset, the save state), the whole new document.
TEST(WordModelSaveCorpus, EveryFailureLeavesTheTargetWhole) {
    struct Case {
        const char* what;
        int kind; // 0 save, 1 save as, 2 save a copy
    };
    for (const Case c : {Case{"save", 0}, Case{"save as", 1}, Case{"copy", 2}}) {
        SCOPED_TRACE(c.what);
        Edited ed;
        const std::string target = c.kind == 0 ? ed.doc.copy : std::string(ed.doc.dir / "t.doc");
        if (c.kind != 0)
            std::ofstream(target) << "the old target";
        const std::string source = Bytes(ed.doc.copy);
        const std::string old = Bytes(target);
        const auto before = Listing(ed.doc.dir.str());
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        int whole = 0;
        const int tried = testsupport::FailEachCall(
            [&] {
                // Each run starts from the old target and an edited document on its own file
                // (a run may have saved although a call failed: one a fallback covers).
                if (Bytes(target) != old) {
                    std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
                }
                VFile own;
                ASSERT_EQ(own.Init(ed.doc.copy.c_str()), kResultOk);
                ASSERT_EQ(ed.model->Repoint(&own), kResultOk);
                if (!ed.IsEdited()) {
                    ASSERT_EQ(ed.Insert(kDomainMain, 0, u"a"), kResultOk);
                }
            },
            [&]() -> ResultCode {
                return c.kind == 0   ? ed.model->SaveFile()
                       : c.kind == 1 ? ed.model->SaveFileAs(&file, false)
                                     : ed.model->CopyFileAs(&file);
            },
            [&](int call, ResultCode rc) {
                SCOPED_TRACE("call " + std::to_string(call));
                EXPECT_EQ(Listing(ed.doc.dir.str()), before) << "a stray file";
                if (rc == kResultOk)
                    return;
                EXPECT_STREQ(ed.model->GetFile()->GetPath(), ed.doc.copy.c_str());
                if (c.kind != 0) {
                    EXPECT_EQ(Bytes(ed.doc.copy), source) << "the source is never written";
                }
                if (Bytes(target) != old) {
                    ++whole;
                    EXPECT_TRUE(ReopenedText(target) == ed.expected);
                } else {
                    EXPECT_TRUE(ed.IsEdited());
                }
            });
        EXPECT_GT(tried, 10);
        // After the rename come the file's permission bits and the folder's sync.
        EXPECT_LT(whole, 13) << "only the few calls after the rename";
        EXPECT_EQ(ed.model->CloseFile(), kResultOk);
        EXPECT_TRUE(ReopenedText(target) == ed.expected);
    }
}

TEST(WordModelSaveCorpus, SaveInPlaceWithoutReflink) {
    Edited ed;
    {
        testsupport::FaultyIo io;
        io.failClone = true;
        testsupport::IoScope scope(&io);
        ASSERT_EQ(ed.model->SaveFile(), kResultOk);
    }
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
    EXPECT_TRUE(ReopenedText(ed.doc.copy) == ed.expected);
}

TEST(WordModelSaveCorpus, FullDiskIsReportedAndALaterSaveSucceeds) {
    Edited ed;
    const std::string before = Bytes(ed.doc.copy);
    {
        testsupport::FaultyIo io;
        io.failWritesAfter = 0; // every write: ENOSPC
        testsupport::IoScope scope(&io);
        const ResultCode rc = ed.model->SaveFile();
        EXPECT_NE(rc, kResultOk);
    }
    EXPECT_EQ(Bytes(ed.doc.copy), before);
    EXPECT_TRUE(ed.IsEdited());
    ASSERT_EQ(ed.model->SaveFile(), kResultOk);
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
    EXPECT_TRUE(ReopenedText(ed.doc.copy) == ed.expected);
}

// Closing with each I/O call failing in turn: a working file left in the scratch folder is
// never a silent success.
TEST(WordModelSaveCorpus, CloseReportsAWorkingFileItCouldNotRemove) {
    std::unique_ptr<Edited> ed;
    int reported = 0;
    const int tried = testsupport::FailEachCall(
        [&] { ed = std::make_unique<Edited>(); },
        [&] { return ed->model->CloseFile(); },
        [&](int call, ResultCode rc) {
            const auto left = Listing(ed->doc.ext.GetFolder());
            if (rc == kResultOk) {
                EXPECT_EQ(left, std::vector<std::string>{}) << "call " << call;
            } else {
                ++reported;
            }
        });
    EXPECT_GT(tried, 3);
    EXPECT_GT(reported, 0);
}

// A string table and its plexes emptied by an edit (the document's only bookmark removed): the
// saved FIB gives each of them length 0, and the saved file opens again without the bookmark.
TEST(WordModelSaveCorpus, TablesEmptiedByAnEditSaveWithLengthZero) {
    Editor ed("poi/document/Bug52583.doc");
    ASSERT_EQ(ed.Open(), kResultOk);
    DBkmkMgr* marks = ed.model->GetBookmarkManagerPointer();
    ASSERT_NE(marks, nullptr);
    ASSERT_EQ(marks->GetCount(), 1u);
    ASSERT_GT(ed.fib->GetDataLength(IFib::kSttbfBkmk), 0u);
    ASSERT_EQ(ed.driver->Start(2), kResultOk);
    ASSERT_EQ(marks->RemoveBookmark(0), kResultOk);
    ASSERT_EQ(ed.End(), kResultOk);
    ASSERT_EQ(marks->GetCount(), 0u);
    const std::string target = ed.doc.dir / "saved.doc";
    VFile as;
    ASSERT_EQ(as.Init(target.c_str()), kResultOk);
    ASSERT_EQ(ed.model->SaveFileAs(&as, false), kResultOk);
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);

    OpenDoc saved(target);
    ASSERT_EQ(saved.Open(), kResultOk);
    for (auto id : {IFib::kSttbfBkmk, IFib::kPlcfBkf, IFib::kPlcfBkl})
        EXPECT_EQ(saved.model.GetFib()->GetDataLength(id), 0u) << "pair " << id;
    ASSERT_NE(saved.model.GetBookmarkManagerPointer(), nullptr);
    EXPECT_EQ(saved.model.GetBookmarkManagerPointer()->GetCount(), 0u);
    EXPECT_EQ(saved.model.CloseFile(), kResultOk);
}

} // namespace test_word_model_save
