// Part streams: every XML part of an open package is read and edited through one. A part that
// was not changed is read straight out of the package (a read-only part stream over the entry's
// data, inflated on demand when the entry is compressed, never extracted); a part to be edited
// lives in a working file of the document's scratch folder (an editable part stream). Both
// present the same shift-stream interface, so a part object never knows which it holds.
#pragma once

#include <cstdint>

#include "core/stream.h"

class VFile;
struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;

class DXmlStream : public IZuvShiftStream {
public:
    enum StreamType : uint32_t { kReadOnlyStream = 0, kEditStream = 1 };

    /// Releases the inner stream.
    ~DXmlStream() override;

    int AddRefStream() override;
    /// The last release deletes the stream.
    int ReleaseStream() override;
    // Forwarded to the inner stream; kErrNotInitialised while the stream is unbound.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    /// Fills this stream with the bytes of `source` (an editable stream only).
    OSTX_NODISCARD ResultCode Copy(IZuvStream* source) override = 0;
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;

    /// Re-points a read-only stream at its part in a package rewritten by a save; an editable
    /// stream ignores it.
    OSTX_NODISCARD virtual ResultCode UpdateSource(IPlatformExtender* platform,
                                                   UnzipArchive* archive, VFile* package,
                                                   const char* partName) = 0;
    /// Ends the binding; an editable stream closes its working file, with `discard` removing
    /// (or, where the platform reuses working files, emptying) it.
    OSTX_NODISCARD virtual ResultCode Close(IPlatformExtender* platform, bool discard) = 0;
    virtual void SetIsEdited(bool edited) = 0;
    virtual bool GetIsEdited() const = 0;
    virtual StreamType GetStreamType() const = 0;

    IZuvShiftStream* GetInnerStream() const { return m_inner; }

protected:
    DXmlStream() = default;
    void ReleaseInner();

    int m_refCount = 1;
    /// The stream that does the work (a VFileStream or a VZlibStream), one reference.
    IZuvShiftStream* m_inner = nullptr;
};

class DXmlReadOnlyStream : public DXmlStream {
public:
    DXmlReadOnlyStream() = default;

    /// Binds the stream to the package entry `partName` (names compare without case): a stored
    /// entry is read straight from the package file, a deflated one through an inflater. The
    /// stream reads through its own handle on the package file, so several part streams and the
    /// archive may read at once. The entry's data range must lie inside the file, a stored
    /// entry's two sizes must agree, and encrypted entries and methods other than stored and
    /// deflated are refused (kErrZipBadArchive); kErrZipEndOfList for a missing entry;
    /// kErrPptxNoMemory.
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* platform, UnzipArchive* archive,
                                   VFile* package, const char* partName);

    /// Reads with an out-count that may be null.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    /// kErrNotImplemented.
    OSTX_NODISCARD ResultCode Copy(IZuvStream* source) override;
    /// Close, then Init over the new package when both the archive and the file are given
    /// (else the stream stays unbound and 0 is returned).
    OSTX_NODISCARD ResultCode UpdateSource(IPlatformExtender* platform, UnzipArchive* archive,
                                           VFile* package, const char* partName) override;
    OSTX_NODISCARD ResultCode Close(IPlatformExtender* platform, bool discard) override;
    void SetIsEdited(bool) override {}
    bool GetIsEdited() const override { return false; }
    StreamType GetStreamType() const override { return kReadOnlyStream; }
};

class DXmlEditStream : public DXmlStream {
public:
    DXmlEditStream() = default;

    /// Creates the empty working file `prefix` + `name` in the scratch folder and binds the
    /// stream to it.
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* platform, const char* prefix,
                                   const char* name);
    /// Binds the stream to the existing working file `name` of the scratch folder.
    OSTX_NODISCARD ResultCode InitExisting(IPlatformExtender* platform, const char* name);

    // Each change sets the edited flag.
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;
    /// Copies `source` from its start into this stream at this stream's start, 2,000 bytes at a
    /// time. kErrMissingObject for no source.
    OSTX_NODISCARD ResultCode Copy(IZuvStream* source) override;
    OSTX_NODISCARD ResultCode UpdateSource(IPlatformExtender*, UnzipArchive*, VFile*,
                                           const char*) override {
        return kResultOk;
    }
    /// Writes what the working file still buffers to disk.
    OSTX_NODISCARD ResultCode Sync();
    OSTX_NODISCARD ResultCode Close(IPlatformExtender* platform, bool discard) override;
    void SetIsEdited(bool edited) override { m_edited = edited; }
    bool GetIsEdited() const override { return m_edited; }
    StreamType GetStreamType() const override { return kEditStream; }

private:
    OSTX_NODISCARD ResultCode Bind(IPlatformExtender* platform, const char* fileName, bool create);

    bool m_edited = false;
};

} // namespace Brommel_Ostrane_Stagewell
