// The string tables of the table stream ([MS-DOC] 2.2.4 STTB): the font table, the bookmark
// names, the comment bookmarks, the revision authors and the list names. DSttbf edits one table
// in place through a window over its bytes and records each entry it inserts or removes in its
// change file (DListObject); the subclasses add what their table needs.
//
// In the file: an optional fExtend 0xFFFF (16-bit characters and counts), cData (read and
// written as 16 bits), cbExtra, then per entry a count (16 bits of UTF-16 units extended, 8 bits
// of bytes otherwise), the string and cbExtra bytes of extra data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vstring.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/list-object.h"

class DStreamBuffer;
class IZuvStream;
class DDataChangeMessage;
struct wdFIB;

/// A table whose header or entries do not fit the bytes the FIB gives it.
constexpr ResultCode kErrSttbfMalformed = 0x073703C0;
/// An entry index at or beyond the table's count.
constexpr ResultCode kErrSttbfIndex = 0x073703C1;
/// No bookmark of that name (and any failure while looking for one).
constexpr ResultCode kErrBookmarkNameNotFound = 0x07370333;

class DSttbf : public DListObject {
public:
    static constexpr unsigned kBufferSize = 4096;
    static constexpr uint16_t kExtendMarker = 0xFFFF;

    DSttbf();
    ~DSttbf() override;

    /// Loads the table of FIB pair `id`. A list-names table (91) of 6 bytes or less counts as
    /// absent (its pair is cleared). kErrFibMalformed when the pair runs past the table stream,
    /// kErrSttbfMalformed when the header or the entries the count announces do not fit it.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned id) override;
    unsigned GetCount() const override { return m_count; }
    OSTX_NODISCARD ResultCode Clear() override;
    OSTX_NODISCARD ResultCode UnClear(ChangeType type) override;
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t length,
                                                  const char* bytes) override;
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t length) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    /// The byte offset of entry `index` in the table (index == count: the end).
    /// kErrSttbfIndex beyond that.
    OSTX_NODISCARD ResultCode FindEntry(unsigned index, unsigned* offset);
    /// Entry `index` whole (count prefix, string, extra data). kErrSttbfIndex at or beyond the
    /// count.
    OSTX_NODISCARD ResultCode ReadEntry(unsigned index, std::vector<uint8_t>* entry);
    /// The string of entry `index` as text (UTF-16 for an extended table, Windows-1252
    /// otherwise), and its extra data when `extra` is not null.
    OSTX_NODISCARD ResultCode GetString(unsigned index, VString* text,
                                        std::vector<uint8_t>* extra = nullptr);
    /// Inserts an entry before `index` (at the end for an index at or beyond the count) whose
    /// string and extra data are the `length` bytes; the count prefix is computed. Recorded
    /// when `record`.
    OSTX_NODISCARD ResultCode InsertEntry(unsigned index, unsigned length, const char* bytes,
                                          bool record);
    OSTX_NODISCARD ResultCode RemoveEntry(unsigned index, bool record);
    /// Makes an empty table at the end of the table stream, for the tables that may be created
    /// (21, 37, 51, 91 and the Open XML model's 112, 113, 120); others are left alone.
    OSTX_NODISCARD ResultCode Create(bool extended);

    bool IsExtended() const { return m_extended; }
    /// Whether the table has a region in the table stream (an empty table may have none).
    bool HasData() const;
    uint16_t GetExtraSize() const { return m_cbExtra; }
    /// The table's bytes as they stand (for tests and dumps).
    OSTX_NODISCARD ResultCode ReadAll(std::vector<uint8_t>* bytes);

protected:
    unsigned HeaderSize() const { return m_extended ? 6 : 4; }
    OSTX_NODISCARD ResultCode LoadInitialData();
    /// Walks every entry once: the count must fit the block.
    OSTX_NODISCARD ResultCode CheckEntries();
    OSTX_NODISCARD ResultCode WriteCount();
    OSTX_NODISCARD ResultCode ReadAt(unsigned offset, unsigned count, void* out);

    std::unique_ptr<DStreamBuffer> m_buffer;
    IFib* m_fib = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    DListenerManager* m_listeners = nullptr;
    unsigned m_id = 0;
    uint16_t m_cbExtra = 0;
    bool m_extended = false;
    uint16_t m_count = 0;
};

/// A font as the formatting code wants it: its family (the FFN's ff bits) and name.
struct wdSmallFFN {
    uint8_t family = 0;
    VString name;
};

/// The in-memory font entry ([MS-DOC] 2.9.85 FFN).
struct wdFFN {
    static constexpr unsigned kMaxNameChars = 64;
    uint8_t cbFfnM1 = 0;
    /// prq (bits 0-1), fTrueType (bit 2), ff (bits 4-6).
    uint8_t flags = 0;
    uint16_t wWeight = 0;
    uint8_t chs = 0;
    uint8_t ixchSzAlt = 0;
    uint8_t panose[10] = {};
    uint8_t fs[24] = {};
    uint16_t name[kMaxNameChars + 1] = {};
};

class DSttbfffn : public DSttbf {
public:
    /// Bytes of an FFN before its name.
    static constexpr unsigned kFfnHead = 40;
    /// Size of the default table: four fonts behind a 4-byte header.
    static constexpr unsigned kDefaultTableSize = 238;

    /// Writes the default table first when the document has none, then loads pair 15.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned id) override {
        (void)id; // the font table is always pair 15
        return Load(params);
    }
    /// Family and name of font `index`. kErrSttbfIndex at or beyond the count; a name without
    /// its terminator ends with the entry.
    OSTX_NODISCARD ResultCode GetFont(unsigned index, wdSmallFFN* font);
    /// The index of the font `name` (compared as UTF-16, exactly). A font the table lacks is
    /// appended (recorded): Symbol and Wingdings with their symbol entries, Courier with its
    /// fixed-pitch entry, any other under its own name as a variable-pitch TrueType font.
    /// kErrBadArgument for an empty name or one longer than wdFFN::kMaxNameChars.
    OSTX_NODISCARD ResultCode FindFont(const VString& name, unsigned* index);
    /// Appends the default table (Times New Roman, Symbol, Arial, Courier) at the end of
    /// `stream` and records it as pair 15 in `fib` and in `fibBlock`, each when given.
    OSTX_NODISCARD static ResultCode WriteDefaultSttbfffnData(IZuvStream* stream, IFib* fib,
                                                              wdFIB* fibBlock);
    /// An FFN in the file's form without its first byte (cbFfnM1 - ... + the name and zero).
    static std::vector<uint8_t> SwapDataToFileFormat(const wdFFN& ffn);
};

class DSttbfBkmk : public DSttbf {
public:
    static constexpr unsigned kMaxNameChars = 41;
    /// The data-change message's flag for changed bookmark names.
    static constexpr uint32_t kFlagBookmarkNames = 0x20;

    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned id) override;
    /// The whole name of entry `index`. kErrSttbfIndex at or beyond the count.
    OSTX_NODISCARD ResultCode GetBookmarkName(unsigned index, VString* name);
    /// The first entry equal to `name` in UTF-16 units (case matters). kErrBadArgument for a
    /// null `index`; kErrBookmarkNameNotFound when none matches or reading fails.
    OSTX_NODISCARD ResultCode GetBookmarkIndexByName(const VString& name, unsigned* index);
    /// Inserts the name (at most kMaxNameChars characters are kept) before `index`.
    OSTX_NODISCARD ResultCode InsertName(unsigned index, const VString& name, bool record);
    OSTX_NODISCARD ResultCode InsertEntryAtOffset(unsigned offset, uint16_t length,
                                                  const char* bytes) override;
    OSTX_NODISCARD ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t length) override;

private:
    void MarkChanged();
    DDataChangeMessage* m_message = nullptr;
};

/// The extra data of a comment bookmark ([MS-DOC] ATNBE).
struct wdATNBKMK {
    uint16_t bmc = 0;
    uint32_t lTag = 0;
    uint16_t lTagOldLow = 0;
};

class DSttbfAtnbkmk : public DSttbf {
public:
    /// kErrSttbfIndex at or beyond the count; kErrSttbfMalformed when the entry holds fewer
    /// than 8 bytes after its count.
    OSTX_NODISCARD ResultCode GetAtnbkmk(unsigned index, wdATNBKMK* atn);
};

class DSttbfRMark : public DSttbf {
public:
    OSTX_NODISCARD ResultCode GetRMarkAuthor(unsigned index, VString* author);
    /// The index of `author`; an unknown one is appended without a change record (the table is
    /// created, extended, when it has no entries).
    OSTX_NODISCARD ResultCode SetRMarkAuthor(const VString& author, unsigned* index);
};
