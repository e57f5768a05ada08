// The lifecycle of a workbook file through the module handle: opening files (and refusing what
// is not a workbook or not a regular file), suspending and unsuspending (on the same and on a new
// handle, after the file changed, with a wrong password, after a failed reopen), saving in place
// and under a new path, paths of any length, and saves whose native calls fail one by one.
#include "command-session.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xls-open.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "xls-book-fixture.h"
#include "xlx-fixture.h"

#include "core/scratch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_gdw_lifecycle {

namespace {

namespace fs = std::filesystem;
using xlsbook::Bytes;

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// A small binary workbook: A1 = 1, B1 = 2, A2 = 3 on one sheet.
Bytes SmallBook() {
    xlsbook::BookLayout layout;
    layout.cells = {{xlsbook::Number(0, 0, 1), xlsbook::Number(0, 1, 2), xlsbook::Number(1, 0, 3)}};
    return xlsbook::Workbook(xlsbook::Stream(layout));
}

uint32_t FileCrc(const std::string& path) {
    const Bytes bytes = testsupport::ReadAll(path);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size()));
    return crc == 0 ? 1u : uint32_t(crc);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A handle over a private scratch folder, with the calls the tests make through it.
struct Handle {
    std::string folder;
    gdw_file* h = nullptr;

    explicit Handle(const std::string& scratch) : folder(scratch) {
        const std::u16string wide = Wide(folder);
        EXPECT_EQ(kResultOk, gdw_get_file_instance(nullptr, W(wide), &h));
    }
    ~Handle() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ResultCode Open(const std::string& path, const char16_t* password = nullptr,
                    gdw_file_signature* sig = nullptr) {
        const std::u16string wide = Wide(path);
        return gdw_open_file(h, W(wide), reinterpret_cast<const uint16_t*>(password), sig);
    }
    ResultCode Unsuspend(const std::string& path, gdw_file_signature* sig,
                         const std::u16string* password = nullptr) {
        const std::u16string wide = Wide(path);
        return gdw_file_unsuspend_file(h, W(wide), uint32_t(wide.size()),
                                       password ? W(*password) : nullptr,
                                       password ? uint32_t(password->size()) : 0, sig);
    }
    ResultCode Type(int32_t col, int32_t row, const std::u16string& text) {
        const gdw_cell_reference cell{col, row};
        OSTX_TRY(gdw_select_cell(h, &cell));
        return gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr);
    }
    std::string Value(int32_t col, int32_t row) {
        const gdw_cell_reference cell{col, row};
        EXPECT_EQ(kResultOk, gdw_select_cell(h, &cell));
        uint16_t buffer[64];
        uint16_t length = 63;
        EXPECT_EQ(kResultOk, gdw_get_cell_value(h, buffer, &length));
        return cmdtest::Narrow(buffer);
    }
    bool Changed() {
        bool changed = true;
        EXPECT_EQ(kResultOk, gdw_file_is_file_changed(h, &changed));
        return changed;
    }
    bool MoreToUndo() {
        bool more = false;
        EXPECT_EQ(kResultOk, gdw_more_to_undo(h, &more));
        return more;
    }
    std::string Journal(uint32_t n) const { return folder + "/journal" + std::to_string(n); }
};

/// A folder with a document and a scratch folder (0700), and the first handle.
struct Life {
    testsupport::ScopedDir dir;
    std::string scratch = dir / "scratch";
    std::string doc = dir / "book.xls";
    std::unique_ptr<Handle> a;

    explicit Life(const Bytes& book = SmallBook()) {
        EXPECT_EQ(0, ::mkdir(scratch.c_str(), 0700));
        testsupport::WriteAll(doc, book);
        a = std::make_unique<Handle>(scratch);
    }
    /// What a fresh handle reads from a saved file: the values of A1, B1 and C3.
    std::string ReadBack(const std::string& path, const char16_t* password = nullptr) {
        testsupport::ScopedDir other;
        Handle b(other.str());
        if (b.Open(path, password) != kResultOk)
            return "unreadable";
        return b.Value(0, 0) + "," + b.Value(1, 0) + "," + b.Value(2, 2);
    }
};

TEST(GdwLifecycle, OpenFileSignsWithTheFilesChecksum) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    EXPECT_EQ(FileCrc(life.doc), sig.checksum);
    EXPECT_NE(0u, sig.uniqueID);
    EXPECT_TRUE(fs::exists(life.a->Journal(sig.uniqueID)));
    EXPECT_EQ("1", life.a->Value(0, 0));
    EXPECT_EQ("3", life.a->Value(0, 1));
    EXPECT_FALSE(life.a->Changed());
    std::unique_ptr<uint16_t, decltype(&std::free)> path(gdw_file_get_filepath(life.a->h->document),
                                                         &std::free);
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(life.doc, cmdtest::Narrow(path.get()));
    // One document a handle.
    EXPECT_EQ(kErrFailed, life.a->Open(life.doc));
    gdw_close_file(life.a->h);
    EXPECT_TRUE(Listing(life.scratch).empty());
}

TEST(GdwLifecycle, ChecksumIsZlibsCrcOfTheWholeFile) {
    testsupport::ScopedDir dir;
    // Three of the checksum's reads and a part of a fourth.
    std::string large(3 * 256 * 1024 + 70000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    const struct {
        const char* name;
        std::string bytes;
        uint32_t crc;
    } cases[] = {
        // An empty file's CRC is 0, which stands for no file: it becomes 1.
        {"empty", "", 1},
        {"check value", "123456789", 0xCBF43926},
        {"several blocks", large, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testsupport::WriteAll(path, c.bytes);
        VFile* file = nullptr;
        ASSERT_EQ(kResultOk, gdw_open(W(Wide(path)), true, &file));
        std::unique_ptr<VFile> owned(file);
        uint32_t crc = 0;
        ASSERT_EQ(kResultOk, gdw_file_crc32(file, &crc));
        EXPECT_EQ(c.crc != 0 ? c.crc : FileCrc(path), crc);
    }
    // A read that fails is reported, not taken for the end of the file.
    const std::string path = dir / "several blocks";
    VFile* file = nullptr;
    ASSERT_EQ(kResultOk, gdw_open(W(Wide(path)), true, &file));
    std::unique_ptr<VFile> owned(file);
    testsupport::FaultyIo io;
    io.failAt = 3;
    uint32_t crc = 0;
    ResultCode rc;
    {
        testsupport::IoScope scope(&io);
        rc = gdw_file_crc32(file, &crc);
    }
    EXPECT_TRUE(io.injected);
    EXPECT_NE(kResultOk, rc);
    EXPECT_NE(kErrFileEnd, rc);
}

TEST(GdwLifecycle, GdwOpenCreatesOnlyNewFiles) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "new.xls";
    VFile* file = nullptr;
    ASSERT_EQ(kResultOk, gdw_open(W(Wide(path)), false, &file));
    std::unique_ptr<VFile> owned(file);
    EXPECT_EQ(VFile::kReadWrite, file->GetOpenMode());
    VFile* again = nullptr;
    EXPECT_EQ(kErrGdwTargetExists, gdw_open(W(Wide(path)), false, &again));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(kErrFileCannotOpen, gdw_open(W(Wide(dir / "none.xls")), true, &file));
    EXPECT_EQ(nullptr, file);
}

TEST(GdwLifecycle, RefusedOpensLeaveNothingBehind) {
    Life life;
    const std::string text = life.dir / "notes.xls";
    testsupport::WriteAll(text, std::string("just some text, not a workbook\n"));
    const std::string empty = life.dir / "empty.xls";
    testsupport::WriteAll(empty, std::string());
    const std::string fifo = life.dir / "pipe.xls";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string folder = life.dir / "folder.xls";
    fs::create_directory(folder);
    const struct {
        const char* name;
        std::string path;
        ResultCode rc;
    } cases[] = {
        {"plain text", text, kErrXlsNotWorkbook},
        // The reader's own answer: the file ends before a compound file's header.
        {"empty file", empty, kErrFileEnd},
        {"missing file", life.dir / "missing.xls", kErrFileCannotOpen},
        // Opening a FIFO would wait for a writer: it is refused before.
        {"FIFO", fifo, kErrBadArgument},
        {"folder", folder, kErrBadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, life.a->Open(c.path));
        EXPECT_EQ(nullptr, life.a->h->workbook);
        EXPECT_EQ(nullptr, life.a->h->document);
        EXPECT_TRUE(Listing(life.scratch).empty());
    }
    // The handle still opens a workbook afterwards.
    EXPECT_EQ(kResultOk, life.a->Open(life.doc));
}

TEST(GdwLifecycle, SuspendAndUnsuspendRestoreEditsAndUndo) {
    for (bool new_handle : {false, true}) {
        SCOPED_TRACE(new_handle ? "new handle" : "same handle");
        Life life;
        gdw_file_signature sig{};
        ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
        ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"typed"));
        ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"41"));
        ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
        EXPECT_EQ(nullptr, life.a->h->workbook);
        EXPECT_EQ(kErrNoWorkbook, gdw_file_suspend_file(life.a->h));
        EXPECT_TRUE(fs::exists(life.a->Journal(sig.uniqueID)));
        EXPECT_TRUE(ScratchIsKept(life.scratch.c_str()));

        std::unique_ptr<Handle> fresh;
        Handle* h = life.a.get();
        if (new_handle) {
            life.a.reset();
            fresh = std::make_unique<Handle>(life.scratch);
            h = fresh.get();
        }
        const gdw_file_signature before = sig;
        ASSERT_EQ(kResultOk, h->Unsuspend(life.doc, &sig));
        EXPECT_EQ(before.uniqueID, sig.uniqueID);
        EXPECT_EQ(before.checksum, sig.checksum);
        EXPECT_EQ("typed", h->Value(2, 2));
        EXPECT_EQ("41", h->Value(0, 0));
        EXPECT_TRUE(h->Changed());
        // An unencrypted document's folder stays kept while it is open.
        EXPECT_TRUE(ScratchIsKept(life.scratch.c_str()));
        ASSERT_TRUE(h->MoreToUndo());
        ASSERT_EQ(kResultOk, gdw_undo(h->h));
        EXPECT_EQ("1", h->Value(0, 0));
        EXPECT_EQ("typed", h->Value(2, 2));
        // The file was never written.
        EXPECT_TRUE(testsupport::ReadAll(life.doc) == SmallBook());
        gdw_close_file(h->h);
        EXPECT_FALSE(fs::exists(h->Journal(sig.uniqueID)));
        EXPECT_FALSE(ScratchIsKept(life.scratch.c_str()));
    }
}

TEST(GdwLifecycle, UnsuspendAfterTheFileChangedGivesUpTheJournal) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(1, 1, u"lost"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
    xlsbook::BookLayout other;
    other.cells = {{xlsbook::Number(0, 0, 99)}};
    testsupport::WriteAll(life.doc, xlsbook::Workbook(xlsbook::Stream(other)));

    EXPECT_EQ(kErrGdwFileChanged, life.a->Unsuspend(life.doc, &sig));
    EXPECT_EQ(nullptr, life.a->h->workbook);
    EXPECT_FALSE(fs::exists(life.a->Journal(sig.uniqueID)));
    EXPECT_FALSE(ScratchIsKept(life.scratch.c_str()));
    EXPECT_EQ(kErrGdwJournalMissing, life.a->Unsuspend(life.doc, &sig));
    // The screen then opens the file afresh.
    ASSERT_EQ(kResultOk, life.a->Open(life.doc));
    EXPECT_EQ("99", life.a->Value(0, 0));
}

TEST(GdwLifecycle, FailedReopenKeepsTheJournal) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(3, 0, u"kept"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));

    // Out of memory while reading the workbook: the edits must survive for another attempt.
    ASSERT_EQ(kResultOk, gdw_set_memory_budget(life.a->h, 64));
    EXPECT_EQ(kErrNoMemory, life.a->Unsuspend(life.doc, &sig));
    EXPECT_EQ(nullptr, life.a->h->workbook);
    EXPECT_TRUE(fs::exists(life.a->Journal(sig.uniqueID)));
    EXPECT_TRUE(ScratchIsKept(life.scratch.c_str()));
    // A missing file is another failure that keeps them.
    const std::string moved = life.dir / "moved.xls";
    fs::rename(life.doc, moved);
    EXPECT_EQ(kErrFileCannotOpen, life.a->Unsuspend(life.doc, &sig));
    EXPECT_TRUE(fs::exists(life.a->Journal(sig.uniqueID)));
    fs::rename(moved, life.doc);

    ASSERT_EQ(kResultOk, gdw_set_memory_budget(life.a->h, kGdwDefaultCellBudget));
    ASSERT_EQ(kResultOk, life.a->Unsuspend(life.doc, &sig));
    EXPECT_EQ("kept", life.a->Value(3, 0));
}

TEST(GdwLifecycle, UnsuspendOnAnOpenHandleDoesNothing) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"7"));
    xls_file* const wb = life.a->h->workbook;
    // Not even the path is looked at.
    gdw_file_signature other{12345, 678};
    EXPECT_EQ(kResultOk, life.a->Unsuspend(life.dir / "nowhere.xls", &other));
    EXPECT_EQ(wb, life.a->h->workbook);
    EXPECT_EQ(12345u, other.uniqueID);
    EXPECT_EQ("7", life.a->Value(0, 0));
}

TEST(GdwLifecycle, DiscardingASuspensionRemovesItsJournalAndMark) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"x"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
    ASSERT_EQ(kResultOk, gdw_file_discard_suspended(life.a->h, &sig));
    EXPECT_FALSE(fs::exists(life.a->Journal(sig.uniqueID)));
    EXPECT_FALSE(ScratchIsKept(life.scratch.c_str()));
    EXPECT_EQ(kErrGdwJournalMissing, life.a->Unsuspend(life.doc, &sig));
}

TEST(GdwLifecycle, SaveWritesTheFileAndRestartsTheJournal) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    const uint32_t journal = sig.uniqueID;
    ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"saved"));
    ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"5"));
    ASSERT_TRUE(life.a->Changed());
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ(journal, sig.uniqueID);
    EXPECT_EQ(FileCrc(life.doc), sig.checksum);
    EXPECT_FALSE(life.a->Changed());
    EXPECT_FALSE(life.a->MoreToUndo());
    EXPECT_EQ(nullptr, life.a->h->detached);
    EXPECT_EQ("5,2,saved", life.ReadBack(life.doc));
    // Nothing but the document is left beside it.
    EXPECT_EQ(std::vector<std::string>({"book.xls", "scratch"}), Listing(life.dir.str()));

    // The workbook goes on on the saved file: another edit and save, then a suspension whose
    // signature matches the file as saved.
    ASSERT_EQ(kResultOk, life.a->Type(1, 0, u"6"));
    EXPECT_TRUE(life.a->Changed());
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ("5,6,saved", life.ReadBack(life.doc));
    ASSERT_EQ(kResultOk, life.a->Type(3, 3, u"after"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
    ASSERT_EQ(kResultOk, life.a->Unsuspend(life.doc, &sig));
    EXPECT_EQ("after", life.a->Value(3, 3));
    EXPECT_EQ("6", life.a->Value(1, 0));
}

/// A1 = 1, B1 = A1*2 and C1 = B1+1, their stored results stale (99 and 77), as a binary
/// workbook or a package written at `path`.
void WriteStaleBook(const std::string& path, bool package) {
    if (package) {
        xlxtest::WriteZip(path, xlxtest::Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                              "<c r=\"B1\"><f>A1*2</f><v>99</v></c>"
                                              "<c r=\"C1\"><f>B1+1</f><v>77</v></c></row>"));
        return;
    }
    using namespace xlsbook;
    // tRef to a relative cell, tInt, then tMul (0x05) or tAdd (0x03).
    auto ref = [](uint32_t col) { return Cat({Bytes{0x24}, U16(0), U16(0xC000 | col)}); };
    BookLayout layout;
    layout.cells = {{Number(0, 0, 1),
                     Formula(0, 1, ResultNumber(99), Cat({ref(0), TokInt(2), Bytes{0x05}})),
                     Formula(0, 2, ResultNumber(77), Cat({ref(1), TokInt(1), Bytes{0x03}}))}};
    testsupport::WriteAll(path, Workbook(Stream(layout)));
}

TEST(GdwLifecycle, ADeferredOpenShowsStoredResultsUntilAnythingNeedsItsList) {
    // Each way the rest of the open comes: asked for, an edit typed first, a save first, a
    // search first. After any of them the dependents compute from A1.
    enum class First { kFinish, kTypeA1, kSave, kFind };
    for (const bool package : {false, true}) {
        for (const First first : {First::kFinish, First::kTypeA1, First::kSave, First::kFind}) {
            SCOPED_TRACE(std::string(package ? "package " : "binary ") +
                         std::to_string(int(first)));
            Life life;
            life.doc = life.dir / (package ? "stale.xlsx" : "stale.xls");
            WriteStaleBook(life.doc, package);
            ASSERT_EQ(kResultOk, gdw_file_set_deferred_open(life.a->h, true));
            ASSERT_EQ(kResultOk, life.a->Open(life.doc));
            ASSERT_TRUE(gdw_file_open_pending(life.a->h));
            EXPECT_EQ("99,77", life.a->Value(1, 0) + "," + life.a->Value(2, 0));
            switch (first) {
            case First::kFinish: {
                bool recalculated = false;
                ASSERT_EQ(kResultOk, gdw_file_finish_open(life.a->h, &recalculated));
                EXPECT_TRUE(recalculated);
                EXPECT_EQ("2,3", life.a->Value(1, 0) + "," + life.a->Value(2, 0));
                // Once only.
                ASSERT_EQ(kResultOk, gdw_file_finish_open(life.a->h, &recalculated));
                EXPECT_FALSE(recalculated);
                break;
            }
            case First::kTypeA1:
                ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"5"));
                EXPECT_EQ("10,11", life.a->Value(1, 0) + "," + life.a->Value(2, 0));
                break;
            case First::kSave: {
                ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, nullptr));
                // What the file stores now, read by an open that recalculates nothing yet.
                testsupport::ScopedDir other;
                Handle b(other.str());
                ASSERT_EQ(kResultOk, gdw_file_set_deferred_open(b.h, true));
                ASSERT_EQ(kResultOk, b.Open(life.doc));
                EXPECT_EQ("2,3", b.Value(1, 0) + "," + b.Value(2, 0));
                break;
            }
            case First::kFind: {
                // Whole cells: C1's computed 3 is found, where its stored 77 would not be.
                ASSERT_EQ(kResultOk,
                          gdw_find_set_find_replace_parameters(life.a->h, W(u"3"), nullptr, 2));
                ASSERT_EQ(kResultOk, gdw_find_initialize_find_replace(life.a->h, 0, 0, 0,
                                                                      GDW_FIND_SCOPE_SHEET, 0));
                uint32_t state = GDW_FIND_DONE;
                gdw_find_match match{-1, {-1, -1}};
                ASSERT_EQ(kResultOk, gdw_find_find_next(life.a->h, &state, &match));
                EXPECT_EQ(uint32_t(GDW_FIND_MATCH), state);
                EXPECT_EQ(2, match.cell.column);
                EXPECT_EQ(0, match.cell.row);
                break;
            }
            }
            EXPECT_FALSE(gdw_file_open_pending(life.a->h));
        }
    }
}

TEST(GdwLifecycle, AnOpenThatDoesNotDeferShowsRecalculatedResults) {
    for (const bool package : {false, true}) {
        Life life;
        life.doc = life.dir / (package ? "stale.xlsx" : "stale.xls");
        WriteStaleBook(life.doc, package);
        ASSERT_EQ(kResultOk, life.a->Open(life.doc));
        EXPECT_FALSE(gdw_file_open_pending(life.a->h));
        EXPECT_EQ("2,3", life.a->Value(1, 0) + "," + life.a->Value(2, 0)) << package;
    }
}

TEST(GdwLifecycle, SaveRefusals) {
    Life life;
    gdw_file_signature sig{};
    EXPECT_EQ(kErrMissingObject, gdw_save_file(nullptr, &sig));
    EXPECT_EQ(kErrNoWorkbook, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ(kErrNoWorkbook, gdw_save_file_as(life.a->h, W(Wide(life.dir / "n.xls")), &sig));
    EXPECT_EQ(kErrNoWorkbook, gdw_file_suspend_file(life.a->h));
    // A write-protected workbook is saved under another name only.
    xlsbook::BookLayout layout;
    layout.before = {xlsbook::Rec(0x0086, {})}; // WRITEPROT
    layout.cells = {{xlsbook::Number(0, 0, 1)}};
    const Bytes book = xlsbook::Workbook(xlsbook::Stream(layout));
    testsupport::WriteAll(life.doc, book);
    ASSERT_EQ(kResultOk, life.a->Open(life.doc));
    EXPECT_EQ(kErrWriteProtected, gdw_save_file(life.a->h, &sig));
    EXPECT_TRUE(testsupport::ReadAll(life.doc) == book);
    EXPECT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(life.dir / "copy.xls")), &sig));
}

TEST(GdwLifecycle, SaveAsNeverReplacesAFileAndMovesTheDocument) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"new"));
    const std::string taken = life.dir / "taken.xls";
    testsupport::WriteAll(taken, std::string("someone's file"));
    const std::string link = life.dir / "dangling.xls";
    ASSERT_EQ(0, ::symlink((life.dir / "nothing").c_str(), link.c_str()));
    const auto listing = Listing(life.dir.str());
    for (const std::string& path : {taken, link}) {
        SCOPED_TRACE(path);
        gdw_file_signature unchanged = sig;
        EXPECT_EQ(kErrGdwTargetExists, gdw_save_file_as(life.a->h, W(Wide(path)), &unchanged));
        EXPECT_EQ(sig.checksum, unchanged.checksum);
    }
    EXPECT_EQ("someone's file", testsupport::ReadAll<std::string>(taken));
    EXPECT_EQ(listing, Listing(life.dir.str()));
    EXPECT_TRUE(life.a->Changed());

    const std::string copy = life.dir / "copy.xls";
    ASSERT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(copy)), &sig));
    EXPECT_EQ(FileCrc(copy), sig.checksum);
    EXPECT_FALSE(life.a->Changed());
    EXPECT_EQ("1,2,new", life.ReadBack(copy));
    // The old file is left as it was; later saves write the new one.
    EXPECT_TRUE(testsupport::ReadAll(life.doc) == SmallBook());
    ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"9"));
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ("9,2,new", life.ReadBack(copy));
    EXPECT_TRUE(testsupport::ReadAll(life.doc) == SmallBook());
    // A null signature is allowed.
    EXPECT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(life.dir / "third.xls")), nullptr));
    // A new workbook gets the mode the umask leaves of 0666, as any document (the temporary
    // file it was written to was 0600).
    const mode_t old_mask = ::umask(027);
    const ResultCode masked =
        gdw_save_file_as(life.a->h, W(Wide(life.dir / "fourth.xls")), nullptr);
    ::umask(old_mask);
    ASSERT_EQ(kResultOk, masked);
    for (const auto& [name, mode] :
         {std::pair<std::string, unsigned>{"third.xls", 0666u & ~old_mask},
          {"fourth.xls", 0640u}}) {
        struct stat st {};
        ASSERT_EQ(0, ::stat((life.dir / name).c_str(), &st));
        EXPECT_EQ(mode, st.st_mode & 0777) << name;
    }
}

TEST(GdwLifecycle, AFormulaTooLongForTheBinaryFormatIsRefusedAndTheFileKept) {
    Life life;
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    // About 2,100 terms: more tokens than one FORMULA record holds.
    std::u16string formula = u"=A1";
    for (int i = 0; i < 2100; ++i)
        formula += u"+A1";
    ASSERT_EQ(kResultOk, life.a->Type(4, 4, formula));
    EXPECT_EQ(kErrXlsFormulaTooLong, gdw_save_file(life.a->h, &sig));
    EXPECT_TRUE(testsupport::ReadAll(life.doc) == SmallBook());
    // The workbook stays open and editable; without the long formula it saves.
    ASSERT_EQ(kResultOk, life.a->Type(4, 4, u"=A1+A1"));
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    testsupport::ScopedDir other;
    Handle b(other.str());
    ASSERT_EQ(kResultOk, b.Open(life.doc));
    EXPECT_EQ("2", b.Value(4, 4));
}

TEST(GdwLifecycle, PathsLongerThan255Bytes) {
    Life life;
    // Three folders of 100 bytes each: a path of over 300 bytes.
    std::string folder = life.dir.str();
    for (char c : {'a', 'b', 'c'})
        folder += "/" + std::string(100, c);
    fs::create_directories(folder);
    const std::string path = folder + "/book.xls";
    ASSERT_GT(path.size(), 300u);
    testsupport::WriteAll(path, SmallBook());
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(path, nullptr, &sig));
    std::unique_ptr<uint16_t, decltype(&std::free)> got(gdw_file_get_filepath(life.a->h->document),
                                                        &std::free);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(path, cmdtest::Narrow(got.get()));
    ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"long"));
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ("1,2,long", life.ReadBack(path));
    const std::string other = folder + "/" + std::string(200, 'd') + ".xls";
    ASSERT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(other)), &sig));
    EXPECT_EQ("1,2,long", life.ReadBack(other));
    gdw_close_file(life.a->h);
    // A scratch folder deep down works as well: journal, swap file, suspension.
    const std::string scratch = folder + "/" + std::string(150, 's');
    ASSERT_EQ(0, ::mkdir(scratch.c_str(), 0700));
    Handle deep(scratch);
    ASSERT_EQ(kResultOk, deep.Open(other, nullptr, &sig));
    ASSERT_EQ(kResultOk, deep.Type(4, 0, u"deep"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(deep.h));
    ASSERT_EQ(kResultOk, deep.Unsuspend(other, &sig));
    EXPECT_EQ("deep", deep.Value(4, 0));
}

TEST(GdwLifecycleCorpus, PasswordWorkbookOpensWithItsPasswordOnly) {
    Life life(testsupport::ReadAll(testsupport::CorpusPath("poi/spreadsheet/password.xls")));
    EXPECT_EQ(kErrXlsWrongPassword, life.a->Open(life.doc, u"Password"));
    EXPECT_EQ(kErrXlsWrongPassword, life.a->Open(life.doc));
    EXPECT_TRUE(Listing(life.scratch).empty());
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, u"password", &sig));
    // An encrypted document is never recovered after a crash: its folder is not kept while open.
    EXPECT_FALSE(ScratchIsKept(life.scratch.c_str()));
    ASSERT_EQ(kResultOk, life.a->Type(4, 4, u"secret"));
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
    EXPECT_TRUE(ScratchIsKept(life.scratch.c_str()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(life.a->Journal(sig.uniqueID).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    const std::u16string wrong = u"wrong", right = u"password";
    EXPECT_EQ(kErrXlsWrongPassword, life.a->Unsuspend(life.doc, &sig, &wrong));
    EXPECT_TRUE(fs::exists(life.a->Journal(sig.uniqueID)));
    EXPECT_TRUE(ScratchIsKept(life.scratch.c_str()));
    ASSERT_EQ(kResultOk, life.a->Unsuspend(life.doc, &sig, &right));
    EXPECT_EQ("secret", life.a->Value(4, 4));
    EXPECT_FALSE(ScratchIsKept(life.scratch.c_str()));

    // Saved, it stays encrypted under the same password.
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    // Saved as a new file, it is its owner's alone.
    const std::string copy = life.dir / "copy.xls";
    ASSERT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(copy)), &sig));
    struct stat copied {};
    ASSERT_EQ(0, ::stat(copy.c_str(), &copied));
    EXPECT_EQ(0600u, copied.st_mode & 0777);
    Handle b(life.dir / "scratch");
    gdw_close_file(life.a->h);
    EXPECT_EQ(kErrXlsWrongPassword, b.Open(life.doc));
    ASSERT_EQ(kResultOk, b.Open(life.doc, u"password"));
    EXPECT_EQ("secret", b.Value(4, 4));
}

TEST(GdwLifecycleCorpus, PackageSavesKeepTheEdit) {
    Life life(testsupport::ReadAll(testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx")));
    const std::string doc = life.dir / "book.xlsx";
    fs::rename(life.doc, doc);
    const Bytes before = testsupport::ReadAll(doc);
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(doc, nullptr, &sig));
    EXPECT_EQ(FileCrc(doc), sig.checksum);
    ASSERT_EQ(kResultOk, life.a->Type(5, 5, u"edit"));
    // Saving and saving as write the edit; nothing else is left beside the document.
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_FALSE(testsupport::ReadAll(doc) == before);
    ASSERT_EQ(kResultOk, gdw_save_file_as(life.a->h, W(Wide(life.dir / "as.xlsx")), &sig));
    EXPECT_EQ((std::vector<std::string>{"as.xlsx", "book.xlsx", "scratch"}),
              Listing(life.dir.str()));
    EXPECT_EQ("edit", life.a->Value(5, 5));
    // Suspension works as for a binary workbook.
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(life.a->h));
    ASSERT_EQ(kResultOk, life.a->Unsuspend(doc, &sig));
    EXPECT_EQ("edit", life.a->Value(5, 5));
}

/// Every native call of a save (or save as) fails in turn: the document stays byte-identical,
/// nothing is left beside it, the workbook keeps its edits, and the next save succeeds.
void ExpectSaveFailuresHarmless(bool save_as, const Bytes& original,
                                const char16_t* password = nullptr) {
    Life life(original);
    const std::string target = save_as ? life.dir / "as.xls" : life.doc;
    std::unique_ptr<Handle> h;
    std::vector<std::string> listing;
    std::string expected;
    int after_rename = 0, restarts_failed = 0;
    gdw_file_signature sig{};
    auto setup = [&] {
        h.reset();
        std::error_code ec;
        fs::remove(life.dir / "as.xls", ec);
        // Each document has a scratch folder of its own, removed with it (a failed removal of a
        // decrypted copy leaves the copy there until then).
        fs::remove_all(life.scratch, ec);
        ASSERT_EQ(0, ::mkdir(life.scratch.c_str(), 0700));
        testsupport::WriteAll(life.doc, original);
        h = std::make_unique<Handle>(life.scratch);
        ASSERT_EQ(kResultOk, h->Open(life.doc, password));
        ASSERT_EQ(kResultOk, h->Type(2, 2, u"typed"));
        ASSERT_EQ(kResultOk, h->Type(0, 0, u"8"));
        expected = "8," + h->Value(1, 0) + ",typed";
        listing = Listing(life.dir.str());
    };
    auto op = [&]() -> ResultCode {
        sig = gdw_file_signature{};
        return save_as ? gdw_save_file_as(h->h, W(Wide(target)), &sig) : gdw_save_file(h->h, &sig);
    };
    auto verify = [&](int, ResultCode rc) {
        if (rc == kResultOk) {
            // Saved, whether or not the journal restarted: the signature names the saved file.
            EXPECT_EQ(FileCrc(target), sig.checksum);
            restarts_failed += gdw_journal_restart_result(h->h) != kResultOk;
        }
        if (rc != kResultOk) {
            const bool renamed =
                save_as ? fs::exists(target) : testsupport::ReadAll(target) != original;
            if (renamed) {
                // Once the new file has its name the save has succeeded.
                ++after_rename;
            } else {
                EXPECT_EQ(listing, Listing(life.dir.str()));
            }
            if (save_as) {
                EXPECT_TRUE(testsupport::ReadAll(life.doc) == original);
            }
            // The workbook kept its edits, and the next save goes through, its checksum (taken
            // from what it wrote) the file's.
            EXPECT_EQ("typed", h->Value(2, 2));
            gdw_file_signature again{};
            if (renamed) {
                EXPECT_EQ(kResultOk, gdw_save_file(h->h, &again));
            } else {
                EXPECT_EQ(kResultOk, op());
                again = sig;
            }
            EXPECT_EQ(FileCrc(target), again.checksum);
        }
        EXPECT_EQ(expected, life.ReadBack(target, password));
        if (save_as) {
            EXPECT_TRUE(testsupport::ReadAll(life.doc) == original);
        }
    };
    const int points = testsupport::FailEachCall(setup, op, verify);
    EXPECT_GT(points, 10);
    EXPECT_EQ(0, after_rename);
    EXPECT_GT(restarts_failed, 0);
    h.reset();
}

TEST(GdwLifecycle, SaveFailuresLeaveTheDocumentIntact) {
    ExpectSaveFailuresHarmless(false, SmallBook());
}

/// A binary workbook whose stream is past the mini stream's cutoff (its own sectors, which a
/// save in place rewrites without copying them first): A1 = 1, B1 = 2, then `rows` rows of ten
/// numbers from row 4 on. The bytes after the stream's end in its last sector are 0xA5, where a
/// writer would more often leave zeros.
Bytes LargeBook(uint32_t rows = 60) {
    xlsbook::BookLayout layout;
    std::vector<Bytes> cells = {xlsbook::Number(0, 0, 1), xlsbook::Number(0, 1, 2)};
    for (uint32_t r = 3; r < 3 + rows; ++r)
        for (uint32_t c = 0; c < 10; ++c)
            cells.push_back(xlsbook::Number(r, c, r * 10 + c + 0.25));
    layout.cells = {cells};
    Bytes file = xlsbook::Workbook(xlsbook::Stream(layout));
    xlsbook::MemStore store(file);
    CountingMem mem;
    ole_open_params params{store.io, mem.mem, 0};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    EXPECT_EQ(ole_open(&params, &ole, &root), 0u);
    ole_dir_entry entry{};
    EXPECT_EQ(ole_find(root, reinterpret_cast<const uint16_t*>(u"Workbook"), &entry), 0u);
    ole_stream* stream = nullptr;
    EXPECT_EQ(ole_open_stream(root, &entry, &stream), 0u);
    EXPECT_GE(entry.size, kOleMiniCutoff);
    uint32_t last = 0, run = 0;
    EXPECT_EQ(ole_stream_file_run(stream, entry.size - 1, &last, &run), 0u);
    ole_close_stream(stream);
    ole_close_storage(root);
    ole_close(ole);
    for (size_t at = last + 1; at % kOleSectorSize != 0; ++at)
        store.bytes[at] = 0xA5;
    return store.bytes;
}

TEST(GdwLifecycle, SaveFailuresOfALargeStreamLeaveTheDocumentIntact) {
    ExpectSaveFailuresHarmless(false, LargeBook());
}

// A save in place copies the document less its workbook stream's sectors and writes the
// stream there; the file it leaves is byte for byte the one a save from a whole copy leaves
// (the replacing save as onto the document), whether the stream shrinks, keeps its size or
// grows, and the slack after its end keeps the document's bytes.
TEST(GdwLifecycle, ASaveInPlaceWritesWhatASaveFromAWholeCopyWrites) {
    struct Edit {
        int32_t col, row;
        std::u16string text;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
    };
    std::vector<Edit> many;
    for (int32_t r = 3; r < 63; ++r)
        for (int32_t c = 0; c < 10; ++c)
            many.push_back({c, r, u"7"});
    std::vector<Edit> text;
    for (int32_t r = 0; r < 40; ++r)
        text.push_back({12, r, u"a longer text that the shared strings take in"});
    const Case cases[] = {
        {"one number, same size", {{0, 0, u"5"}}},
        {"one number in an empty cell", {{5, 1, u"3"}}},
        {"every number made whole (records shrink)", many},
        {"a column of text", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life(LargeBook());
        const std::string twin = life.dir / "twin.xls";
        testsupport::WriteAll(twin, LargeBook());
        testsupport::ScopedDir other_scratch;
        Handle b(other_scratch.str());
        ASSERT_EQ(kResultOk, life.a->Open(life.doc));
        ASSERT_EQ(kResultOk, b.Open(twin));
        for (const Edit& e : c.edits) {
            ASSERT_EQ(kResultOk, life.a->Type(e.col, e.row, e.text));
            ASSERT_EQ(kResultOk, b.Type(e.col, e.row, e.text));
        }
        gdw_file_signature in_place{}, whole{};
        ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &in_place));
        ASSERT_EQ(kResultOk, gdw_save_file_as_replacing(b.h, W(Wide(twin)), &whole));
        EXPECT_TRUE(testsupport::ReadAll(life.doc) == testsupport::ReadAll(twin));
        EXPECT_EQ(in_place.checksum, whole.checksum);
        EXPECT_EQ(FileCrc(life.doc), in_place.checksum);
        EXPECT_EQ(c.edits.front().text == u"5" ? "5,2," : "1,2,", life.ReadBack(life.doc));
    }
}

TEST(GdwLifecycle, SaveAsFailuresLeaveNothingAtThePath) {
    ExpectSaveFailuresHarmless(true, SmallBook());
}

// Save and save as, each a test of its own: the two one after the other took over a minute.
class GdwLifecycleEncryptedCorpus : public testing::TestWithParam<bool> {};

TEST_P(GdwLifecycleEncryptedCorpus, SaveFailuresLeaveTheDocumentIntact) {
    const Bytes book =
        testsupport::ReadAll(testsupport::CorpusPath("poi/spreadsheet/password.xls"));
    ExpectSaveFailuresHarmless(GetParam(), book, u"password");
}
INSTANTIATE_TEST_SUITE_P(Kinds, GdwLifecycleEncryptedCorpus, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SaveAs" : "Save");
                         });

// The replace form of save as, for a target the user confirmed: the file there (another
// workbook, or the document itself) gets the workbook, keeps its permission bits, and the handle
// goes on on it; something that is not a regular file is refused and left alone.
TEST(GdwLifecycle, SaveAsReplacingTakesTheTargetsPlace) {
    Life life;
    const std::string other = life.dir / "other.xls";
    testsupport::WriteAll(other, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'o', 'k'});
    ASSERT_EQ(0, ::chmod(other.c_str(), 0640));
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, life.a->Open(life.doc, nullptr, &sig));
    ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"typed"));
    EXPECT_EQ(kErrGdwTargetExists, gdw_save_file_as(life.a->h, W(Wide(other)), &sig));
    ASSERT_EQ(kResultOk, gdw_save_file_as_replacing(life.a->h, W(Wide(other)), &sig));
    EXPECT_EQ("1,2,typed", life.ReadBack(other));
    EXPECT_EQ(FileCrc(other), sig.checksum);
    EXPECT_TRUE(testsupport::ReadAll(life.doc) == SmallBook());
    struct stat st {};
    ASSERT_EQ(0, ::stat(other.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The handle works on the replaced file: a save in place reaches it.
    ASSERT_EQ(kResultOk, life.a->Type(0, 0, u"5"));
    ASSERT_EQ(kResultOk, gdw_save_file(life.a->h, &sig));
    EXPECT_EQ("5,2,typed", life.ReadBack(other));
    // Onto the file the workbook reads: the workbook is copied out of it first.
    ASSERT_EQ(kResultOk, life.a->Type(1, 0, u"6"));
    ASSERT_EQ(kResultOk, gdw_save_file_as_replacing(life.a->h, W(Wide(other)), &sig));
    EXPECT_EQ("5,6,typed", life.ReadBack(other));
    // A folder is not replaced.
    const std::string folder = life.dir / "folder.xls";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    EXPECT_EQ(kErrBadArgument, gdw_save_file_as_replacing(life.a->h, W(Wide(folder)), &sig));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ((std::vector<std::string>{"book.xls", "folder.xls", "other.xls", "scratch"}),
              Listing(life.dir.str()));
}

// Every native call of the replacing save as fails in turn: the target stays byte-identical,
// nothing is left beside it, and the workbook keeps its edit for the next try.
TEST(GdwLifecycle, SaveAsReplacingFailuresLeaveTheTargetIntact) {
    Life life;
    // In a folder of its own, watched for strays apart from the scratch folder's journals.
    ASSERT_EQ(0, ::mkdir((life.dir / "out").c_str(), 0700));
    const std::string other = life.dir / "out/other.xls";
    testsupport::WriteAll(other, SmallBook());
    ASSERT_EQ(kResultOk, life.a->Open(life.doc));
    ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"typed"));
    int failures = 0;
    auto op = [&]() -> ResultCode {
        gdw_file_signature sig{};
        const ResultCode rc = gdw_save_file_as_replacing(life.a->h, W(Wide(other)), &sig);
        failures += rc != kResultOk;
        return rc;
    };
    auto saved = [&] {
        EXPECT_EQ("1,2,typed", life.ReadBack(other));
        // The workbook now reads the target, which the next run gets back as it was: it starts
        // again from the document.
        life.a = std::make_unique<Handle>(life.scratch);
        ASSERT_EQ(kResultOk, life.a->Open(life.doc));
        ASSERT_EQ(kResultOk, life.a->Type(2, 2, u"typed"));
    };
    const int points = testsupport::ExpectFailuresLeaveFileIntact(other, op, {}, saved);
    EXPECT_GT(points, 10);
    EXPECT_GT(failures, 0);
    EXPECT_EQ("typed", life.a->Value(2, 2));
}

} // namespace

} // namespace test_gdw_lifecycle
