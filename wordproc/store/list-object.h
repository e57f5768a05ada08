// DListObject: the data object under the table-stream structures that are kept as one block of
// variable-length entries (the style sheet, the string tables, the list tables). It owns the
// change file in which such an object records each entry it inserts or removes (the entry's
// bytes and its byte offset in the block) and serves undo and redo by calling back into the
// subclass, which knows how to put an entry of its own format in and take it out again.
//
// Change file, little-endian, one record per change that touched the object:
//   header  u32 change number, u32 entry count (both 0x7FFE7FFE while the change is open)
//   entries u8 type, u16 length + 4, u32 offset, length bytes, u16 length + 4, u8 type
//   trailer u32 entry count, u32 change number
// Undo and redo walk a record with DChangeReplay (change-replay.h).
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/generic-change.h"

class VFile;
struct DChangeEntry;
enum class ReplayDirection : uint8_t;

/// A change file whose records do not frame correctly (sizes that disagree at both ends, a
/// record running past the file): the change log's damage code.
constexpr ResultCode kErrListObjectChangeDamaged = kErrWordChangeFileDamaged;

class DListObject : public DDataObject {
public:
    enum ChangeType : uint8_t {
        kEntryInserted = 0,
        kEntryRemoved = 1,
        /// The same in the extended (16-bit character) form of a string table.
        kEntryInsertedExtended = 2,
        kEntryRemovedExtended = 3,
    };
    /// The header's values while its change is open.
    static constexpr uint32_t kOpenMarker = 0x7FFE7FFE;
    static constexpr unsigned kChangeFileBuffer = 512;
    /// Bytes an entry adds around its payload.
    static constexpr unsigned kEntryOverhead = 10;
    /// The largest payload whose size field (length + 4) fits 16 bits.
    static constexpr unsigned kMaxEntryLength = 0xFFFF - 4;

    DListObject();
    ~DListObject() override;
    DListObject(const DListObject&) = delete;
    DListObject& operator=(const DListObject&) = delete;

    /// Keeps the platform, the name prefix, the change log and the structure number; opens
    /// nothing (the subclass's load calls LoadChangeFile).
    OSTX_NODISCARD virtual ResultCode Load(DataLoadParams* params, unsigned structure);
    virtual unsigned GetCount() const = 0;
    /// Removes the whole block: the table becomes empty.
    OSTX_NODISCARD virtual ResultCode Clear() = 0;
    /// Re-creates an empty block of the form `type` implies, before an entry goes into an
    /// empty table.
    OSTX_NODISCARD virtual ResultCode UnClear(ChangeType type) = 0;
    OSTX_NODISCARD virtual ResultCode InsertEntryAtOffset(unsigned offset, uint16_t length,
                                                          const char* bytes) = 0;
    OSTX_NODISCARD virtual ResultCode RemoveEntryAtOffset(unsigned offset, uint16_t length) = 0;

    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;

    /// The change file's name for a structure number ("stsh.zuv", ...), or "" when the
    /// structure records nothing. `name` holds at least 32 bytes.
    static void GetChangeFileName(unsigned structure, char* name);
    unsigned GetStructure() const { return m_structure; }
    bool HasChangeFileName() const { return m_hasName; }
    bool IsChangeFileOpen() const { return m_open; }

protected:
    /// Opens the change file when it exists (never creates it) and positions it at
    /// `changeNumber`; a structure without a name does nothing.
    OSTX_NODISCARD ResultCode LoadChangeFile(unsigned changeNumber);
    /// Records one entry of the open change: the file is created on first use and the record
    /// opened on the change's first entry. kErrBadArgument for a payload longer than
    /// kMaxEntryLength. A structure without a change-file name records nothing.
    OSTX_NODISCARD ResultCode UpdateActiveChange(ChangeType type, unsigned offset, unsigned length,
                                                 const char* bytes);
    /// Stops before the first record whose change number is at least `n`; the end of the file
    /// is not an error, a record that does not frame is kErrListObjectChangeDamaged.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned n);
    bool IsRecording() const { return m_recording; }
    /// Edits made before the change file is replayed are not recorded.
    void SetRecording(bool on) { m_recording = on; }
    DGenericChange* GetGenericChange() const { return m_genericChange; }
    unsigned CurrentChangeNumber() const;

private:
    /// The size of the entry that ends (kBackward) or starts (kForward) at `boundary`.
    OSTX_NODISCARD ResultCode MeasureEntry(ReplayDirection direction, unsigned boundary,
                                           unsigned* size);
    OSTX_NODISCARD ResultCode FinishActiveChange();
    OSTX_NODISCARD ResultCode ApplyEntry(const DChangeEntry& entry, bool undo);
    /// Undo (kBackward) or redo (kForward) of this object's record of the current change.
    OSTX_NODISCARD ResultCode Replay(ReplayDirection direction);
    OSTX_NODISCARD ResultCode OpenFile(bool create);

    IPlatformExtender* m_extender = nullptr;
    const char* m_prefix = nullptr;
    DGenericChange* m_genericChange = nullptr;
    unsigned m_structure = 0;
    std::unique_ptr<VFile> m_file;
    unsigned m_headerPosition = 0;
    unsigned m_entriesWritten = 0;
    bool m_open = false;
    bool m_hasName = false;
    bool m_recording = true;
};
