// Saving a presentation package, and the single-slide copies the presentation screen shows.
//
// A save never edits the user's file: it writes a new package beside the target (core's
// SafeSave) and renames it over the target once it is complete and on disk, so a failure at any
// step leaves the old package byte for byte and the document open with its edits still dirty.
// The new package keeps the old one's entries in their order: an entry whose part was not
// edited is copied as it stands (no inflating or deflating), an edited part is deflated anew at
// level 1 under its entry's name, and parts the package lacked (created slides, notes, themes)
// come last. Only once the new file has the target's name does the model count its edits as
// saved: the working copies are clean, the undo history ends and the checksum is the new file's.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/xml-references.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_save {

constexpr unsigned kSaveBufferSize = 16384;
constexpr unsigned kSaveWriteBufferSize = 65536;
constexpr int kSaveLevel = 1;
/// The DOS date of entries a save writes: 1 January 1980, 00:00.
constexpr uint32_t kNewEntryDosDate = 0x00210000;
constexpr char kPresPartCopyName[] = "PresPartCopy.xml";

/// A part written into the new package instead of the old entry (or added after them).
struct SavedPart {
    IZuvStream* stream = nullptr; // one reference
    std::string path;
    bool written = false;
    /// The part is not in the package yet.
    bool created = false;
};

/// The dirty working copies, each with a reference of its stream.
struct DirtyParts {
    std::vector<SavedPart> parts;
    DirtyParts() = default;
    DirtyParts(const DirtyParts&) = delete;
    DirtyParts& operator=(const DirtyParts&) = delete;
    ~DirtyParts() {
        for (SavedPart& part : parts)
            if (part.stream)
                part.stream->ReleaseStream();
    }
};

ResultCode CollectDirtyParts(DXmlTempFileManager* manager, DirtyParts* dirty) {
    uint32_t next = 0;
    for (;;) {
        uint32_t found = kNoDirtyEntry;
        IZuvStream* stream = nullptr;
        const char* path = nullptr;
        bool created = false;
        const ResultCode rc =
            manager->GetNextDirtyTempFile(next, &found, &stream, nullptr, &path, &created);
        if (rc != kResultOk) {
            if (stream)
                stream->ReleaseStream();
            return rc;
        }
        if (found == kNoDirtyEntry)
            return kResultOk;
        next = found;
        if (!stream)
            return kErrPptxNotManaged; // an archived copy without the archive's reader
        try {
            dirty->parts.push_back(SavedPart{stream, path ? path : "", false, created});
        } catch (const std::bad_alloc&) {
            stream->ReleaseStream();
            return kErrPptxNoMemory;
        }
    }
}

/// The tokenizer's input straight from a part's stream.
unsigned ReadPartStream(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    *delivered = 0;
    const ResultCode rc = static_cast<IZuvStream*>(context)->Read(maxBytes, buffer, delivered);
    return rc == kErrFileEnd ? kResultOk : rc;
}

bool IsRelationshipPartName(const std::string& path) {
    constexpr char kFolder[] = "_rels/";
    constexpr char kExtension[] = ".rels";
    const size_t folder = path.rfind('/');
    const size_t nameAt = folder == std::string::npos ? 0 : folder + 1;
    return path.size() >= sizeof kExtension - 1 &&
           strcasecmp(path.c_str() + path.size() - (sizeof kExtension - 1), kExtension) == 0 &&
           nameAt >= sizeof kFolder - 1 &&
           strncasecmp(path.c_str() + nameAt - (sizeof kFolder - 1), kFolder, sizeof kFolder - 1) ==
               0;
}

/// The part a relationship part belongs to ("ppt/slides/_rels/slide1.xml.rels" gives
/// "ppt/slides/slide1.xml"; the package's own "_rels/.rels" gives "").
std::string RelationshipSource(const std::string& relsPath) {
    const size_t nameAt = relsPath.rfind('/') + 1; // behind "_rels/"
    const std::string folder = relsPath.substr(0, nameAt - (sizeof "_rels/" - 1));
    return folder + relsPath.substr(nameAt, relsPath.size() - nameAt - (sizeof ".rels" - 1));
}

int FindCreated(const std::vector<SavedPart>& parts, const std::vector<bool>& keep,
                const char* name) {
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].created && !keep[i] && strcasecmp(parts[i].path.c_str(), name) == 0)
            return int(i);
    return -1;
}

/// Marks the created parts that the internal relationships of `rels` (a relationship part)
/// name; `*marked` becomes true when it marks one.
ResultCode MarkTargets(const SavedPart& rels, const std::vector<SavedPart>& parts,
                       std::vector<bool>* keep, bool* marked) {
    char* base = nullptr;
    OSTX_TRY(GetRelationshipPartBasePath(rels.path.c_str(), &base));
    std::unique_ptr<char, decltype(&std::free)> freeBase(base, &std::free);
    OSTX_TRY(rels.stream->Seek(0, IZuvStream::kFromStart));
    DXMLTokenizer tokenizer;
    OSTX_TRY(XmlTokenizerResult(tokenizer.Initialize(ReadPartStream, rels.stream)));
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag)
            continue;
        const char* colon = std::strrchr(item.name, ':');
        if (std::strcmp(colon ? colon + 1 : item.name, "Relationship") != 0)
            continue;
        const char* mode = item.GetXMLAttrValue("TargetMode");
        const char* target = item.GetXMLAttrValue("Target");
        if (!target || (mode && std::strcmp(mode, "External") == 0))
            continue;
        char* decoded = nullptr;
        OSTX_TRY(DecodeXmlAttributeValue(target, std::strlen(target), &decoded));
        std::unique_ptr<char, decltype(&std::free)> freeDecoded(decoded, &std::free);
        char* full = nullptr;
        if (!decoded || GetFullRelationshipPath(base, decoded, &full) != kResultOk)
            continue; // a target outside the package names no part of it
        std::unique_ptr<char, decltype(&std::free)> freeFull(full, &std::free);
        const int found = FindCreated(parts, *keep, full);
        if (found >= 0) {
            (*keep)[size_t(found)] = true;
            *marked = true;
        }
    }
}

/// Leaves out the created parts no relationship leads to: those of an insertion or
/// duplication that was undone stay in the working files (a redo brings them back), but a
/// package holds no part that nothing names. Only a relationship part written by this save
/// can name a created part; a created relationship part goes with its source part.
ResultCode DropUnreachedCreatedParts(std::vector<SavedPart>& parts) {
    bool anyCreated = false;
    for (const SavedPart& part : parts)
        anyCreated = anyCreated || part.created;
    if (!anyCreated)
        return kResultOk;
    std::vector<bool> keep(parts.size()), scanned(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        keep[i] = !parts[i].created;
    for (bool marked = true; marked;) {
        marked = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!keep[i] || scanned[i] || !IsRelationshipPartName(parts[i].path))
                continue;
            scanned[i] = true;
            const ResultCode rc = MarkTargets(parts[i], parts, &keep, &marked);
            if (rc == kErrNoMemory || rc == kErrPptxNoMemory)
                return kErrPptxNoMemory;
            if (rc != kResultOk) {
                // A relationship part that does not read: what it names is not known, so
                // every created part is written, as a save without this check would.
                LogMessage("Save: relationships of %s unread  ($%08lX)", parts[i].path.c_str(),
                           static_cast<unsigned long>(rc));
                return kResultOk;
            }
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            if (keep[i] || !IsRelationshipPartName(parts[i].path))
                continue;
            const std::string source = RelationshipSource(parts[i].path);
            bool sourceKept = true; // a part of the package, or one written anyway
            for (size_t j = 0; j < parts.size(); ++j)
                if (strcasecmp(parts[j].path.c_str(), source.c_str()) == 0)
                    sourceKept = keep[j];
            if (sourceKept) {
                keep[i] = true;
                marked = true;
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (keep[i]) {
            if (kept != i)
                parts[kept] = std::move(parts[i]);
            ++kept;
        } else {
            parts[i].stream->ReleaseStream();
            parts[i].stream = nullptr;
        }
    }
    parts.resize(kept);
    return kResultOk;
}

/// The part saved under the entry `name`, when one is (part names compare without ASCII case,
/// ECMA-376 Part 2, 9.1.1.1).
SavedPart* FindPart(std::vector<SavedPart>& parts, const char* name) {
    for (SavedPart& part : parts)
        if (!part.written && strcasecmp(part.path.c_str(), name) == 0)
            return &part;
    return nullptr;
}

/// UTF-16 up to its terminator as UTF-8; false for an unpaired surrogate.
bool PathToUtf8(const uint16_t* path, std::string* out) {
    out->clear();
    for (size_t i = 0; path[i] != 0; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            return false;
        }
        char bytes[4];
        out->append(bytes, VString::EncodeUTF8Char(c, bytes));
    }
    return !out->empty();
}

/// The package to copy from: a reader on the descriptor of `held` when that is open (the
/// document's own opening of the package at `sourcePath`), else `sourcePath` named, for the
/// ZIP reader to open.
ResultCode InitPackageSource(const char* sourcePath, const VFile* held, VFile* source) {
    if (held && held->GetOpenMode() != VFile::kClosed)
        return source->OpenShared(*held);
    return source->Init(sourcePath);
}

/// Writes the package at `sourcePath` (read through `held` when it is open) into the open
/// `out`, `parts` replacing their entries or added after them.
ResultCode WritePackage(const char* sourcePath, const VFile* held, VFile* out,
                        std::vector<SavedPart>& parts) {
    VFile sourceFile;
    OSTX_TRY(InitPackageSource(sourcePath, held, &sourceFile));
    OSTX_TRY(sourceFile.SetBufferSize(kSaveBufferSize));
    ZipVFileSide in(&sourceFile);
    if (sourceFile.GetOpenMode() != VFile::kClosed)
        fill_vfile_open_filefunc(&in.callbacks, &in.context); // read where it stands
    int zerr = 0;
    UnzipArchive* reader = unzOpen2WithError(kZipVFileName, &in.callbacks, &zerr);
    if (!reader)
        return in.context.lastError ? static_cast<ResultCode>(in.context.lastError)
                                    : TranslateMiniZipErrToCoreErr(zerr);
    struct ReaderCloser {
        UnzipArchive* r;
        ~ReaderCloser() { (void)unzClose(r); } // read only
    } closeReader{reader};

    OSTX_TRY(out->Close()); // the ZIP writer opens it again
    // Entries go out in small pieces (headers, then data): gathered, they cost a few calls
    // into the file layer instead of a seek and a write each.
    OSTX_TRY(out->SetBufferSize(kSaveWriteBufferSize));
    ZipVFileSide outSide(out);
    ZipArchive* writer = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &outSide.callbacks);
    if (!writer)
        return outSide.context.lastError ? static_cast<ResultCode>(outSide.context.lastError)
                                         : kErrFileCannotOpen;
    ResultCode rc = kResultOk;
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
        if (SavedPart* part = FindPart(parts, name.c_str())) {
            rc = DXmlPowerPointFile::WriteStreamToZip(writer, part->stream, name.c_str());
            part->written = true;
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
    for (SavedPart& part : parts) {
        if (rc != kResultOk)
            break;
        if (part.written)
            continue;
        rc = DXmlPowerPointFile::WriteStreamToZip(writer, part.stream, part.path.c_str());
        part.written = true;
    }
    if (rc == kErrZipIo)
        rc = ZipVFileResult(ZipErrIo, outSide, &in);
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
    return out->Open(VFile::kReadWrite); // the writer closed it; the commit syncs it
}

/// A target the user may not write is refused: renaming the new file over it would succeed
/// regardless, since only its folder's permission counts for that.
ResultCode RefuseUnwritableTarget(const char* path) {
    struct stat st {};
    if (VFile::GetIo()->Stat(path, &st) == 0 && access(path, W_OK) != 0)
        return kErrFileReadOnly;
    return kResultOk;
}

/// Writes `parts` with the package at `sourcePath` into `targetPath` through a safe save.
/// Without parts a copy elsewhere takes the source's bytes as they are. An open `held` is the
/// document's opening of the source, read on its descriptor instead of opening the file again.
ResultCode SavePackage(const char* sourcePath, const char* targetPath,
                       std::vector<SavedPart>& parts, uint32_t* checksum,
                       const VFile* held = nullptr) {
    OSTX_TRY(RefuseUnwritableTarget(targetPath));
    SafeSave save;
    OSTX_TRY(save.Begin(targetPath, SafeSave::kEmpty));
    VFile* out = save.File();
    if (parts.empty()) {
        VFile source;
        OSTX_TRY(InitPackageSource(sourcePath, held, &source));
        OSTX_TRY(source.CopyTo(out));
    } else {
        OSTX_TRY(WritePackage(sourcePath, held, out, parts));
    }
    if (checksum)
        OSTX_TRY(DXmlPowerPointFile::GenerateChecksum(out, checksum));
    return save.Commit();
}

bool SamePath(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace xml_powerpoint_file_save

ResultCode DXmlPowerPointFile::WriteStreamToZip(ZipArchive* writer, IZuvStream* stream,
                                                const char* name) {
    using namespace xml_powerpoint_file_save;
    ZipFileInfo entry{};
    entry.dosDate = kNewEntryDosDate;
    const ResultCode rc = zipWriteStreamEntry(writer, stream, name, entry, kSaveLevel);
    return rc == kErrNoMemory ? kErrPptxNoMemory : rc;
}

ResultCode DXmlPowerPointFile::SaveChangesToFile(const char* targetPath, bool* wrote,
                                                 uint32_t* checksum) {
    using namespace xml_powerpoint_file_save;
    if (!wrote || !targetPath || !*targetPath)
        return kErrBadArgument;
    *wrote = false;
    if (!m_document || !m_document->GetPath() || !m_tempFiles)
        return kErrPptxNullFile;
    OSTX_TRY(m_tempFiles->PrepareForSave());
    DirtyParts dirty;
    OSTX_TRY(CollectDirtyParts(m_tempFiles.get(), &dirty));
    OSTX_TRY(DropUnreachedCreatedParts(dirty.parts));
    if (dirty.parts.empty() && SamePath(targetPath, m_document->GetPath()))
        return kResultOk; // nothing to write: the file stays byte for byte
    OSTX_TRY(SavePackage(m_document->GetPath(), targetPath, dirty.parts, checksum));
    *wrote = true;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::AfterSave(uint32_t checksum) {
    // The new package has the target's name: from here on its edits are saved. What fails in
    // the bookkeeping does not undo that, and is logged.
    const ResultCode finished = m_tempFiles->FinishedSave(true);
    if (finished != kResultOk)
        LogMessage("DXmlTempFileManager::FinishedSave()  ($%08lX)",
                   static_cast<unsigned long>(finished));
    m_checksum = checksum;
    const ResultCode reset = ResetChanges();
    if (reset != kResultOk)
        LogMessage("DXmlPowerPointFile::ResetChanges()  ($%08lX)",
                   static_cast<unsigned long>(reset));
    return kResultOk;
}

ResultCode DXmlPowerPointFile::SaveInto(const char* targetPath, bool ownFile) {
    using namespace xml_powerpoint_file_save;
    if (!targetPath || !*targetPath)
        return kErrBadArgument;
    if (!m_document || !m_document->GetPath() || !m_tempFiles || !m_state)
        return kErrPptxNullFile;
    const std::string target = targetPath; // the caller's file may be the document's
    if (m_reader)
        OSTX_TRY(CloseActiveFileStorage());
    ResultCode rc = Flush();
    if (rc == kResultOk)
        rc = m_state->SetState(kPptStateSaving);
    bool wrote = false;
    uint32_t checksum = 0;
    if (rc == kResultOk)
        rc = SaveChangesToFile(target.c_str(), &wrote, &checksum);
    if (rc == kResultOk && wrote && ownFile) {
        if (!SamePath(target.c_str(), m_document->GetPath()))
            rc = m_document->Init(target.c_str()); // the document goes on in the new file
        if (rc == kResultOk)
            rc = AfterSave(checksum);
    } else {
        // Nothing was saved into the document's own file: its copies stay dirty.
        (void)m_tempFiles->FinishedSave(false);
    }
    // The working files are whole again whatever happened.
    const ResultCode state = m_state->SetState(kPptStateOpen);
    const ResultCode reopened = OpenActiveFileStorage();
    if (rc != kResultOk)
        return rc;
    // Once the new file has its name the save is done: what fails after it does not undo it,
    // and the next save opens the package again.
    if (state != kResultOk)
        LogMessage("DPowerPointState::SetState()  ($%08lX)", static_cast<unsigned long>(state));
    if (reopened != kResultOk)
        LogMessage("DXmlPowerPointFile::OpenActiveFileStorage()  ($%08lX)",
                   static_cast<unsigned long>(reopened));
    return kResultOk;
}

ResultCode DXmlPowerPointFile::SaveFile() {
    if (!m_document || !m_document->GetPath())
        return kErrPptxNullFile;
    const std::string path = m_document->GetPath();
    return SaveInto(path.c_str(), true);
}

ResultCode DXmlPowerPointFile::SaveFileAs(VFile* target, bool deleteOld) {
    using namespace xml_powerpoint_file_save;
    if (!target || !target->GetPath() || !*target->GetPath())
        return kErrBadArgument;
    if (!m_document || !m_document->GetPath())
        return kErrPptxNullFile;
    const std::string old = m_document->GetPath();
    if (SamePath(target->GetPath(), old.c_str()))
        return SaveFile();
    ResultCode rc = SaveInto(target->GetPath(), true);
    if (rc == kErrFileDiskFull)
        return kErrPptNoSpace;
    OSTX_TRY(rc);
    if (deleteOld) {
        // Only now that the new file holds everything does the old one go. The document lives
        // in the new file already: an old file that stays loses nothing, and is only logged.
        VFile gone;
        ResultCode removed = gone.Init(old.c_str());
        if (removed == kResultOk)
            removed = gone.Destroy();
        if (removed != kResultOk)
            LogMessage("SaveFileAs: the old file stays  ($%08lX)",
                       static_cast<unsigned long>(removed));
    }
    return kResultOk;
}

ResultCode DXmlPowerPointFile::CopyFileAs(VFile* target) {
    using namespace xml_powerpoint_file_save;
    if (!target || !target->GetPath() || !*target->GetPath())
        return kErrBadArgument;
    if (!m_document || !m_document->GetPath())
        return kErrPptxNullFile;
    if (SamePath(target->GetPath(), m_document->GetPath()))
        return kErrBadArgument; // a copy over the file itself would be a save
    // The document goes on over its own file: its edits stay dirty, with their history and
    // its checksum.
    const ResultCode rc = SaveInto(target->GetPath(), false);
    return rc == kErrFileDiskFull ? kErrPptNoSpace : rc;
}

ResultCode DXmlPowerPointFile::CreateSingleSlideFile(uint16_t slide, const uint16_t* path) {
    using namespace xml_powerpoint_file_save;
    if (!path || !m_platform || !m_presentation || !m_presStream || !m_tempFiles || !m_document ||
        !m_document->GetPath())
        return kErrBadArgument;
    unsigned count = 0;
    OSTX_TRY(m_presentation->GetSlideCount(&count));
    if (slide >= count)
        return kErrPptxSlideIndex;
    std::string target;
    if (!PathToUtf8(path, &target))
        return kErrBadArgument;
    if (SamePath(target.c_str(), m_document->GetPath()))
        return kErrBadArgument;
    OSTX_TRY(Flush());
    // The slide the copy shows must load here too; checked before the copy takes its name.
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(slide, &id, false));
    ISlide* loaded = nullptr;
    OSTX_TRY(GetSlide(id, &loaded));
    if (loaded)
        loaded->Release();

    // The presentation part with one slide, in a scratch copy of its working stream: the
    // document's own part is not touched.
    DXmlEditStream* copy = new (std::nothrow) DXmlEditStream();
    if (!copy)
        return kErrPptxNoMemory;
    struct CopyCloser {
        DXmlEditStream* stream;
        IPlatformExtender* platform;
        ~CopyCloser() {
            (void)stream->Close(platform, true); // scratch: nothing to keep
            stream->ReleaseStream();
        }
    } closeCopy{copy, m_platform};
    OSTX_TRY(copy->Init(m_platform, m_uniqueId, kPresPartCopyName));
    OSTX_TRY(copy->Copy(m_presStream));
    {
        std::unique_ptr<DXmlPresentationPart> part(new (std::nothrow) DXmlPresentationPart());
        if (!part)
            return kErrPptxNoMemory;
        DataLoadParams base;
        XmlDataLoadParams params;
        InitializeDataLoadParams(&base, &params, copy, m_mainPart.c_str());
        params.trackChanges = false;
        // No saved state: the copy must not move the document's next slide identifier.
        OSTX_TRY(part->Load(&params, m_presRels, m_fontTable.get(), m_picTable.get(), nullptr));
        OSTX_TRY(part->RemoveAllSlideEntries(slide));
        OSTX_TRY(part->Flush());
    }

    ResultCode rc = m_tempFiles->EnableDirectArchiveAccess();
    {
        DirtyParts dirty;
        if (rc == kResultOk)
            rc = CollectDirtyParts(m_tempFiles.get(), &dirty);
        if (rc == kResultOk)
            rc = DropUnreachedCreatedParts(dirty.parts);
        if (rc == kResultOk) {
            SavedPart* presentation = FindPart(dirty.parts, m_mainPart.c_str());
            copy->AddRefStream();
            if (presentation) {
                presentation->stream->ReleaseStream();
                presentation->stream = copy;
            } else {
                try {
                    dirty.parts.push_back(SavedPart{copy, m_mainPart, false});
                } catch (const std::bad_alloc&) {
                    copy->ReleaseStream();
                    rc = kErrPptxNoMemory;
                }
            }
        }
        // The package is read through the opening the archive reader holds, when it holds one.
        if (rc == kResultOk)
            rc = SavePackage(m_document->GetPath(), target.c_str(), dirty.parts, nullptr,
                             m_document.get());
    }
    m_tempFiles->DisableDirectArchiveAccess();
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
