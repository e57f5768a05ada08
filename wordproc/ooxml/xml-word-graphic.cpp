// Pictures of the .docx model: the story part finds the picture's package part through its
// relationship, and the picture's bytes are read in place from the package: a stored entry
// through a window on the file, a deflated one through a raw-deflate stream over that window
// (APPNOTE 4.3.7: an entry's data follows its local header for the compressed size). Nothing
// is unpacked into a working file.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/platform-extender.h"

namespace {

constexpr int kZipStored = 0;
constexpr int kZipDeflated = 8;
/// Detect the picture's format from its bytes.
constexpr uint32_t kGraphicDetect = 8;

/// Frees the part name the story part handed out.
struct PathDeleter {
    void operator()(char* path) const { std::free(path); }
};

/// Releases a stream reference unless it was handed on.
struct StreamReleaser {
    void operator()(IZuvStream* stream) const {
        if (stream)
            (void)stream->ReleaseStream();
    }
};

} // namespace

void DXmlWordModel::ClosePictureSource() {
    if (m_pictureArchive)
        (void)unzClose(m_pictureArchive); // read only: closing cannot lose anything
    m_pictureArchive = nullptr;
    (void)m_pictureSource.Close(); // read only, as above
}

void DXmlWordModel::KeepPictureSource() {
    ClosePictureSource();
    if (m_file && m_file->GetOpenMode() != VFile::kClosed)
        (void)m_pictureSource.OpenShared(*m_file); // without it, PictureArchive opens by name
}

UnzipArchive* DXmlWordModel::PictureArchive() {
    if (!m_file || !m_file->GetPath())
        return nullptr;
    struct stat atPath {};
    if (::stat(m_file->GetPath(), &atPath) != 0)
        return nullptr;
    struct stat kept {};
    const int fd = m_pictureSource.NativeDescriptor();
    const bool current = fd >= 0 && ::fstat(fd, &kept) == 0 && kept.st_dev == atPath.st_dev &&
                         kept.st_ino == atPath.st_ino;
    if (!current) {
        // A save renamed a new package over the path (or nothing was kept): read that one.
        ClosePictureSource();
        if (m_pictureSource.Init(m_file.get()) != kResultOk ||
            m_pictureSource.Open(VFile::kRead) != kResultOk)
            return nullptr;
    }
    if (!m_pictureArchive) {
        // The directory is read once for all the pictures the pages draw from this file.
        m_pictureZip = ZipVFileContext{&m_pictureSource, 0};
        fill_vfile_open_filefunc(&m_pictureCallbacks, &m_pictureZip);
        m_pictureArchive = unzOpen2(kZipVFileName, &m_pictureCallbacks);
    }
    return m_pictureArchive;
}

ResultCode DXmlWordModel::GetGraphic(DomainType domain, uint32_t cp, bool /*drawnObject*/,
                                     GraphicType* graphic) {
    if (!graphic)
        return kErrBadArgument;
    *graphic = GraphicType{};
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part)
        return kErrMissingObject;
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    char* rawPath = nullptr;
    const ResultCode rc = part->GetGraphic(documentCp, graphic, &rawPath);
    std::unique_ptr<char, PathDeleter> path(rawPath);
    OSTX_TRY(rc);
    if (!path || !m_file || !m_extender)
        return kResultOk;

    // A picture the package does not hold, or a package that cannot be read again, is a
    // picture without bytes: it is drawn as a frame.
    UnzipArchive* archive = PictureArchive();
    if (!archive)
        return kResultOk;
    const char* name = path.get();
    if (*name == '/')
        ++name;
    // Part names compare without regard to ASCII case (ECMA-376 Part 2, 9.1.1.1): the exact
    // name first, then one that differs only in case.
    if (unzLocateFile(archive, name, 1) != ZipOk && unzLocateFile(archive, name, 2) != ZipOk)
        return kResultOk;
    uint32_t headerOffset = 0;
    uint32_t headerLength = 0;
    ZipEntryInfo info{};
    if (unzGetCurrentFileOffsetInfo(archive, &headerOffset, &headerLength, &info) != ZipOk)
        return kErrXmlWordCorruptPackage;
    // The entry's data must lie inside the package before any stream reads it: a damaged
    // directory could otherwise send the window past the file's end or round 32 bits.
    unsigned fileSize = 0;
    OSTX_TRY(m_pictureSource.GetFileSize(&fileSize));
    const uint64_t dataStart = uint64_t(headerOffset) + headerLength;
    const uint64_t dataEnd = dataStart + info.compressedSize;
    if (dataEnd > fileSize)
        return kErrXmlWordCorruptPackage;
    if (info.compressionMethod != kZipStored && info.compressionMethod != kZipDeflated)
        return kResultOk; // a method this reader does not inflate: no bytes
    graphic->dataOffset = uint32_t(dataStart);

    VFileStream* window = nullptr;
    if (m_extender->CreateVFileStream(&window) != kResultOk || !window)
        return kErrModelNoMemory;
    std::unique_ptr<IZuvStream, StreamReleaser> windowRef(window);
    // The window reads through a file of its own (sharing the kept opening), so it outlives
    // this query.
    if (window->InitReadOnlyShared(&m_pictureSource, unsigned(dataStart), unsigned(dataEnd)) !=
        kResultOk)
        return kResultOk;
    if (info.compressionMethod == kZipStored) {
        graphic->dataStream = windowRef.release();
    } else {
        VZlibStream* inflated = nullptr;
        if (m_extender->CreateVZLibStream(&inflated) != kResultOk || !inflated)
            return kErrModelNoMemory;
        std::unique_ptr<IZuvStream, StreamReleaser> inflatedRef(inflated);
        if (inflated->InitNoHeader(window, info.uncompressedSize) != kResultOk)
            return kResultOk;
        // The inflating stream holds its own reference to the window.
        graphic->dataStream = inflatedRef.release();
    }
    if (graphic->graphicKind == 0)
        graphic->graphicKind = kGraphicDetect;
    return kResultOk;
}
