// The part objects of an open presentation package. Every part the model loads keeps its XML in
// a part stream and changes it only by tracked insertion and removal of bytes, each recorded in
// the part's change file under the change of the model-wide log that was open, so that undo
// and redo restore a part byte for byte and a crash loses no edit that was recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "core/xml-tokenizer.h"

class IZuvShiftStream;
class VFile;
struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

class DStreamBuffer;
class DXmlChangeTracker;
class DXmlGenericChange;
class IPlatformExtender;

/// The base of the presentation's data objects: every operation does nothing by default.
class DDataObject {
public:
    virtual ~DDataObject() = default;
    /// Writes pending state back (each part class has its own).
    OSTX_NODISCARD virtual ResultCode Flush() = 0;
    OSTX_NODISCARD virtual ResultCode CheckData() { return kResultOk; }
    OSTX_NODISCARD virtual ResultCode StartChange() { return kResultOk; }
    OSTX_NODISCARD virtual ResultCode EndChange() { return kResultOk; }
    /// `*changed` tells whether any byte of the part changed.
    OSTX_NODISCARD virtual ResultCode Undo(bool* changed) {
        if (changed)
            *changed = false;
        return kResultOk;
    }
    OSTX_NODISCARD virtual ResultCode Redo(bool* changed) {
        if (changed)
            *changed = false;
        return kResultOk;
    }
    OSTX_NODISCARD virtual ResultCode FlushChangeFile() { return kResultOk; }
    OSTX_NODISCARD virtual ResultCode ResetChangeFile() { return kResultOk; }
    OSTX_NODISCARD virtual ResultCode TruncateChangeFile() { return kResultOk; }
    OSTX_NODISCARD virtual ResultCode ShiftDataPosition(unsigned position, int delta,
                                                        IZuvShiftStream* stream) = 0;
    virtual void Verify() {}
};

/// The presentation engine's load record.
struct DataLoadParams {
    IPlatformExtender* platform = nullptr;
    /// The part's working stream; null for a part without data.
    IZuvShiftStream* stream = nullptr;
    /// The change the model stands at (the generic change log's GetActiveChangeId).
    unsigned changeId = 0;
};

/// Finds and creates the change files of the working streams it manages; it owns the files.
class IXmlTempFileManager {
public:
    /// The change file of `stream`: kErrPptxNoChangeFile when it has none yet (`*file`
    /// untouched), kErrPptxNotManaged for a stream that is not the manager's.
    OSTX_NODISCARD virtual ResultCode GetChangeFile(IZuvShiftStream* stream, VFile** file) = 0;
    /// Creates the change file of `stream`, open for reading and writing, and records it as
    /// recoverable in the saved state. kErrPptxChangeFileExists, kErrPptxNotManaged,
    /// kErrPptxNoMemory.
    OSTX_NODISCARD virtual ResultCode CreateChangeFile(IZuvShiftStream* stream, VFile** file) = 0;
    /// Positions the source package on part `partName` and gives its archive handle (the
    /// entry not yet opened). kErrNotImplemented from a manager without a source package.
    OSTX_NODISCARD virtual ResultCode LocateZipPartInSource(const char* partName,
                                                            UnzipArchive** archive) {
        (void)partName;
        (void)archive;
        return kErrNotImplemented;
    }

protected:
    virtual ~IXmlTempFileManager() = default;
};

struct XmlDataLoadParams {
    DataLoadParams base;
    DXmlGenericChange* genericChange = nullptr;
    IXmlTempFileManager* tempFileManager = nullptr;
    /// The part's name in the package (no leading '/').
    const char* partName = nullptr;
    /// The part records its changes.
    bool trackChanges = false;
};

class DXmlDataObject : public DDataObject {
public:
    static constexpr unsigned kDefaultBufferSize = 4096;
    static constexpr unsigned kDefaultBufferPercent = 90;
    /// Edits are recorded in pieces of at most this many bytes (the tracker's diff buffer).
    static constexpr unsigned kTrackPiece = 1024;

    DXmlDataObject();
    ~DXmlDataObject() override;
    DXmlDataObject(const DXmlDataObject&) = delete;
    DXmlDataObject& operator=(const DXmlDataObject&) = delete;

    OSTX_NODISCARD ResultCode Flush() override = 0;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    /// Replays the part's record of the change being undone (last diff first) or redone.
    OSTX_NODISCARD ResultCode Undo(bool* changed) override;
    OSTX_NODISCARD ResultCode Redo(bool* changed) override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned, int, IZuvShiftStream*) override {
        return kResultOk;
    }

    /// Binds the part to its working stream (a stream buffer over all of it) and, when asked,
    /// loads its change tracker. 0 without doing anything for a record without a stream.
    OSTX_NODISCARD virtual ResultCode Load(XmlDataLoadParams* params);
    /// Inserts `count` bytes at the stream buffer's position and records them. On a failure
    /// neither the part nor its record changes.
    OSTX_NODISCARD virtual ResultCode InsertAndTrack(const void* bytes, unsigned count);
    /// Removes `count` bytes at the position and records them, with the same guarantee.
    OSTX_NODISCARD virtual ResultCode RemoveAndTrack(unsigned count);
    /// Called after each replayed diff, for parts that cache byte offsets.
    OSTX_NODISCARD virtual ResultCode ApplyUndoRedoShift(unsigned, int) { return kResultOk; }

    DStreamBuffer* GetStreamBuffer() const { return m_streamBuffer.get(); }
    DXmlChangeTracker* GetChangeTracker() const { return m_tracker.get(); }
    DXMLTokenizer* GetTokenizer() { return &m_tokenizer; }

protected:
    /// Stream-buffer settings for Load.
    void SetBufferSettings(unsigned size, unsigned percent) {
        m_bufferSize = size;
        m_bufferPercent = percent;
    }
    OSTX_NODISCARD ResultCode Replay(bool undo, bool* changed);
    /// Inserts `child` (XML text) at `position` with InsertAndTrack.
    OSTX_NODISCARD ResultCode InsertTextAt(unsigned position, const char* child, size_t length);
    /// Turns the empty-element tag `name` ending at `tagEnd` ("<x .../>") into a start tag, the
    /// XML `child` and the end tag, as tracked edits.
    OSTX_NODISCARD ResultCode InsertIntoEmptyElement(unsigned tagEnd, const char* name,
                                                     const char* child, size_t length);

    DXMLTokenizer m_tokenizer;
    std::unique_ptr<DXmlChangeTracker> m_tracker;
    std::unique_ptr<DStreamBuffer> m_streamBuffer;
    unsigned m_bufferSize = kDefaultBufferSize;
    unsigned m_bufferPercent = kDefaultBufferPercent;
    std::unique_ptr<uint8_t[]> m_removeBuffer;
};

/// The tokenizer's codes as result codes: out of memory kErrPptxNoMemory, an attribute value
/// without quotation marks kErrPptxMalformedXml; a read callback's own failure unchanged.
OSTX_NODISCARD ResultCode XmlTokenizerResult(unsigned code);

} // namespace Brommel_Ostrane_Stagewell
