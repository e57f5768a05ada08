// The chain of user edits and the persist directory of a binary presentation ([MS-PPT]
// UserEditAtom, PersistDirectoryAtom). The directories of all edits are kept in one array,
// newest edit first, so that the first entry for a persist id is the object's newest place.
// Entries of the edit being built (current) stand at the front.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

/// The 28 data bytes of RT_UserEditAtom.
struct PSR_UserEditAtom {
    uint32_t lastSlideIdRef = 0;
    uint32_t version = 0; // version u16, then minor and major version bytes
    uint32_t offsetLastEdit = 0;
    uint32_t offsetPersistDirectory = 0;
    uint32_t docPersistIdRef = 0;
    uint32_t persistIdSeed = 0;
    uint16_t lastView = 0;
    uint16_t unused = 0;
};
constexpr unsigned kPptUserEditSize = 28;

struct PrvPersistEntry {
    uint32_t persistId;
    uint32_t offset;
    uint32_t current; // nonzero: belongs to the edit being built
};

/// One edit of the chain as read, for listings: where it lies, what it says, and which entries
/// of the directory array its persist directory gave.
struct PrvUserEditInfo {
    uint32_t offset;
    PSR_UserEditAtom atom;
    uint32_t firstEntry;
    uint32_t entryCount;
};

class DPersistDirectory {
public:
    DPersistDirectory() : m_entries(64, 0), m_edits(4, 0) {}
    ~DPersistDirectory() { Clear(); }
    DPersistDirectory(const DPersistDirectory&) = delete;
    DPersistDirectory& operator=(const DPersistDirectory&) = delete;

    void Clear() {
        m_entries.Reset();
        m_edits.Reset();
        m_highest = 0;
    }
    unsigned GetCount() const { return m_entries.GetCount(); }
    const PrvPersistEntry* GetEntries() const { return m_entries.GetData(); }
    PrvPersistEntry* GetEntries() { return m_entries.GetData(); }
    unsigned GetEditCount() const { return m_edits.GetCount(); }
    OSTX_NODISCARD ResultCode GetEdit(unsigned index, PrvUserEditInfo* edit) const {
        return m_edits.GetItem(index, edit);
    }
    /// The highest persist id listed.
    uint32_t GetHighestId() const { return m_highest; }
    void SetHighestId(uint32_t id) { m_highest = id; }

    /// Reads the edit chain from `offset` (the current user's newest edit) back to its start,
    /// appending each edit's persist directory. The newest edit goes to `newest`; unless
    /// recovering its previous-edit offset becomes its own offset, so that the next saved edit
    /// points back to it. An edit that is not an RT_UserEditAtom of at least 28 bytes, lies
    /// outside the stream or is met a second time (a looping chain) is kErrPptDamaged.
    OSTX_NODISCARD ResultCode ReadEditChain(VFile* stream, uint32_t offset, bool recovering,
                                            PSR_UserEditAtom* newest);
    /// Appends the entries of the RT_PersistDirectoryAtom at `offset`: runs of a u32 (first id
    /// in the low 20 bits, count in the high 12) and that many u32 offsets. A run that does
    /// not fit in the record is kErrPptDamaged, and none of the record's entries are kept.
    OSTX_NODISCARD ResultCode ReadDirectory(VFile* stream, uint32_t offset, bool current);
    /// The newest offset of a persist id. kErrPptNoList without a directory, kErrPptPersistId
    /// when the id is not listed.
    OSTX_NODISCARD ResultCode Lookup(uint32_t persistId, uint32_t* offset, uint32_t* current) const;
    /// Adds a current entry in front of the first entry of the file's own edits and raises the
    /// highest id. kErrPptPersistId when the directory holds no entry of the file's edits.
    OSTX_NODISCARD ResultCode AddEntry(uint32_t offset, uint32_t persistId);
    /// Removes the entry at `offset` (none: nothing happens) and sets the highest id to the
    /// largest left.
    OSTX_NODISCARD ResultCode RemoveEntry(uint32_t offset);
    /// Moves every entry at or after `offset` by `shift`.
    void Shift(uint32_t offset, int32_t shift);

private:
    DVector<PrvPersistEntry> m_entries;
    DVector<PrvUserEditInfo> m_edits;
    uint32_t m_highest = 0;
};

} // namespace Brommel_Ostrane_Stagewell
