// The part objects of an open .docx package. Every part the model edits (document body, notes,
// comments, their relationships, fonts, styles, numbering) keeps its XML in a working stream
// and changes it only through tracked byte insertion and removal, so that a change file per part
// can undo, redo and recover every edit.
//
// Change file (integers u32 little-endian):
//   header at 0     : offset of the current change record (the one last applied; 0: none)
//   change record X : magic 0x424D4C43, change number, next record (0: none), previous record
//                     (0: none), diffs, end marker 0x454E4443
//   diff            : u8 kind 'I' or 'D', u32 offset in the part's stream, u32 length, bytes
// Diffs are kept in the order the edits were made; undo replays them backwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/generic-change.h"

class DLvc;
class DPlex;
class DStreamBuffer;
class VFile;

/// What the model hands to each part object's Load: the store's load parameters (the part's
/// own working stream in `base.tableStream`, the fresh flag in `base.createFiles`) and three
/// model objects the story parts fill while they read.
struct XmlDataLoadParams {
    DataLoadParams base;
    /// The list and table cache (one range per paragraph or row mark).
    DLvc* listCache = nullptr;
    /// The text-box references and the text-box texts.
    DPlex* textBoxRefs = nullptr;
    DPlex* textBoxTexts = nullptr;
};

/// One insertion or deletion of a part's bytes. The tracker owns one and reuses it.
struct DXmlDiff {
    static constexpr uint8_t kInsertion = 'I';
    static constexpr uint8_t kDeletion = 'D';
    static constexpr unsigned kNoOffset = 0x7FFF7FFF;

    uint8_t kind = 0;
    /// From the start of the part's stream.
    unsigned offset = kNoOffset;
    unsigned length = 0;
    /// A buffer of the tracker's diff buffer size.
    std::unique_ptr<char[]> data;
};

class DXmlChangeTracker {
public:
    static constexpr uint32_t kChangeMagic = 0x424D4C43;
    static constexpr uint32_t kEndMarker = 0x454E4443;
    static constexpr unsigned kHeaderSize = 4;
    static constexpr unsigned kRecordHeaderSize = 16;
    static constexpr unsigned kDiffHeaderSize = 9;
    static constexpr unsigned kDefaultDiffBufferSize = 1024;
    static constexpr unsigned kFileBufferSize = 2048;

    DXmlChangeTracker();
    ~DXmlChangeTracker();
    DXmlChangeTracker(const DXmlChangeTracker&) = delete;
    DXmlChangeTracker& operator=(const DXmlChangeTracker&) = delete;

    /// Keeps the load parameters; with the fresh flag clear reopens an existing change file and
    /// positions it at the parameters' change number.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, unsigned partType);
    OSTX_NODISCARD ResultCode SetBufferSize(unsigned size);
    OSTX_NODISCARD ResultCode StartChange();
    OSTX_NODISCARD ResultCode EndChange();
    /// Merge into the pending diff when the bytes continue it; otherwise write the pending diff
    /// first. A failed write leaves the pending diff pending and records nothing new.
    OSTX_NODISCARD ResultCode RecordInsertion(unsigned offset, unsigned count, const void* bytes);
    OSTX_NODISCARD ResultCode RecordDeletion(unsigned offset, unsigned count, const void* bytes);
    OSTX_NODISCARD ResultCode LoadNextChange(bool* loaded);
    OSTX_NODISCARD ResultCode LoadPrevChange(bool* loaded);
    /// The next diff of the loaded change (null when none is left).
    OSTX_NODISCARD ResultCode GetNextDiff(DXmlDiff** diff);
    /// Closes the change file; unless it is deleted, its header first names the current record.
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFile);
    /// Writes the header (the current record) and the buffered bytes to the file.
    OSTX_NODISCARD ResultCode FlushChangeFile();
    OSTX_NODISCARD ResultCode ResetChangeFile();
    OSTX_NODISCARD ResultCode TruncateChangeFile();
    /// Whether the change file exists on disk.
    bool ChangeFileExists();
    OSTX_NODISCARD ResultCode InitializeChangeFile(bool create);

    /// "<base name>.zuv" of the part type (at most 20 bytes with the terminator).
    static void ComputeChangeFileName(unsigned partType, char* name);
    void ComputeChangeFileName(char* name) const { ComputeChangeFileName(m_partType, name); }

    /// Where an edit can be taken back from if its stream edit fails (see DXmlDataObject).
    struct Mark {
        uint64_t generation = 0;
        uint8_t kind = 0;
        unsigned offset = 0;
        unsigned length = 0;
        bool diffPending = false;
        bool headerPending = false;
        unsigned writePos = 0;
    };
    Mark GetMark() const;
    /// Forgets what was recorded since `mark` (the stream edit it described did not happen).
    void RollBack(const Mark& mark);

    unsigned GetChangeNumber() const { return m_changeNumber; }
    unsigned GetCurrentChangeOffset() const { return m_currentChangeOffset; }
    bool IsInChange() const { return m_inChange; }
    bool IsDiffPending() const { return m_diffPending; }
    const DXmlDiff* GetCurrentDiff() const { return m_currDiff.get(); }
    unsigned GetBufferSize() const { return m_bufferSize; }
    /// The change file (null until first opened); tests put a failing I/O layer under it.
    VFile* GetChangeFile() const { return m_file.get(); }
    /// Creates the change file object now, so that it can be prepared before it is opened.
    OSTX_NODISCARD ResultCode PrepareChangeFile();

private:
    OSTX_NODISCARD ResultCode ReadU32At(unsigned position, uint32_t* value);
    bool IsValidChange(unsigned offset);
    OSTX_NODISCARD ResultCode GetChangeID(unsigned offset, uint32_t* id);
    OSTX_NODISCARD ResultCode GetNextChangeOffset(unsigned offset, uint32_t* next);
    OSTX_NODISCARD ResultCode GetPrevChangeOffset(unsigned offset, uint32_t* previous);
    OSTX_NODISCARD ResultCode WriteNextChangeOffset(unsigned offset, uint32_t next);
    OSTX_NODISCARD ResultCode SeekToChange(unsigned changeNumber);
    /// The file position where a record written after `recordOffset` begins.
    OSTX_NODISCARD ResultCode SeekToEndOfChange(unsigned recordOffset);
    OSTX_NODISCARD ResultCode CacheDiffOffsets(unsigned recordOffset, bool backwards);
    OSTX_NODISCARD ResultCode WriteStartChange();
    OSTX_NODISCARD ResultCode RecordCurrDiff();
    OSTX_NODISCARD ResultCode InitializeCurrDiff();
    void ClearCurrDiff();
    OSTX_NODISCARD ResultCode OpenFile(bool create);

    unsigned m_bufferSize = kDefaultDiffBufferSize;
    unsigned m_partType = 0;
    std::unique_ptr<VFile> m_file;
    /// The file is open (it exists on disk).
    bool m_fileOpen = false;
    DataLoadParams m_params;
    std::vector<unsigned> m_diffOffsets;
    std::unique_ptr<DXmlDiff> m_currDiff;
    unsigned m_nextDiffIndex = 0;
    bool m_walkingBackwards = false;
    bool m_noChangeLoaded = true;
    unsigned m_changeNumber = 0;
    unsigned m_currentChangeOffset = 0;
    unsigned m_newChangeOffset = 0;
    bool m_inChange = false;
    bool m_changeHeaderPending = false;
    bool m_diffPending = false;
    /// Where the next diff of the open change is written.
    unsigned m_writePos = 0;
    /// Raised each time a new diff starts, so a rollback can tell a merge from a new diff.
    uint64_t m_generation = 0;
    /// The end of the last diff written, by generation, for RollBack.
    uint64_t m_writtenGeneration = 0;
    unsigned m_writtenEnd = 0;
    unsigned m_headerEnd = 0;
    /// The file header does not yet name the current record (written at the next flush).
    bool m_headerDirty = false;
};

class DXmlDataObject : public DDataObject {
public:
    /// The part kinds; each names its change file.
    enum DataObjectType : uint32_t {
        kMainDocument = 0,
        kFootnotes = 1,
        kEndnotes = 2,
        kComments = 3,
        kMainDocumentRels = 4,
        kFootnotesRels = 5,
        kEndnotesRels = 6,
        kCommentsRels = 7,
        kFonts = 8,
        kStyles = 9,
        kNumbering = 11,
    };

    static constexpr unsigned kDefaultWindowSize = 4096;
    static constexpr unsigned kDefaultWindowPercent = 90;
    /// Edits are recorded in pieces of at most this many bytes (the tracker's diff buffer).
    static constexpr unsigned kTrackChunk = 1024;

    DXmlDataObject();
    ~DXmlDataObject() override;
    DXmlDataObject(const DXmlDataObject&) = delete;
    DXmlDataObject& operator=(const DXmlDataObject&) = delete;

    // ---- DDataObject ----
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode Flush() override = 0;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    /// Parts keep their own streams: nothing moves.
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    // ---- The part's own operations ----
    /// Binds the stream buffer to the whole of `params->base.tableStream` and loads the tracker.
    /// 0 without doing anything when the parameters carry no stream.
    OSTX_NODISCARD virtual ResultCode Load(XmlDataLoadParams* params, unsigned partType);
    /// Replays the previous (next) change record of this part; `done` tells whether one was.
    OSTX_NODISCARD virtual ResultCode Undo(bool* done);
    OSTX_NODISCARD virtual ResultCode Redo(bool* done);
    /// Inserts `count` bytes at the stream buffer's position and records them. On any failure
    /// neither the stream nor the change record changes.
    OSTX_NODISCARD virtual ResultCode InsertAndTrack(const char* bytes, unsigned count);
    /// Removes `count` bytes at the stream buffer's position and records them; same guarantee.
    OSTX_NODISCARD virtual ResultCode RemoveAndTrack(unsigned count);

    /// The tokenizer's read callback over a DStreamBuffer (the context).
    static unsigned StreamBufferXMLCallback(void* context, unsigned wanted, char* buffer,
                                            unsigned* got);

    unsigned GetPartType() const { return m_partType; }
    DStreamBuffer* GetStreamBuffer() const { return m_streamBuffer.get(); }
    DXmlChangeTracker* GetChangeTracker() const { return m_tracker.get(); }
    DXMLTokenizer* GetTokenizer() { return &m_tokenizer; }

protected:
    /// Subclasses set their window before Load.
    void SetWindow(unsigned size, unsigned percent) {
        m_windowSize = size;
        m_windowPercent = percent;
    }

    unsigned m_partType = 0;
    DXMLTokenizer m_tokenizer;
    std::unique_ptr<DXmlChangeTracker> m_tracker;
    std::unique_ptr<DStreamBuffer> m_streamBuffer;
    unsigned m_windowSize = kDefaultWindowSize;
    unsigned m_windowPercent = kDefaultWindowPercent;
    std::unique_ptr<char[]> m_removeBuffer;

private:
    OSTX_NODISCARD ResultCode Replay(bool backwards, bool* done);
};
