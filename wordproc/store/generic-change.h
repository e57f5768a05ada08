// The model-wide change log "GChange.zuv": one fixed-size record per change saying where it
// happened, how much text it added and removed, in which domain, of which kind, and how it
// groups with its neighbours into runs that one user undo reverts together. Undo walks the log
// backwards and redo forwards; each record tells the data objects which of their own entries to
// apply.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "wordproc/store/domain-type.h"

class IDomainMap;
class IPlatformExtender;
class VFile;
class DWordState;

/// A change file, selection store or saved state whose content cannot be what was written: a
/// record cut short, or a count or change number that the file cannot hold.
constexpr ResultCode kErrWordChangeFileDamaged = 0x073703F0;

class DGenericChange {
public:
    /// Record layout (little-endian): first CP u32, text box i32, removed u32, added u32,
    /// flags u16.
    static constexpr unsigned kRecordSize = 18;
    static constexpr uint32_t kNoFirstCp = 0x3FFFFFFF;
    static constexpr int32_t kNoTextBox = 0x7FFE7FFE;
    /// Kinds 1 and 4 change formatting only: their record holds a range, not counts.
    static constexpr uint32_t kKindCharFormat = 1;
    static constexpr uint32_t kKindParaFormat = 4;
    /// Formatting changes move no text: their added and removed counts are not CP shifts.
    static bool IsFormattingKind(uint32_t kind) {
        return kind == kKindCharFormat || kind == kKindParaFormat;
    }

    /// The flag word's single bits (bits 0-2 hold the domain, 3-7 the kind).
    enum Flag : uint16_t {
        kFirstOfRun = 0x0100,
        kLastOfRun = 0x0200,
        kRedrawUpParagraph = 0x0400,
        kRedrawDownParagraph = 0x0800,
        kPropagated = 0x1000,
        kMultiSelection = 0x2000,
        kSeparateRegion = 0x4000,
        kCharFormatSingleSelection = 0x8000,
    };
    static constexpr unsigned kFlagCount = 8;

    DGenericChange();
    ~DGenericChange();
    DGenericChange(const DGenericChange&) = delete;
    DGenericChange& operator=(const DGenericChange&) = delete;

    /// Opens "GChange.zuv" (created when `create`), gives it a 2048-byte buffer and positions it
    /// at record `changeNumber`. kErrWordChangeFileDamaged when the file holds fewer than
    /// `changeNumber` whole records (a saved position the log cannot have reached);
    /// kErrWordStoreNoMemory when the file object cannot be allocated; file failures as they
    /// come. `domains` may be null (every record is then in the main text).
    OSTX_NODISCARD ResultCode Load(IDomainMap* domains, IPlatformExtender* extender, char* prefix,
                                   unsigned changeNumber, bool create);
    /// Closes the file through CloseWorkingFile (emptied or deleted with `deleteFile`).
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFile);

    /// Set by the model once the data objects are loaded; the change counters live there.
    void SetWordState(DWordState* state) { m_wordState = state; }
    DWordState* GetWordState() const { return m_wordState; }
    /// The saved state's counters; 0 while no saved state is linked.
    unsigned GetCurrentChangeNumber() const;
    unsigned GetNumberOfChangesRecorded() const;

    /// Opens a run and its first record in the current domain.
    void BeginChangeRun();
    /// Opens a further record of the open run in the current domain.
    void BeginChange();
    /// Text inserted at `cp`: the record's first CP when it has none yet.
    void AddText(int textbox, unsigned cp, unsigned count);
    /// Text [cp, end) removed: the record's first CP (when none yet) is `end`; characters typed
    /// in this record are taken back before any is counted as removed.
    void RemoveText(int textbox, unsigned cp, unsigned end);
    /// Formatting of [cp, end): only for records of kind 1 or 4.
    void FormatText(int textbox, unsigned cp, unsigned end);
    /// Writes the open record at the file position; the record is cleared either way.
    OSTX_NODISCARD ResultCode EndChange();
    /// Marks the record as the run's last and writes it; the run closes on success.
    OSTX_NODISCARD ResultCode EndChangeRun();
    void ClearCurrentChange();
    /// ClearCurrentChange unless a record is open.
    void ClearLoadedChange();

    /// Positions the file at record `n`; kErrWordChangeFileDamaged past the records the file
    /// holds.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned n);
    /// Reads the record at the position (which moves past it). Flag bits that are set raise
    /// their flag; clear ones leave the flag as it was. kErrWordChangeFileDamaged when fewer
    /// than 18 bytes remain.
    OSTX_NODISCARD ResultCode LoadChange();
    /// LoadChange when a whole record follows the position; otherwise nothing. `loaded` (may
    /// be null) tells which.
    OSTX_NODISCARD ResultCode LoadNextChange(bool* loaded = nullptr);
    /// Loads the record that ends at the position and leaves the position at its start; at a
    /// position below 18 nothing.
    OSTX_NODISCARD ResultCode LoadPreviousChange(bool* loaded = nullptr);
    /// The number of leading records, among the first `count` (the changes the saved state
    /// counts, whose entries are all written), that end a whole run. kErrBadArgument for a null
    /// `valid` or a negative count; kErrWordChangeFileDamaged when the file holds fewer than
    /// `count` records.
    OSTX_NODISCARD ResultCode GetTotalNumberOfValidChangesOnRecovery(int count, int* valid);

    OSTX_NODISCARD ResultCode ResetChangeFile();
    /// Writes the file's buffer out.
    OSTX_NODISCARD ResultCode FlushChangeFile();
    /// Cuts the file at its position (drops a redo tail).
    OSTX_NODISCARD ResultCode TruncateChangeFile();
    /// The file position (a multiple of 18 unless the file is damaged).
    OSTX_NODISCARD ResultCode Tell(unsigned* position) const;
    /// The number of whole records the file holds.
    OSTX_NODISCARD ResultCode GetRecordCount(unsigned* count) const;

    // The current (open or loaded) record.
    unsigned GetFirstCp() const { return m_firstCp; }
    unsigned GetAddedCount() const { return m_added; }
    unsigned GetRemovedCount() const { return m_removed; }
    int GetTextBox() const { return m_textbox; }
    DomainType GetDomain() const { return m_domain; }
    uint32_t GetKind() const { return m_kind; }
    void SetKind(uint32_t kind) { m_kind = kind & 0x1F; }
    bool GetFlag(Flag flag) const;
    void SetFlag(Flag flag, bool on);
    /// The flag word as it would be written.
    uint16_t GetFlagWord() const;
    bool IsRunOpen() const { return m_runOpen; }
    bool IsRecordOpen() const { return m_recordOpen; }
    /// The CP after the current record's edit.
    unsigned GetCpAfterChange() const;

private:
    DomainType CurrentDomain() const;
    unsigned FlagIndex(Flag flag) const;

    std::unique_ptr<VFile> m_file;
    IDomainMap* m_domains = nullptr;
    DWordState* m_wordState = nullptr;
    IPlatformExtender* m_extender = nullptr;
    bool m_runOpen = false;
    bool m_recordOpen = false;
    uint32_t m_firstCp = kNoFirstCp;
    uint32_t m_added = 0;
    uint32_t m_removed = 0;
    int32_t m_textbox = kNoTextBox;
    DomainType m_domain = static_cast<DomainType>(kDomainCount);
    uint32_t m_kind = 0;
    bool m_flags[kFlagCount] = {};
};
