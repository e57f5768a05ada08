#include "slides/engine/new-presentation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/vfile.h"
#include "core/zip.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace Brommel_Ostrane_Stagewell {

namespace new_presentation {

/// The package's parts in the order they are zipped; all deflated but the thumbnail.
constexpr const char* kPptxParts[] = {
    "[Content_Types].xml",
    "_rels/.rels",
    "docProps/app.xml",
    "docProps/core.xml",
    "docProps/thumbnail.jpeg",
    "ppt/presentation.xml",
    "ppt/_rels/presentation.xml.rels",
    "ppt/presProps.xml",
    "ppt/viewProps.xml",
    "ppt/tableStyles.xml",
    "ppt/theme/theme1.xml",
    "ppt/slideMasters/slideMaster1.xml",
    "ppt/slideMasters/_rels/slideMaster1.xml.rels",
    "ppt/slideLayouts/slideLayout1.xml",
    "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
    "ppt/slideLayouts/slideLayout2.xml",
    "ppt/slideLayouts/_rels/slideLayout2.xml.rels",
    "ppt/slides/slide1.xml",
    "ppt/slides/_rels/slide1.xml.rels",
};
constexpr const char kThumbnail[] = "docProps/thumbnail.jpeg";
constexpr const char kPptxFolder[] = "newPresentation";
constexpr const char kPptFile[] = "newPresentation.ppt";
/// No part of the template comes near this; a larger file is not one of ours.
constexpr unsigned kMaxPartBytes = 1u << 20;

ResultCode ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    ResultCode rc = file.GetFileSize(&size);
    if (rc == kResultOk && size > kMaxPartBytes)
        rc = kErrCannotHandle;
    if (rc == kResultOk) {
        out->assign(size, 0);
        if (size)
            rc = file.Read(size, out->data());
    }
    ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

/// The ZIP writer's file layer over a growing byte buffer.
struct MemoryZip {
    std::vector<uint8_t>* bytes;
    size_t position = 0;
    bool failed = false;
};

void* MemOpen(void* opaque, const char*, int) {
    return opaque;
}
uint32_t MemRead(void*, void* stream, void* buffer, uint32_t size) {
    auto* m = static_cast<MemoryZip*>(stream);
    size_t available = m->position < m->bytes->size() ? m->bytes->size() - m->position : 0;
    size_t n = std::min<size_t>(size, available);
    if (n)
        std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return uint32_t(n);
}
uint32_t MemWrite(void*, void* stream, const void* data, uint32_t size) {
    auto* m = static_cast<MemoryZip*>(stream);
    if (m->position + size > m->bytes->size())
        m->bytes->resize(m->position + size);
    if (size)
        std::memcpy(m->bytes->data() + m->position, data, size);
    m->position += size;
    return size;
}
uint32_t MemTell(void*, void* stream) {
    return uint32_t(static_cast<MemoryZip*>(stream)->position);
}
int MemSeek(void*, void* stream, uint32_t offset, int origin) {
    auto* m = static_cast<MemoryZip*>(stream);
    size_t base = origin == ZipSeekCur ? m->position : origin == ZipSeekEnd ? m->bytes->size() : 0;
    m->position = base + offset;
    return 0;
}
int MemClose(void*, void*) {
    return 0;
}
int MemError(void*, void* stream) {
    return static_cast<MemoryZip*>(stream)->failed ? 1 : 0;
}
int MemResize(void*, void* stream, uint32_t size) {
    static_cast<MemoryZip*>(stream)->bytes->resize(size);
    return 0;
}

} // namespace new_presentation

ResultCode ZipNewPptxTemplate(const char* folder, std::vector<uint8_t>* bytes) {
    namespace np = new_presentation;
    if (!folder || !bytes)
        return kErrBadArgument;
    // Every part is read before the archive starts, so that a missing one stops early.
    std::vector<std::vector<uint8_t>> parts;
    for (const char* name : np::kPptxParts) {
        parts.emplace_back();
        OSTX_TRY(np::ReadWhole(std::string(folder) + "/" + name, &parts.back()));
    }
    std::vector<uint8_t> out;
    np::MemoryZip memory{&out};
    ZipIoCallbacks callbacks{np::MemOpen,  np::MemRead,  np::MemWrite,  np::MemTell, np::MemSeek,
                             np::MemClose, np::MemError, np::MemResize, &memory};
    ZipArchive* archive = zipOpen2("template", ZipAppendCreate, nullptr, &callbacks);
    if (!archive)
        return kErrZipInternal;
    // A fixed date keeps the bytes the same from run to run.
    ZipFileInfo info{};
    info.date = ZipDateTime{0, 0, 0, 1, 0, 2026};
    int err = ZipOk;
    for (size_t i = 0; i < parts.size() && err == ZipOk; ++i) {
        const char* name = np::kPptxParts[i];
        const bool stored = std::strcmp(name, np::kThumbnail) == 0;
        err = zipOpenNewFileInZip(archive, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                  stored ? 0 : 8, stored ? 0 : 9);
        if (err == ZipOk && !parts[i].empty())
            err = zipWriteInFileInZip(archive, parts[i].data(), uint32_t(parts[i].size()));
        if (err == ZipOk)
            err = zipCloseFileInZip(archive);
    }
    if (err != ZipOk) {
        zipAbandon(archive);
        return TranslateMiniZipErrToCoreErr(err);
    }
    OSTX_TRY(TranslateMiniZipErrToCoreErr(zipClose(archive, nullptr)));
    *bytes = std::move(out);
    return kResultOk;
}

ResultCode GetNewPresentationBytes(uint32_t format, std::vector<uint8_t>* bytes) {
    namespace np = new_presentation;
    if (!bytes)
        return kErrBadArgument;
    const std::string resources = DResourceManagerCocoaTouch::GetResourceFolder();
    switch (format) {
    case kNewPresentationPpt:
        return np::ReadWhole(resources + "/" + np::kPptFile, bytes);
    case kNewPresentationPptx:
        return ZipNewPptxTemplate((resources + "/" + np::kPptxFolder).c_str(), bytes);
    default:
        return kErrBadArgument;
    }
}

namespace new_presentation {

ResultCode WriteBytes(VFile* file, const std::vector<uint8_t>& bytes) {
    unsigned written = 0;
    ResultCode rc = file->Write(unsigned(bytes.size()), bytes.data(), &written);
    if (rc == kErrFileDiskFull || (rc == kResultOk && written != bytes.size()))
        return kErrNewPresentationNotWritten;
    return rc;
}

} // namespace new_presentation

ResultCode WriteNewPresentation(VFile* file, uint32_t format) {
    if (!file)
        return kErrBadArgument;
    std::vector<uint8_t> bytes;
    OSTX_TRY(GetNewPresentationBytes(format, &bytes));
    return new_presentation::WriteBytes(file, bytes);
}

ResultCode CreateNewPresentationFile(VFile* file, uint32_t format) {
    if (!file)
        return kErrBadArgument;
    // The template is had before the file is touched: a template that cannot be read leaves
    // whatever was at the path alone.
    std::vector<uint8_t> bytes;
    OSTX_TRY(GetNewPresentationBytes(format, &bytes));
    // A create that fails late (at its close) may still have made the file, which then goes
    // like any half-written one; a file that was there before and could not be created over
    // is left as it was.
    bool existed = false;
    OSTX_TRY(file->Exists(&existed));
    ResultCode rc = file->Create();
    if (rc != kResultOk && existed)
        return rc == kErrFileDiskFull ? kErrNewPresentationNotWritten : rc;
    if (rc == kErrFileDiskFull)
        rc = kErrNewPresentationNotWritten;
    if (rc == kResultOk)
        rc = file->Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = new_presentation::WriteBytes(file, bytes);
    bool open = false;
    if (file->IsOpen(&open) == kResultOk && open) {
        // What is still buffered reaches the disk at the close.
        ResultCode closed = file->Close();
        if (rc == kResultOk)
            rc = closed == kErrFileDiskFull ? kErrNewPresentationNotWritten : closed;
    }
    if (rc != kResultOk) {
        // The half-written file goes; its removal failing changes nothing for the caller.
        (void)file->Destroy();
    }
    return rc;
}

ResultCode CreateNewPresentationFile(const char* path, uint32_t format) {
    if (!path || !*path)
        return kErrBadArgument;
    VFile file;
    OSTX_TRY(file.Init(path));
    return CreateNewPresentationFile(&file, format);
}

} // namespace Brommel_Ostrane_Stagewell
