// The base of every data object of an open binary Word document, and the record that every
// object's Load is handed. Each data object owns one structure of the file, edits it in place in
// the working copies of the document's streams and records its edits in a change file of its
// own, so that undo and redo can be served object by object.
#pragma once

#include "core/result.h"

class IFib;
class DListenerManager;
class DDomainManager;
class DGenericChange;
class IPlatformExtender;
class IZuvShiftStream;
class DDataChangeMessage;
class PGWLocale;

/// The document model drives every object through these calls, in a fixed order (the data
/// messenger's array order): a change is bracketed by StartChange and EndChange; Undo and Redo
/// revert or re-apply the object's part of the change-log record the model has just loaded.
/// Change files group entries per change and stamp each with the change number current when
/// the change ended; the saved state moves the counters last, so on undo an object looks for
/// the stamp (current - 1) just behind its file position, on redo for (current) just ahead.
class DDataObject {
public:
    virtual ~DDataObject() = default;

    /// Closes the object's change file; with deleteFiles it is also emptied or deleted (see
    /// CloseWorkingFile).
    OSTX_NODISCARD virtual ResultCode UnLoad(bool deleteFiles);
    /// Writes everything buffered (stream windows, the change file's buffer) to the files.
    OSTX_NODISCARD virtual ResultCode Flush() = 0;
    /// Repairs or normalises the loaded structure after opening.
    OSTX_NODISCARD virtual ResultCode CheckData();
    /// A change begins; an object with a redo tail in its change file cuts it here.
    OSTX_NODISCARD virtual ResultCode StartChange();
    /// The change ends; the object completes (and stamps) the record it wrote, if any.
    OSTX_NODISCARD virtual ResultCode EndChange();
    /// Reads the change file backwards and leaves its position at the start of the record.
    OSTX_NODISCARD virtual ResultCode Undo();
    /// Reads the change file forwards and leaves its position after the end of the record.
    OSTX_NODISCARD virtual ResultCode Redo();
    OSTX_NODISCARD virtual ResultCode FlushChangeFile();
    /// Empties the change file (size 0).
    OSTX_NODISCARD virtual ResultCode ResetChangeFile();
    /// Cuts the change file at its current position.
    OSTX_NODISCARD virtual ResultCode TruncateChangeFile();
    /// Bytes of `stream` from `position` on moved by `delta`: windows over that stream that
    /// start after `position` move their origins by `delta`.
    OSTX_NODISCARD virtual ResultCode ShiftDataPosition(unsigned position, int delta,
                                                        const IZuvShiftStream* stream) = 0;
    /// A debugging consistency check; it never changes the data.
    virtual void Verify();
};

/// Filled by the model once per open and shared by every object's Load. The object does not
/// own any of the pointers.
struct DataLoadParams {
    /// Position (fc) and size (lcb) of each structure by its FIB pair number; told of size
    /// changes.
    IFib* fib = nullptr;
    /// Stream buffers broadcast their shift and size notices through it.
    DListenerManager* listenerManager = nullptr;
    DDomainManager* domainManager = nullptr;
    /// The model-wide change log: the current record (first CP, counts, kind) and, through its
    /// link to the saved state, the change counters.
    DGenericChange* genericChange = nullptr;
    /// Places working and change files in the document's scratch folder.
    IPlatformExtender* platformExtender = nullptr;
    /// The working copy of the table stream, over which objects keep their windows.
    IZuvShiftStream* tableStream = nullptr;
    /// The document's working-file prefix (decimal text), put before every file name.
    char* namePrefix = nullptr;
    /// The change number each object positions its change file at (0 on a fresh open).
    unsigned changeNumber = 0;
    DDataChangeMessage* dataChangeMessage = nullptr;
    /// Create change files that do not exist yet (a fresh open).
    bool createFiles = false;
    /// The engine's built-in style names, for the style sheet only; null unless the model was
    /// given a locale.
    const PGWLocale* styleDefaults = nullptr;
};
