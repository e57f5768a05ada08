// Unpacking a package: the main part into its part store, and the parts that the main part's
// relationships name (notes, comments and their relationships, styles, fonts, numbering) into
// working files of the document's scratch folder.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/freespace.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-part-names.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/working-file.h"

namespace {

/// The relationship types' common start (transitional ECMA-376 Part 1).
constexpr char kRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

/// Exact lookups: the package's part names are found as the relationships spell them.
constexpr int kCaseSensitive = 1;

/// A heap copy of `length` bytes of `text` followed by `spare` zero bytes, or null.
char* HeapCopy(const char* text, size_t length, size_t spare) {
    char* copy = static_cast<char*>(std::calloc(length + spare + 1, 1));
    if (copy && length)
        std::memcpy(copy, text, length);
    return copy;
}

} // namespace

ResultCode DXmlWordModel::DoesFileExistInArchive(UnzipArchive* archive, const char* name,
                                                 bool* exists) {
    if (!archive || !name || !exists)
        return kErrBadArgument;
    *exists = false;
    const int zr = unzLocateFile(archive, name, kCaseSensitive);
    if (zr == ZipEndOfList)
        return kResultOk;
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    *exists = true;
    return kResultOk;
}

ResultCode DXmlWordModel::DecompressFile(UnzipArchive* archive, IZuvShiftStream* target,
                                         const char* name, char* buffer, unsigned size) {
    if (!archive || !target || !name || !buffer || size == 0)
        return kErrBadArgument;
    int zr = unzLocateFile(archive, name, kCaseSensitive);
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    // A hostile package may declare parts far larger than the disk: ask before writing. The
    // reader never delivers more than the declared size.
    ZipEntryInfo info{};
    zr = unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    if (IFreeSpaceChecker* checker = m_extender ? m_extender->GetFreeSpaceChecker() : nullptr) {
        bool enough = false;
        OSTX_TRY(checker->IsEnoughSpace(info.uncompressedSize, &enough));
        if (!enough)
            return kErrFileDiskFull;
    }
    zr = unzOpenCurrentFile(archive);
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    ResultCode rc = kResultOk;
    for (;;) {
        const int n = unzReadCurrentFile(archive, buffer, size);
        if (n < 0) {
            rc = TranslateMiniZipErrToCoreErr(n);
            break;
        }
        if (n == 0)
            break;
        unsigned written = 0;
        rc = target->Write(unsigned(n), buffer, &written);
        if (rc == kResultOk && written != unsigned(n))
            rc = kErrFileDiskFull;
        if (rc != kResultOk)
            break;
    }
    // The CRC-32 is checked once the whole entry is read: a damaged part fails here.
    zr = unzCloseCurrentFile(archive);
    if (rc == kResultOk && zr != ZipOk)
        rc = TranslateMiniZipErrToCoreErr(zr);
    return rc;
}

ResultCode DXmlWordModel::InitWorkingFileStream(const char* partName, const char* fileName,
                                                PartStream which, char* buffer, unsigned size) {
    if (!partName || !fileName)
        return kResultOk;
    bool exists = false;
    OSTX_TRY(DoesFileExistInArchive(m_archive, partName, &exists));
    if (!exists)
        return kResultOk;
    auto* stream = new (std::nothrow) VFileStream();
    if (!stream)
        return kErrModelNoMemory;
    m_partStreams[which] = stream;
    OSTX_TRY(CreateWorkingFile(m_extender, &m_partFiles[which], fileName, m_prefix));
    OSTX_TRY(stream->InitWritable(&m_partFiles[which], true));
    return DecompressFile(m_archive, stream, partName, buffer, size);
}

ResultCode DXmlWordModel::GetRelationshipPartName(const char* partName, char** name) {
    if (!partName || !name)
        return kErrBadArgument;
    *name = nullptr;
    const size_t length = std::strlen(partName);
    if (length == 0) {
        *name = HeapCopy("", 0, 12);
        return *name ? kResultOk : kErrModelNoMemory;
    }
    const char* slash = std::strrchr(partName, '/');
    const size_t folder = slash ? size_t(slash - partName) + 1 : 0;
    std::string text(partName, folder);
    text += "_rels/";
    text.append(partName + folder, length - folder);
    text += ".rels";
    *name = HeapCopy(text.data(), text.size(), 12);
    return *name ? kResultOk : kErrModelNoMemory;
}

ResultCode DXmlWordModel::GetRelationshipPartBasePath(const char* relsName, char** path) {
    if (!relsName || !path)
        return kErrBadArgument;
    *path = nullptr;
    const char* slash = std::strrchr(relsName, '/');
    const size_t last = slash ? size_t(slash - relsName) : 0;
    // Everything before the "_rels" folder, keeping the slash before it.
    const size_t keep = last > 5 ? last - 5 : 0;
    *path = HeapCopy(relsName, keep, 0);
    return *path ? kResultOk : kErrModelNoMemory;
}

ResultCode DXmlWordModel::GetSupportingPartNames(IZuvStream* stream, const char* base,
                                                 SupportingPartNames* names) {
    if (!stream || !names)
        return kErrBadArgument;
    const size_t prefixLength = sizeof kRelationshipsNamespace - 1;
    const unsigned rc = ReadRelationships(
        stream, base ? base : "", [&](const RelationshipEntry& entry) -> unsigned {
            // A part kept outside the package is none of the model's parts.
            if (entry.external || entry.type.size() <= prefixLength ||
                entry.type.compare(0, prefixLength, kRelationshipsNamespace) != 0)
                return kResultOk;
            const std::string last = entry.type.substr(prefixLength);
            for (unsigned i = SupportingPartNames::kFootnotes; i < SupportingPartNames::kCount; ++i)
                if (last == SupportingPartNames::kTypeNames[i])
                    return names->Set(i, entry.resolved.data(), entry.resolved.size());
            return kResultOk;
        });
    switch (rc) {
    case kXMLOk:
        return kResultOk;
    case kXMLEndOfInput:
        return kErrNotInitialised; // no "Relationships" root
    case kXMLOutOfMemory:
        return kErrModelNoMemory;
    case kXMLBadAttribute:
        return kErrXmlWordCorruptPackage;
    default:
        return rc;
    }
}

ResultCode DXmlWordModel::OpenMainStore() {
    m_mainStore = new (std::nothrow) DPZFile();
    if (!m_mainStore)
        return kErrModelNoMemory;
    OSTX_TRY(CreateWorkingFile(m_extender, &m_mainArchive, XmlWorkingFile::kMainArchive, m_prefix));
    OSTX_TRY(CreateWorkingFile(m_extender, &m_mainTempA, XmlWorkingFile::kMainTempA, m_prefix));
    OSTX_TRY(CreateWorkingFile(m_extender, &m_mainTempB, XmlWorkingFile::kMainTempB, m_prefix));
    return m_mainStore->Open(&m_mainArchive, kMainPartSize, &m_mainTempA, &m_mainTempB);
}

ResultCode DXmlWordModel::DecompressFiles(UnzipArchive* archive) {
    if (!archive || archive != m_archive)
        return kErrBadArgument;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kUnpackBufferSize]);
    if (!buffer)
        return kErrModelNoMemory;
    char* const* names = m_partNames.names;
    OSTX_TRY(OpenMainStore());
    // The package's main part goes in as stored pieces: deflating it again at every open costs
    // more than the file space it saves; pieces written back after edits are deflated.
    m_mainStore->SetStorePartsUncompressed(true);
    const ResultCode unpacked =
        DecompressFile(archive, m_mainStore, names[SupportingPartNames::kMainDocument],
                       buffer.get(), kUnpackBufferSize);
    m_mainStore->SetStorePartsUncompressed(false);
    OSTX_TRY(unpacked);

    char* made = nullptr;
    OSTX_TRY(GetRelationshipPartName(names[SupportingPartNames::kMainDocument], &made));
    HeapText relsName(made);
    OSTX_TRY(InitWorkingFileStream(relsName.get(), kPartFileNames[kMainRelationships],
                                   kMainRelationships, buffer.get(), kUnpackBufferSize));
    if (m_partStreams[kMainRelationships]) {
        OSTX_TRY(GetRelationshipPartBasePath(relsName.get(), &made));
        HeapText base(made);
        OSTX_TRY(
            GetSupportingPartNames(m_partStreams[kMainRelationships], base.get(), &m_partNames));
    }

    static const struct {
        unsigned name;
        PartStream part, rels;
    } kNotes[] = {
        {SupportingPartNames::kFootnotes, kFootnotes, kFootnotesRelationships},
        {SupportingPartNames::kEndnotes, kEndnotes, kEndnotesRelationships},
        {SupportingPartNames::kComments, kComments, kCommentsRelationships},
    };
    for (const auto& n : kNotes) {
        const char* name = names[n.name];
        OSTX_TRY(InitWorkingFileStream(name, kPartFileNames[n.part], n.part, buffer.get(),
                                       kUnpackBufferSize));
        if (name && !m_partStreams[n.rels]) {
            OSTX_TRY(GetRelationshipPartName(name, &made));
            HeapText rels(made);
            OSTX_TRY(InitWorkingFileStream(rels.get(), kPartFileNames[n.rels], n.rels, buffer.get(),
                                           kUnpackBufferSize));
        }
    }
    OSTX_TRY(InitWorkingFileStream(names[SupportingPartNames::kStyles], kPartFileNames[kStyles],
                                   kStyles, buffer.get(), kUnpackBufferSize));
    OSTX_TRY(InitWorkingFileStream(names[SupportingPartNames::kFonts], kPartFileNames[kFonts],
                                   kFonts, buffer.get(), kUnpackBufferSize));
    OSTX_TRY(InitWorkingFileStream(names[SupportingPartNames::kNumbering],
                                   kPartFileNames[kNumbering], kNumbering, buffer.get(),
                                   kUnpackBufferSize));
    // What was just unpacked is the package's own content: a save copies it as it stands
    // until something writes to it.
    NoteSavedParts(m_file ? m_file->GetPath() : nullptr);
    return kResultOk;
}
