// Saving a package. A save never edits the user's file: it writes a new package beside the
// target and renames it over the target once it is complete and on disk (core's SafeSave), so a
// failure at any step leaves the old package as it was and the document open with its edits.
// The new package holds the old one's entries in their order: every part whose working stream
// was not written since the package was unpacked or last saved (pictures, headers, theme, and
// unedited parts alike) is copied as it stands, without inflating or deflating it; the parts
// written since are deflated anew at level 1, "[Content_Types].xml" gains an Override for each
// part the model added (styles, fonts, numbering), and parts the package lacked come last.
//
// An encrypted package (ECMA-376 standard encryption) is saved the same way into its plain
// working package, which is then encrypted into a new copy of its container that replaces the
// user's file the same way.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "core/crypt-ooxml.h"
#include "core/safe-save.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-stream-callback.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/working-file.h"

namespace {

constexpr char kContentTypesName[] = "[Content_Types].xml";
/// The deflate level of rewritten parts, and the buffer they are copied through.
constexpr int kSaveLevel = 1;
constexpr unsigned kSaveBufferSize = 16384;
/// The DOS date of the entries the save adds: 1 January 1980, 00:00.
constexpr uint32_t kNewEntryDosDate = 0x00210000;

/// The parts whose content types a save makes sure of, in the order their Overrides are added.
const struct {
    unsigned saved; // index of the saved part
    const char* contentType;
} kListedParts[] = {
    {1 + DXmlWordModel::kNumbering,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
    {1 + DXmlWordModel::kFonts,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"},
    {1 + DXmlWordModel::kStyles,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
};

/// Whether two paths name the same file (the same path, or one inode). A path that does not
/// exist names no file yet.
bool SameFile(const char* a, const char* b) {
    if (!a || !b)
        return false;
    if (std::strcmp(a, b) == 0)
        return true;
    struct stat sa {};
    struct stat sb {};
    if (VFile::GetIo()->Stat(a, &sa) != 0 || VFile::GetIo()->Stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/// The size of the file at `path` (0 when it cannot be told: the write then finds out).
uint64_t FileSizeOf(const char* path) {
    struct stat st {};
    if (!path || VFile::GetIo()->Stat(path, &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

/// Whether an Override's part name (with its leading slash) names `partName` (without one).
/// Part names compare without regard to ASCII case (ECMA-376 Part 2, 9.1.1.1).
bool NamesPart(const char* overrideName, const char* partName) {
    if (!overrideName || !partName)
        return false;
    if (*overrideName == '/')
        ++overrideName;
    return strcasecmp(overrideName, partName) == 0;
}

} // namespace

// ---- Which parts changed ----

IZuvStream* DXmlWordModel::SavedPartStream(unsigned index) const {
    if (index == 0)
        return m_mainStore;
    return index < kSavedPartCount ? m_partStreams[index - 1] : nullptr;
}

uint64_t DXmlWordModel::SavedPartWrites(unsigned index) const {
    if (index == 0)
        return m_mainStore ? m_mainStore->GetWriteCount() : 0;
    const VFileStream* stream = index < kSavedPartCount ? m_partStreams[index - 1] : nullptr;
    return stream ? stream->GetWriteCount() : 0;
}

void DXmlWordModel::NoteSavedParts(const char* packagePath) {
    struct stat st {};
    m_notedPackage = packagePath && VFile::GetIo()->Stat(packagePath, &st) == 0;
    m_notedDevice = m_notedPackage ? uint64_t(st.st_dev) : 0;
    m_notedInode = m_notedPackage ? uint64_t(st.st_ino) : 0;
    for (unsigned i = 0; i < kSavedPartCount; ++i) {
        m_savedStreams[i] = m_notedPackage ? SavedPartStream(i) : nullptr;
        m_savedWrites[i] = SavedPartWrites(i);
    }
}

bool DXmlWordModel::IsNotedPackage(const char* packagePath) const {
    struct stat st {};
    return m_notedPackage && packagePath && VFile::GetIo()->Stat(packagePath, &st) == 0 &&
           uint64_t(st.st_dev) == m_notedDevice && uint64_t(st.st_ino) == m_notedInode;
}

bool DXmlWordModel::IsPartWrittenSinceSave(unsigned index) const {
    if (index >= kSavedPartCount)
        return false;
    const IZuvStream* stream = SavedPartStream(index);
    if (!stream)
        return false;
    // A stream made after the unpacking (a part the package lacked, a resumed document's)
    // never held what the package holds as far as the model knows.
    return m_savedStreams[index] != stream || m_savedWrites[index] != SavedPartWrites(index);
}

// ---- Building blocks ----

ResultCode DXmlWordModel::GenerateChecksum(VFile* file, uint32_t* checksum) {
    // One checksum for both document models: the one a .doc's file signature carries.
    return DWordModel::GenerateChecksum(file, checksum);
}

ResultCode DXmlWordModel::WriteStreamToZip(ZipArchive* writer, IZuvStream* stream, const char* name,
                                           const ZipFileInfo* info) {
    ZipFileInfo entry{};
    entry.dosDate = kNewEntryDosDate;
    if (info) {
        entry.dosDate = info->dosDate ? info->dosDate : kNewEntryDosDate;
        entry.externalAttributes = info->externalAttributes;
    }
    const ResultCode rc = zipWriteStreamEntry(writer, stream, name, entry, kSaveLevel);
    return rc == kErrNoMemory ? kErrModelNoMemory : rc;
}

ResultCode DXmlWordModel::AddOverrideToContentTypes(IZuvShiftStream* stream, const char* partName,
                                                    const char* contentType,
                                                    std::string_view prefix) {
    if (!stream || !partName || !contentType)
        return kErrBadArgument;
    // Part names come from the package's relationships (already escaped as XML) or are the
    // model's own plain names: they go in as they stand.
    std::string element = "<";
    element += prefix;
    element += "Override PartName=\"/";
    element += partName;
    element += "\" ContentType=\"";
    element += contentType;
    element += "\"/>";
    return stream->Insert(unsigned(element.size()), element.data());
}

ResultCode DXmlWordModel::CheckSaveSpace(const char* path, uint64_t bytes) {
    if (!m_extender)
        return kErrNotInitialised;
    VFile target;
    OSTX_TRY(target.Init(path));
    uint32_t free = 0;
    const ResultCode rc = m_extender->GetFreeDiskSpace(&target, &free);
    if (rc == kErrPlatformNotProvided)
        return kResultOk; // a platform that cannot tell: the write itself reports a full disk
    OSTX_TRY(rc);
    // The answer is capped at 0xFFFFFFFF bytes: a cap means "at least that much".
    if (free != 0xFFFFFFFFu && uint64_t(free) < bytes + kSaveSpaceMargin)
        return kErrModelDiskFullSaving;
    return kResultOk;
}

// ---- The plain package ----

ResultCode DXmlWordModel::WritePackage(const char* sourcePath, const char* targetPath,
                                       bool replaceStreams, uint32_t* checksum) {
    if (!sourcePath || !targetPath)
        return kErrBadArgument;
    const char* const* names = m_partNames.names;
    // The package names of the saved parts, in saved-part order.
    HeapText relsNames[4];
    const char* partNames[kSavedPartCount] = {};
    if (replaceStreams) {
        static const struct {
            unsigned name;
            unsigned part, rels;
        } kStories[] = {
            {SupportingPartNames::kMainDocument, 0, 1 + kMainRelationships},
            {SupportingPartNames::kFootnotes, 1 + kFootnotes, 1 + kFootnotesRelationships},
            {SupportingPartNames::kEndnotes, 1 + kEndnotes, 1 + kEndnotesRelationships},
            {SupportingPartNames::kComments, 1 + kComments, 1 + kCommentsRelationships},
        };
        for (unsigned i = 0; i < 4; ++i) {
            const char* name = names[kStories[i].name];
            if (!name)
                continue;
            char* made = nullptr;
            OSTX_TRY(GetRelationshipPartName(name, &made));
            relsNames[i].reset(made);
            partNames[kStories[i].part] = name;
            partNames[kStories[i].rels] = made;
        }
        partNames[1 + kStyles] = names[SupportingPartNames::kStyles];
        partNames[1 + kFonts] = names[SupportingPartNames::kFonts];
        partNames[1 + kNumbering] = names[SupportingPartNames::kNumbering];
    }
    bool rewrite[kSavedPartCount] = {};
    uint64_t rewrittenSize = 0;
    // The streams match the entries of the file they were noted against, and no other: a
    // package the save did not write (a failed save as went back to it, a package replaced
    // meanwhile) gets every part anew.
    const bool noted = IsNotedPackage(sourcePath);
    for (unsigned i = 0; i < kSavedPartCount; ++i) {
        IZuvStream* stream = SavedPartStream(i);
        if (!replaceStreams || !stream || !partNames[i])
            continue;
        rewrite[i] = !noted || IsPartWrittenSinceSave(i);
        unsigned size = 0;
        if (rewrite[i])
            OSTX_TRY(stream->GetSize(&size));
        rewrittenSize += size;
    }
    // The new file: at most the old one, every part written anew (deflate may add a little)
    // and the Overrides; the old file stays until the new one is complete.
    OSTX_TRY(CheckSaveSpace(targetPath,
                            FileSizeOf(sourcePath) + rewrittenSize + rewrittenSize / 512 + 4096));

    SafeSave save;
    OSTX_TRY(save.Begin(targetPath, SafeSave::kEmpty));
    VFile* out = save.File();
    if (!replaceStreams) {
        // Nothing written since the package was read: the same bytes.
        VFile source;
        OSTX_TRY(source.Init(sourcePath));
        OSTX_TRY(source.CopyTo(out));
        if (checksum)
            OSTX_TRY(GenerateChecksum(out, checksum));
        return save.Commit();
    }

    VFile sourceFile;
    OSTX_TRY(sourceFile.Init(sourcePath));
    OSTX_TRY(sourceFile.SetBufferSize(kSaveBufferSize));
    ZipVFileSide in(&sourceFile);
    int zerr = 0;
    UnzipArchive* reader = unzOpen2WithError(kZipVFileName, &in.callbacks, &zerr);
    if (!reader)
        return in.context.lastError ? static_cast<ResultCode>(in.context.lastError)
                                    : TranslateMiniZipErrToCoreErr(zerr);
    struct ReaderCloser {
        UnzipArchive* r;
        ~ReaderCloser() { (void)unzClose(r); } // read only
    } closeReader{reader};

    // "[Content_Types].xml": an Override for every listed part that has none, before the
    // "Types" end tag. A package that names them all keeps its entry as it stands.
    VFile typesFile;
    VFileStream* types = nullptr;
    struct TypesCleanup {
        VFile& file;
        VFileStream*& stream;
        IPlatformExtender* extender;
        ~TypesCleanup() {
            if (stream)
                stream->ReleaseStream();
            if (file.GetPath())
                (void)CloseWorkingFile(extender, &file, true); // scratch: nothing to keep
        }
    } typesCleanup{typesFile, types, m_extender};
    bool patchTypes = false;
    {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSaveBufferSize]);
        types = new (std::nothrow) VFileStream();
        if (!buffer || !types)
            return kErrModelNoMemory;
        OSTX_TRY(
            CreateWorkingFile(m_extender, &typesFile, XmlWorkingFile::kContentTypes, m_prefix));
        OSTX_TRY(types->InitWritable(&typesFile, true));
        ResultCode rc =
            DecompressFile(reader, types, kContentTypesName, buffer.get(), kSaveBufferSize);
        if (rc == kErrZipEndOfList)
            rc = kErrXmlWordCorruptPackage;
        OSTX_TRY(rc);
        OSTX_TRY(types->Seek(0, IZuvStream::kFromStart));
        DXMLTokenizer tokenizer;
        tokenizer.SetPrefixBindings(kXMLPackagePartBindings); // under any prefix
        unsigned tr = tokenizer.Initialize(ZuvStreamXMLCallback, types);
        bool listed[3] = {};
        unsigned endTag = 0;
        std::string prefix; // of the root as written, with its colon: the Overrides' own
        bool found = false;
        DXMLTokenizerItem item{};
        while (tr == kXMLOk && !found) {
            tr = tokenizer.ParseItem(&item);
            if (tr != kXMLOk)
                break;
            if ((item.type == XMLItemEmptyTag || item.type == XMLItemStartTag) &&
                std::strcmp(item.name, "Override") == 0) {
                const char* partName = item.GetXMLAttrValue("PartName");
                for (unsigned k = 0; k < 3; ++k)
                    listed[k] = listed[k] || NamesPart(partName, partNames[kListedParts[k].saved]);
            } else if (item.type == XMLItemEndTag && std::strcmp(item.name, "Types") == 0) {
                endTag = item.start;
                found = true;
                uint32_t length = 0;
                const char* written = tokenizer.WrittenName(item, &length);
                const std::string_view name(written, length);
                prefix = name.substr(0, name.size() - std::strlen("Types"));
            }
        }
        if (!found)
            return tr == kXMLOutOfMemory ? kErrModelNoMemory : kErrXmlWordCorruptPackage;
        // Each insertion goes before the one made before it: insert in reverse so the
        // Overrides read numbering, fonts, styles.
        for (unsigned k = 3; k-- > 0;) {
            const char* partName = partNames[kListedParts[k].saved];
            if (listed[k] || !partName || !SavedPartStream(kListedParts[k].saved))
                continue;
            // A part the package holds keeps the content type the package gives it.
            bool held = false;
            OSTX_TRY(DoesFileExistInArchive(reader, partName, &held));
            if (held)
                continue;
            OSTX_TRY(types->Seek(endTag, IZuvStream::kFromStart));
            OSTX_TRY(
                AddOverrideToContentTypes(types, partName, kListedParts[k].contentType, prefix));
            patchTypes = true;
        }
    }

    // The new package: the old entries in their order, then the parts the package lacked.
    OSTX_TRY(out->Close()); // the ZIP writer opens it again
    ZipVFileSide outSide(out);
    ZipArchive* writer = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &outSide.callbacks);
    if (!writer)
        return outSide.context.lastError ? static_cast<ResultCode>(outSide.context.lastError)
                                         : kErrFileCannotOpen;
    ResultCode rc = kResultOk;
    bool written[kSavedPartCount] = {};
    std::string name;
    int zr = unzGoToFirstFile(reader);
    while (rc == kResultOk && zr == ZipOk) {
        ZipEntryInfo info{};
        zr = unzGetCurrentFileInfo(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (zr == ZipOk) {
            name.assign(info.nameLength + 1, '\0');
            zr = unzGetCurrentFileInfo(reader, &info, name.data(), uint32_t(name.size()), nullptr,
                                       0, nullptr, 0);
            name.resize(info.nameLength);
        }
        if (zr != ZipOk)
            break;
        unsigned part = kSavedPartCount;
        for (unsigned i = 0; i < kSavedPartCount && part == kSavedPartCount; ++i)
            if (rewrite[i] && !written[i] && name == partNames[i])
                part = i;
        ZipFileInfo kept{};
        kept.dosDate = info.dosDate;
        kept.externalAttributes = info.externalAttributes;
        if (part < kSavedPartCount) {
            rc = WriteStreamToZip(writer, SavedPartStream(part), name.c_str(), &kept);
            written[part] = true;
        } else if (patchTypes && name == kContentTypesName) {
            rc = WriteStreamToZip(writer, types, name.c_str(), &kept);
            patchTypes = false;
        } else {
            const int copied = zipCopyEntryRaw(reader, writer);
            if (copied != ZipOk)
                rc = ZipVFileResult(copied, outSide, &in);
        }
        if (rc == kResultOk)
            zr = unzGoToNextFile(reader);
    }
    if (rc == kResultOk && zr != ZipEndOfList)
        rc = ZipVFileResult(zr, outSide, &in);
    if (rc == kErrZipIo)
        rc = ZipVFileResult(ZipErrIo, outSide, &in);
    // Parts the package did not hold: a part it lacked, and the same part under the name it
    // is saved as. The stream's whole content goes in, written or not.
    for (unsigned i = 0; i < kSavedPartCount && rc == kResultOk; ++i) {
        if (written[i] || !partNames[i] || !SavedPartStream(i))
            continue;
        if (!rewrite[i]) {
            bool exists = false;
            rc = DoesFileExistInArchive(reader, partNames[i], &exists);
            if (rc != kResultOk || exists)
                continue;
        }
        rc = WriteStreamToZip(writer, SavedPartStream(i), partNames[i]);
        if (rc == kErrZipIo)
            rc = ZipVFileResult(ZipErrIo, outSide, &in);
    }
    if (rc != kResultOk) {
        zipAbandon(writer);
        return rc;
    }
    zr = zipWriteDirectory(writer, nullptr);
    if (zr != ZipOk) {
        zipAbandon(writer); // a failed directory keeps the handle
        return ZipVFileResult(zr, outSide);
    }
    zr = zipCloseWritten(writer); // frees the handle either way
    if (zr != ZipOk)
        return ZipVFileResult(zr, outSide);
    OSTX_TRY(out->Open(VFile::kReadWrite)); // the writer closed it; the commit syncs it
    if (checksum)
        OSTX_TRY(GenerateChecksum(out, checksum));
    return save.Commit();
}

// ---- The model's hooks ----

ResultCode DXmlWordModel::ModelSpecificSave(const char* sourcePath, const char* targetPath,
                                            bool replaceStreams, uint32_t* checksum) {
    if (!sourcePath || !targetPath || !m_file)
        return kErrBadArgument;
    if (IsEncrypted())
        return SaveEncrypted(sourcePath, targetPath, replaceStreams, checksum);
    OSTX_TRY(WritePackage(sourcePath, targetPath, replaceStreams, checksum));
    // The document's own package now holds every stream as it is (a copy elsewhere does not).
    if (replaceStreams && m_file->GetPath() && std::strcmp(m_file->GetPath(), targetPath) == 0)
        NoteSavedParts(targetPath);
    return kResultOk;
}

ResultCode DXmlWordModel::SaveEncrypted(const char* plainPath, const char* targetPath,
                                        bool replaceStreams, uint32_t* checksum) {
    if (!m_encryption || !m_encryptedSource.GetPath())
        return kErrMissingObject;
    // A save in place names the plain package; the container it encrypts into is the user's.
    const char* container =
        m_encryptedSave == EncryptedSave::kInPlace ? m_encryptedSource.GetPath() : targetPath;
    if (!replaceStreams) {
        // The plain package is unchanged: so is the container's content.
        if (m_encryptedSave == EncryptedSave::kInPlace)
            return checksum ? GenerateChecksum(&m_encryptedSource, checksum) : kResultOk;
        OSTX_TRY(CheckSaveSpace(container, FileSizeOf(m_encryptedSource.GetPath())));
        SafeSave save;
        OSTX_TRY(save.Begin(container, SafeSave::kEmpty));
        VFile source;
        OSTX_TRY(source.Init(&m_encryptedSource));
        OSTX_TRY(source.CopyTo(save.File()));
        if (checksum)
            OSTX_TRY(GenerateChecksum(save.File(), checksum));
        return save.Commit();
    }
    if (m_encryptedSave != EncryptedSave::kCopyAs) {
        // The plain working package is replaced first: it is the document's own (scratch) copy,
        // and the next save starts from it whether or not the container below is written.
        OSTX_TRY(WritePackage(plainPath, plainPath, true, nullptr));
        NoteSavedParts(plainPath);
        return EncryptPackageInto(plainPath, container, checksum);
    }
    // A copy: the plain package with the edits goes into a scratch file of its own, so that the
    // document's plain package stays what its own container holds.
    char name[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(name, m_prefix, XmlWorkingFile::kEncryptCopy));
    VFile copy;
    OSTX_TRY(m_extender->InitWorkingFile(&copy, name));
    ResultCode rc = WritePackage(plainPath, copy.GetPath(), true, nullptr);
    if (rc == kResultOk)
        rc = EncryptPackageInto(copy.GetPath(), container, checksum);
    const ResultCode removed = copy.Destroy(); // decrypted content: never left behind
    return rc != kResultOk ? rc : removed;
}

ResultCode DXmlWordModel::EncryptPackageInto(const char* plainPath, const char* containerPath,
                                             uint32_t* checksum) {
    const bool inPlace = SameFile(containerPath, m_encryptedSource.GetPath());
    // Renaming over a file its owner may not write would succeed regardless: refuse it as a
    // write in place would be refused.
    struct stat st {};
    if (VFile::GetIo()->Stat(containerPath, &st) == 0 && access(containerPath, W_OK) != 0)
        return kErrFileBadMode;
    // The new container: the old one and the encrypted package, written anew.
    OSTX_TRY(CheckSaveSpace(containerPath, FileSizeOf(m_encryptedSource.GetPath()) +
                                               FileSizeOf(plainPath) + 4096));
    SafeSave save;
    OSTX_TRY(save.Begin(containerPath, inPlace ? SafeSave::kCopyOld : SafeSave::kEmpty));
    if (!inPlace) {
        VFile source;
        OSTX_TRY(source.Init(&m_encryptedSource));
        OSTX_TRY(source.CopyTo(save.File()));
    }
    // The encryption edits the copy through a file of its own on the copy's path.
    OSTX_TRY(save.File()->Close());
    VFile newContainer;
    OSTX_TRY(newContainer.Init(save.File()));
    char name[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(name, m_prefix, XmlWorkingFile::kEncryptScratch));
    VFile scratch;
    OSTX_TRY(m_extender->InitWorkingFile(&scratch, name));
    VFile plain;
    OSTX_TRY(plain.Init(plainPath));
    ResultCode rc = m_encryption->SetTargetFile(&newContainer);
    if (rc == kResultOk)
        rc = m_encryption->EncryptXMLFile(&plain, &scratch, kDecryptChunkSize);
    // Whatever happened, the document stays bound to its own container.
    const ResultCode bound = m_encryption->SetTargetFile(&m_encryptedSource);
    (void)scratch.Destroy(); // encrypted bytes only; a failure to remove them loses nothing
    OSTX_TRY(rc);
    OSTX_TRY(bound);
    OSTX_TRY(save.File()->Open(VFile::kReadWrite));
    if (checksum)
        OSTX_TRY(GenerateChecksum(save.File(), checksum));
    return save.Commit();
}

ResultCode DXmlWordModel::SaveFileAs(VFile* target, bool deleteSource) {
    if (!IsEncrypted())
        return DWordModelBase::SaveFileAs(target, deleteSource);
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!m_open || !m_file || !m_file->GetPath() || !m_encryptedSource.GetPath())
        return kErrMissingObject;
    if (SameFile(target->GetPath(), m_encryptedSource.GetPath()))
        return SaveFile();
    VFile old;
    OSTX_TRY(old.Init(&m_encryptedSource));
    m_encryptedSave = EncryptedSave::kSaveAs;
    const ResultCode rc = SaveInto(m_file->GetPath(), target, true, true);
    m_encryptedSave = EncryptedSave::kInPlace;
    OSTX_TRY(rc);
    // The document is the new file's from now on.
    OSTX_TRY(m_encryptedSource.Init(target));
    OSTX_TRY(m_encryption->SetTargetFile(&m_encryptedSource));
    return deleteSource ? old.Destroy() : kResultOk;
}

ResultCode DXmlWordModel::CopyFileAs(VFile* target) {
    if (!IsEncrypted())
        return DWordModelBase::CopyFileAs(target);
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!m_open || !m_file || !m_file->GetPath() || !m_encryptedSource.GetPath())
        return kErrMissingObject;
    if (SameFile(target->GetPath(), m_encryptedSource.GetPath()))
        return SaveFile();
    m_encryptedSave = EncryptedSave::kCopyAs;
    const ResultCode rc = SaveInto(m_file->GetPath(), target, false, true);
    m_encryptedSave = EncryptedSave::kInPlace;
    return rc;
}
