// Suspend and resume of a binary document by the model: the working files outlive the model and
// a new model resumes from them, or restores, or starts afresh, by the document's checksum, the
// saved state and the caller's preference; abandoned files go into numbered leak files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/resume-codes.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/word-state.h"

namespace test_suspend {

namespace fs = std::filesystem;

namespace {

constexpr ResultCode kUnsavedEdits = kErrUnsavedEditsFound;
constexpr ResultCode kUnsavedEditsFileChanged = kErrUnsavedEditsFileChanged;

std::string WorkingPath(OpenDoc& doc, uint32_t id, const char* base) {
    return doc.ext.GetFolder() + "/" + std::to_string(id) + base;
}

/// Overwrites bytes of a file in place.
void Patch(const std::string& path, unsigned offset, const std::vector<uint8_t>& bytes) {
    auto data = testsupport::ReadAll(path);
    ASSERT_LE(offset + bytes.size(), data.size()) << path;
    std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
    testsupport::WriteAll(path, data);
}
std::vector<uint8_t> U16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
std::vector<uint8_t> U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
uint16_t SavedState(OpenDoc& doc, uint32_t id) {
    const auto data = testsupport::ReadAll(WorkingPath(doc, id, "SavedState.zuv"));
    return data.size() >= 6 ? get_ule16(data.data() + 4) : 0xFFFF;
}

/// A document opened and suspended in its own folder; `resumed` is the model that comes back.
struct Suspended {
    explicit Suspended(const char* corpus = "poi/document/simple.doc")
        : doc(testsupport::CorpusPath(corpus)) {
        EXPECT_EQ(doc.Open(), kResultOk);
        EXPECT_EQ(doc.model.GetFileSignature(&signature), kResultOk);
        EXPECT_EQ(doc.model.SuspendFile(nullptr), kResultOk);
    }
    ResultCode Resume(pgw_data_recovery_preference preference) {
        return resumed.UnsuspendFile(&doc.file, &doc.ext, &signature, nullptr, preference, nullptr,
                                     &missing, &replayed);
    }
    std::string Path(const char* base) { return WorkingPath(doc, signature.uniqueID, base); }
    /// As a run that ended with unsaved edits: the state and the change counters.
    void AsCrashed(uint16_t state, uint32_t current) {
        Patch(Path("SavedState.zuv"), 4, U16(state));
        Patch(Path("SavedState.zuv"), 6, U32(current));
        Patch(Path("SavedState.zuv"), 10, U32(current));
    }

    OpenDoc doc;
    pgw_file_signature signature{};
    DWordModel resumed;
    bool missing = true, replayed = true;
};

} // namespace

// A suspend keeps every file and records state 7; the resume reuses the files as they are
// (nothing is copied out of the document again) and says so.
TEST(SuspendCorpus, ResumeReusesTheWorkingFiles) {
    Suspended s;
    ASSERT_NE(s.signature.uniqueID, 0u);
    EXPECT_EQ(s.doc.model.GetUniqueId(), 0u);
    EXPECT_EQ(SavedState(s.doc, s.signature.uniqueID), DWordState::kStateSuspended);
    for (const char* base : {"WdDoc.zuv", "Table.zuv", "GChange.zuv", "PTChange.zuv"})
        EXPECT_TRUE(fs::exists(s.Path(base))) << base;
    // A byte after the WordDocument stream's end: a fresh copy would not have it.
    const auto wdDoc = testsupport::ReadAll(s.Path("WdDoc.zuv"));
    auto marked = wdDoc;
    marked.push_back(0x5A);
    testsupport::WriteAll(s.Path("WdDoc.zuv"), marked);

    ASSERT_EQ(s.Resume(kPgwRecoveryResume), kResultOk);
    EXPECT_FALSE(s.missing);
    EXPECT_FALSE(s.replayed);
    pgw_file_signature now{};
    ASSERT_EQ(s.resumed.GetFileSignature(&now), kResultOk);
    EXPECT_EQ(now.uniqueID, s.signature.uniqueID);
    EXPECT_EQ(now.checksum, s.signature.checksum);
    EXPECT_EQ(SavedState(s.doc, s.signature.uniqueID), DWordState::kStateResuming);
    VString text;
    ASSERT_EQ(s.resumed.GetText(kDomainMain, 0, 20, &text), kResultOk);
    EXPECT_GT(text.GetNumChars(), 0u);
    EXPECT_EQ(testsupport::ReadAll(s.Path("WdDoc.zuv")), marked);
    EXPECT_EQ(s.resumed.CloseFile(), kResultOk);
    EXPECT_FALSE(fs::exists(s.Path("WdDoc.zuv")));
}

// The decision table of a resume: what each combination of the file's checksum, the saved state,
// the change count and the preference does, and what the saved state holds afterwards.
TEST(SuspendCorpus, ResumeDecidesByChecksumStateAndPreference) {
    const struct {
        const char* what;
        uint16_t state;   // written over the suspended state (0: left at 7)
        uint32_t changes; // unsaved changes recorded
        bool fileChanged; // one byte of the document changed (same length)
        pgw_data_recovery_preference preference;
        ResultCode rc;
        bool reused;    // the same identifier comes back
        uint16_t after; // the saved state after the resume (of the old identifier)
    } cases[] = {
        {"suspended, unchanged", 0, 0, false, kPgwRecoveryResume, kResultOk, true,
         DWordState::kStateResuming},
        {"crashed with edits, no choice", 1, 3, false, kPgwRecoveryResume, kUnsavedEdits, false, 1},
        {"crashed while saving, no choice", 3, 3, false, kPgwRecoveryResume, kUnsavedEdits, false,
         3},
        {"crashed with edits, abandoned", 1, 3, false, kPgwRecoveryAbandon, kResultOk, false,
         0xFFFF},
        {"crashed without edits", 1, 0, false, kPgwRecoveryResume, kResultOk, false, 0xFFFF},
        {"suspended, file changed, no choice", 0, 3, true, kPgwRecoveryResume,
         kUnsavedEditsFileChanged, false, DWordState::kStateSuspended},
        {"suspended, file changed, abandoned", 0, 3, true, kPgwRecoveryAbandon, kResultOk, false,
         0xFFFF},
        {"suspended without edits, file changed", 0, 0, true, kPgwRecoveryResume, kResultOk, false,
         0xFFFF},
        {"crashed with edits, file changed", 1, 3, true, kPgwRecoveryResume, kResultOk, false,
         0xFFFF},
        {"a resume that never finished", DWordState::kStateResuming, 3, false, kPgwRecoveryResume,
         kUnsavedEdits, false, DWordState::kStateResuming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suspended s;
        if (c.state != 0 || c.changes != 0)
            s.AsCrashed(c.state != 0 ? c.state : uint16_t(DWordState::kStateSuspended), c.changes);
        if (c.fileChanged) {
            auto bytes = testsupport::ReadAll(s.doc.copy);
            bytes[0x22] ^= 0x01; // a reserved byte of the compound file's header: same text
            testsupport::WriteAll(s.doc.copy, bytes);
        }
        EXPECT_EQ(s.Resume(c.preference), c.rc);
        EXPECT_FALSE(s.missing);
        EXPECT_FALSE(s.replayed);
        pgw_file_signature now{};
        ASSERT_EQ(s.resumed.GetFileSignature(&now), kResultOk);
        EXPECT_EQ(SavedState(s.doc, s.signature.uniqueID), c.after);
        if (c.rc == kResultOk) {
            EXPECT_EQ(now.uniqueID == s.signature.uniqueID, c.reused);
            EXPECT_EQ(s.resumed.CloseFile(), kResultOk);
        }
    }
}

// After 0x0737032E the saved state is as it was, so the same resume can be asked again with a
// preference; abandoning then opens the document as saved.
TEST(SuspendCorpus, UnsavedEditsLeaveTheStateForARepeatedResume) {
    Suspended s;
    s.AsCrashed(DWordState::kStateOpen, 2);
    const auto before = testsupport::ReadAll(s.Path("SavedState.zuv"));
    ASSERT_EQ(s.Resume(kPgwRecoveryResume), kUnsavedEdits);
    EXPECT_EQ(testsupport::ReadAll(s.Path("SavedState.zuv")), before);
    DWordModel again;
    bool missing = true, replayed = true;
    ASSERT_EQ(again.UnsuspendFile(&s.doc.file, &s.doc.ext, &s.signature, nullptr,
                                  kPgwRecoveryAbandon, nullptr, &missing, &replayed),
              kResultOk);
    EXPECT_FALSE(fs::exists(s.Path("SavedState.zuv"))); // the old files went
    EXPECT_EQ(again.CloseFile(), kResultOk);
}

// Working files that a resume needs and does not find: reported, and the document opens afresh
// from its file.
TEST(SuspendCorpus, MissingWorkingFilesOpenAfresh) {
    const struct {
        const char* what;
        const char* file;
        bool empty; // emptied rather than removed
    } cases[] = {{"no change log of the pieces", "PTChange.zuv", false},
                 {"empty saved state", "SavedState.zuv", true},
                 {"no WordDocument copy", "WdDoc.zuv", false},
                 {"no change log", "GChange.zuv", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suspended s;
        if (c.empty)
            testsupport::WriteAll(s.Path(c.file), std::string());
        else
            fs::remove(s.Path(c.file));
        ASSERT_EQ(s.Resume(kPgwRecoveryResume), kResultOk);
        EXPECT_TRUE(s.missing);
        pgw_file_signature now{};
        ASSERT_EQ(s.resumed.GetFileSignature(&now), kResultOk);
        EXPECT_NE(now.uniqueID, 0u);
        EXPECT_NE(now.uniqueID, s.signature.uniqueID);
        EXPECT_EQ(s.resumed.CloseFile(), kResultOk);
    }
}

// A saved state of a later layout is refused, and left alone.
TEST(SuspendCorpus, LaterSavedStateVersionIsRefused) {
    Suspended s;
    Patch(s.Path("SavedState.zuv"), 0, U32(2));
    EXPECT_EQ(s.Resume(kPgwRecoveryResume), kErrSavedStateVersion);
    EXPECT_EQ(SavedState(s.doc, s.signature.uniqueID), DWordState::kStateSuspended);
}

// The tracked-change plexes' places come back from the saved state. Two laid over each other
// at the table's start, the second reaching past where the first's shrink leaves the table's
// end, are refused with a code: the table is never set to a wrapped, multi-gigabyte size.
TEST(SuspendCorpus, OverlappingPlexesInTheSavedStateAreRefused) {
    Suspended s;
    const uint64_t table = fs::file_size(s.Path("Table.zuv"));
    ASSERT_GT(table, 64u);
    auto state = testsupport::ReadAll(s.Path("SavedState.zuv"));
    ASSERT_GE(state.size(), 6u);
    state.resize(6); // the version and the save state stay
    const uint32_t half = uint32_t(table / 2), whole = uint32_t(table);
    // Changes current and last, no selections; insertions at 0 and deletions at 0.
    for (uint32_t v : {0u, 0u, 0u, 0u, half, 0u, whole})
        for (uint8_t b : U32(v))
            state.push_back(b);
    testsupport::WriteAll(s.Path("SavedState.zuv"), state);
    EXPECT_EQ(s.Resume(kPgwRecoveryResume), kErrWordStoreOutOfStream);
    std::error_code ec; // a refused resume may have discarded the working files
    const uint64_t after = fs::file_size(s.Path("Table.zuv"), ec);
    EXPECT_LE(ec ? 0 : after, table);
}

// Abandoned files of a crashed restore are kept in leak files numbered from 1, one per
// document; files discarded with the keep-data flag too. Each record: the name in 32 bytes, the
// length, the bytes.
TEST(SuspendCorpus, AbandonedFilesGoIntoNumberedLeakFiles) {
    Suspended first;
    first.AsCrashed(DWordState::kStateRecovering, 2);
    const auto wdDoc = testsupport::ReadAll(first.Path("WdDoc.zuv"));
    ASSERT_EQ(first.Resume(kPgwRecoveryAbandon), kResultOk);
    EXPECT_EQ(first.resumed.CloseFile(), kResultOk);
    const std::string leak1 = first.doc.ext.GetFolder() + "/RecoveredData_1.zuv";
    ASSERT_TRUE(fs::exists(leak1));
    // The records hold the WdDoc copy among them, whole.
    const auto leak = testsupport::ReadAll(leak1);
    bool foundWdDoc = false;
    for (size_t at = 0; at + 36 <= leak.size();) {
        const std::string name(reinterpret_cast<const char*>(leak.data() + at));
        const uint32_t length = get_ule32(leak.data() + at + 32);
        ASSERT_LE(at + 36 + length, leak.size());
        EXPECT_GT(length, 0u) << name;
        if (name == std::to_string(first.signature.uniqueID) + "WdDoc.zuv") {
            foundWdDoc = true;
            EXPECT_TRUE(std::equal(wdDoc.begin(), wdDoc.end(), leak.begin() + at + 36));
        }
        at += 36 + length;
    }
    EXPECT_TRUE(foundWdDoc);

    // A second document of the same folder, discarded without opening it.
    OpenDoc& doc = first.doc;
    DWordModel other;
    ASSERT_EQ(other.OpenFile(&doc.file, &doc.ext, nullptr, nullptr, nullptr, nullptr), kResultOk);
    pgw_file_signature signature{};
    ASSERT_EQ(other.GetFileSignature(&signature), kResultOk);
    ASSERT_EQ(other.SuspendFile(nullptr), kResultOk);
    DWordModel closer;
    ASSERT_EQ(closer.CloseSuspendedFile(&doc.ext, &signature, true), kResultOk);
    EXPECT_TRUE(fs::exists(doc.ext.GetFolder() + "/RecoveredData_2.zuv"));
    EXPECT_FALSE(fs::exists(WorkingPath(doc, signature.uniqueID, "WdDoc.zuv")));
}

// Each I/O call of a suspend failing in turn: a suspend that reports success has recorded the
// suspended state; a recorded suspended state can always be resumed (a failure before it, such
// as a working file that did not close, records none). Only the state's own write may fail
// after reaching the disk: then the files are whole, and the resume works.
TEST(SuspendCorpus, FailingCallsOfASuspendLeaveNoUnusableSuspendedState) {
    std::unique_ptr<OpenDoc> doc;
    pgw_file_signature signature{};
    const int tried = testsupport::FailEachCall(
        [&] {
            doc.reset(); // the last run's model goes first, outside the faulty layer
            doc = std::make_unique<OpenDoc>(testsupport::CorpusPath("poi/document/simple.doc"));
            ASSERT_EQ(doc->Open(), kResultOk);
            ASSERT_EQ(doc->model.GetFileSignature(&signature), kResultOk);
        },
        [&] { return doc->model.SuspendFile(nullptr); },
        [&](int call, ResultCode rc) {
            const uint16_t state = SavedState(*doc, signature.uniqueID);
            if (rc == kResultOk) {
                EXPECT_EQ(state, DWordState::kStateSuspended) << "call " << call;
            }
            if (state != DWordState::kStateSuspended)
                return;
            DWordModel resumed;
            bool missing = true, replayed = true;
            EXPECT_EQ(resumed.UnsuspendFile(&doc->file, &doc->ext, &signature, nullptr,
                                            kPgwRecoveryResume, nullptr, &missing, &replayed),
                      kResultOk)
                << "call " << call;
            EXPECT_FALSE(missing);
            EXPECT_EQ(resumed.CloseFile(), kResultOk);
        });
    EXPECT_GT(tried, 3);
    doc.reset();
}

} // namespace test_suspend
