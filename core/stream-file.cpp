#include "core/stream-file.h"

#include <algorithm>
#include <new>

#include "core/vfile.h"

VFileStream::~VFileStream() {
    Release();
}

void VFileStream::Release() {
    if (m_file == nullptr)
        return;
    if (!m_wasOpen)
        (void)m_file->Close(); // a destructor cannot report; writers flush first
    if (m_ownsFile)
        delete m_file;
    m_file = nullptr;
    m_ownsFile = false;
}

ResultCode VFileStream::Sync() {
    if (m_file == nullptr)
        return kErrNotInitialised;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    return open ? m_file->Sync() : kResultOk;
}

ResultCode VFileStream::Flush() {
    if (m_file == nullptr)
        return kErrNotInitialised;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    return open ? m_file->FlushBuffer() : kResultOk;
}

ResultCode VFileStream::InitWritable(VFile* file, bool ownCopy) {
    if (file == nullptr)
        return kErrBadArgument;
    m_readOnly = false;
    return InitInternal(file, 0, 0xFFFFFFFFu, ownCopy);
}

ResultCode VFileStream::InitReadOnly(VFile* file, unsigned start, unsigned end, bool ownCopy) {
    if (file == nullptr)
        return kErrBadArgument;
    m_readOnly = true;
    return InitInternal(file, start, end, ownCopy);
}

ResultCode VFileStream::InitReadOnlyShared(VFile* file, unsigned start, unsigned end) {
    if (file == nullptr)
        return kErrBadArgument;
    if (file->GetOpenMode() == VFile::kClosed)
        return InitReadOnly(file, start, end, true);
    Release();
    m_readOnly = true;
    // What the file still holds in its window must be on disk for the private reader.
    OSTX_TRY(file->FlushBuffer());
    auto* target = new (std::nothrow) VFile;
    if (target == nullptr)
        return kErrNoMemory;
    // Reads by position cost a system call each: a window as large as a stdio buffer keeps
    // small reads (decoders that ask for a few bytes at a time) from making one each.
    constexpr unsigned kReadAhead = 4096;
    ResultCode rc = target->OpenShared(*file);
    if (rc == 0)
        rc = target->SetBufferSize(kReadAhead);
    if (rc == 0 && end == 0xFFFFFFFFu)
        rc = target->GetFileSize(&end);
    if (rc == 0 && start > end)
        rc = kErrBadArgument;
    if (rc == 0)
        rc = target->Seek(start);
    if (rc != 0) {
        delete target; // closes the second descriptor
        return rc;
    }
    m_file = target;
    m_ownsFile = true;
    m_wasOpen = false;
    m_start = start;
    m_end = end;
    return 0;
}

ResultCode VFileStream::InitInternal(VFile* file, unsigned start, unsigned end, bool ownCopy) {
    Release();
    VFile* target = file;
    if (ownCopy) {
        target = new (std::nothrow) VFile;
        if (target == nullptr)
            return kErrNoMemory;
        ResultCode rc = target->Init(file);
        if (rc != 0) {
            delete target;
            return rc;
        }
        // The private copy reads the disk: bytes still in the caller's window must be there.
        if (file->GetOpenMode() != VFile::kClosed) {
            rc = file->FlushBuffer();
            if (rc != 0) {
                delete target;
                return rc;
            }
        }
    }
    m_file = target;
    m_ownsFile = ownCopy;
    bool open = false;
    (void)m_file->IsOpen(&open); // fails only for a null out-pointer
    m_wasOpen = open;
    ResultCode rc = 0;
    if (!open)
        rc = m_file->Open(m_readOnly ? VFile::kRead : VFile::kReadWrite);
    if (rc == 0 && end == 0xFFFFFFFFu)
        rc = m_file->GetFileSize(&end);
    if (rc == 0 && start > end)
        rc = kErrBadArgument;
    if (rc == 0) {
        m_start = start;
        m_end = end;
        rc = m_file->Seek(start);
    }
    if (rc != 0) {
        Release();
        m_start = m_end = 0;
    }
    return rc;
}

ResultCode VFileStream::SetOffsets(unsigned start, unsigned end) {
    if (m_file == nullptr)
        return kErrBadArgument;
    if (!m_readOnly)
        return kErrStreamOffsets;
    if (start > end)
        return kErrBadArgument;
    m_start = start;
    m_end = end;
    return m_file->Seek(start);
}

ResultCode VFileStream::GetVFileCopy(VFile* target) {
    if (target == nullptr || m_file == nullptr)
        return kErrBadArgument;
    return target->Init(m_file);
}

int VFileStream::AddRefStream() {
    return ++m_refCount;
}

int VFileStream::ReleaseStream() {
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode VFileStream::Read(unsigned count, void* buffer, unsigned* read) {
    if (read != nullptr)
        *read = 0;
    if (m_file == nullptr || buffer == nullptr)
        return kErrBadArgument;
    if (m_readOnly) {
        // Readers of a part of a file rely on never seeing the bytes behind it.
        unsigned position = 0;
        OSTX_TRY(m_file->Tell(&position));
        if (position >= m_end)
            return 0;
        count = std::min(count, m_end - position);
    }
    unsigned got = 0;
    ResultCode rc = m_file->Read(count, buffer, &got);
    if (rc == kErrFileEnd)
        rc = 0;
    if (read != nullptr)
        *read = got;
    return rc;
}

ResultCode VFileStream::Write(unsigned count, const void* data, unsigned* written) {
    if (written != nullptr)
        *written = 0;
    if (m_file == nullptr)
        return kErrBadArgument;
    if (m_readOnly)
        return kErrStreamReadOnly;
    ++m_writes;
    ResultCode rc = m_file->Write(count, data, written);
    // The window follows the file's size also after a partial write; a write failure is
    // the one reported.
    ResultCode sized = m_file->GetFileSize(&m_end);
    return rc ? rc : sized;
}

ResultCode VFileStream::Seek(unsigned position, SeekMode mode) {
    if (m_file == nullptr)
        return kErrBadArgument;
    int64_t target;
    switch (mode) {
    case kFromStart:
        target = int64_t(m_start) + position;
        break;
    case kFromCurrent: {
        unsigned current = 0;
        OSTX_TRY(m_file->Tell(&current));
        target = int64_t(current) + int32_t(position);
        break;
    }
    case kFromEnd:
        target = int64_t(m_end) + int32_t(position);
        break;
    default:
        return kErrFileBadSeekMode;
    }
    // Before the start Tell would have no answer; past 4 GiB no file can reach.
    if (target < int64_t(m_start) || target > int64_t(0xFFFFFFFFu))
        return kErrBadArgument;
    if (!m_readOnly && target > int64_t(m_end))
        ++m_writes; // a writable file grows to the target
    OSTX_TRY(m_file->Seek(unsigned(target)));
    if (!m_readOnly)
        OSTX_TRY(m_file->GetFileSize(&m_end));
    return 0;
}

ResultCode VFileStream::Tell(unsigned* position) {
    if (position == nullptr || m_file == nullptr)
        return kErrBadArgument;
    unsigned current = 0;
    OSTX_TRY(m_file->Tell(&current));
    *position = current > m_start ? current - m_start : 0;
    return 0;
}

ResultCode VFileStream::GetSize(unsigned* size) {
    if (size == nullptr || m_file == nullptr)
        return kErrBadArgument;
    *size = m_end - m_start;
    return 0;
}

ResultCode VFileStream::SetSize(unsigned size) {
    if (m_file == nullptr)
        return kErrBadArgument;
    if (m_readOnly)
        return kErrStreamReadOnly;
    ++m_writes;
    OSTX_TRY(m_file->SetFileSize(size));
    m_end = size;
    return 0;
}

ResultCode VFileStream::Copy(IZuvStream*) {
    return kErrNotImplemented;
}

ResultCode VFileStream::Insert(unsigned count, const void* data) {
    if (m_file == nullptr)
        return kErrBadArgument;
    if (m_readOnly)
        return kErrStreamReadOnly;
    ++m_writes;
    OSTX_TRY(m_file->Insert(data, count));
    return m_file->GetFileSize(&m_end);
}

ResultCode VFileStream::Delete(unsigned count) {
    if (m_file == nullptr)
        return kErrBadArgument;
    if (m_readOnly)
        return kErrStreamReadOnly;
    ++m_writes;
    OSTX_TRY(m_file->Remove(count));
    return m_file->GetFileSize(&m_end);
}
