/*
 * Rebuilds a picture of a scratch folder from its bytes alone, grouping the files by the text in
 * front of each known file name. ReadScratchFolder drives the rest: it picks a reader by name
 * ending and hands the bytes to one of the three Parse functions, which work on memory only.
 * Change files inside archives go through the same parser as loose ones. The first failure ends
 * the whole read, so documents gathered before it stay in the map but may be incomplete.
 */
#include "slides/ooxml/xml-scratch-reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_scratch_reader {

constexpr uint32_t kChangeMagic = 0x424D4C43;
constexpr uint32_t kChangeEnd = 0x454E4443;
constexpr unsigned kRecordFixed = 20;
/// An archived change file larger than this is not read into memory.
constexpr uint32_t kMaxArchivedChangeFile = 64u << 20;

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

/// "xmltmp" digits ".chg" at the end of `name`: its position, else npos.
size_t ChangeFileNameAt(const std::string& name) {
    // For "docxmltmp200.chg" the digits end at 12 and start at 9, so the result is 3 and the
    // prefix is "doc". Without a digit, as in "xmltmp.chg", there is no match. A result of 0 is a
    // match with an empty prefix, so callers must compare with npos.
    if (!EndsWith(name, ".chg"))
        return std::string::npos;
    size_t digits = name.size() - 4;
    size_t start = digits;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    if (start == digits || start < 6 || name.compare(start - 6, 6, "xmltmp") != 0)
        return std::string::npos;
    return start - 6;
}

ResultCode ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    ResultCode rc = file.GetFileSize(&size);
    if (rc == kResultOk) {
        try {
            bytes->resize(size);
        } catch (const std::bad_alloc&) {
            rc = kErrNoMemory;
        }
    }
    if (rc == kResultOk && size)
        rc = file.Read(size, bytes->data());
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

/// Lists an archive and hands each ".chg" entry's bytes to `changes`.
ResultCode ReadArchive(const std::string& path, ScratchArchive* archive,
                       std::vector<ScratchChangeFile>* changes, const char* label) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    archive->present = true;
    {
        // The size is taken through a handle of its own, closed before the ZIP library starts on
        // `file`. A zero-length file would not open as a ZIP, so it is reported as an empty
        // archive and not as damage.
        VFile probe;
        OSTX_TRY(probe.Init(path.c_str()));
        OSTX_TRY(probe.Open(VFile::kRead));
        unsigned size = 0;
        const ResultCode rc = probe.GetFileSize(&size);
        (void)probe.Close();
        OSTX_TRY(rc);
        if (size == 0) {
            archive->empty = true;
            return kResultOk;
        }
    }
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks{};
    fill_vfile_filefunc(&callbacks, &context);
    int err = 0;
    UnzipArchive* reader = unzOpen2WithError(kZipVFileName, &callbacks, &err);
    if (!reader)
        return err == ZipOk ? kErrZipBadArchive : TranslateMiniZipErrToCoreErr(err);
    ResultCode rc = kResultOk;
    err = unzGoToFirstFile(reader);
    // Two codes steer the loop: `err` for the ZIP library and `rc` for this reader's own findings.
    // Either one ends it. Leave with break and not with return, so that unzClose below still runs.
    while (err == ZipOk && rc == kResultOk) {
        char name[1024];
        ZipEntryInfo info{};
        err = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (err != ZipOk)
            break;
        ScratchArchiveEntry entry;
        entry.name.assign(name, std::min<size_t>(info.nameLength, sizeof name - 1));
        entry.method = info.compressionMethod;
        entry.size = info.uncompressedSize;
        entry.compressedSize = info.compressedSize;
        entry.crc = info.crc;
        if (ChangeFileNameAt(entry.name) != std::string::npos) {
            if (info.uncompressedSize > kMaxArchivedChangeFile) {
                rc = kErrPptxMalformedScratch;
                break;
            }
            std::vector<uint8_t> bytes;
            err = unzOpenCurrentFile(reader);
            if (err != ZipOk)
                break;
            uint8_t chunk[16384];
            int n = 0;
            while ((n = unzReadCurrentFile(reader, chunk, sizeof chunk)) > 0) {
                // The declared size is only a claim in the archive's directory, so the limit is
                // tested again on the bytes as they are inflated.
                if (bytes.size() + size_t(n) > kMaxArchivedChangeFile) {
                    n = -1;
                    break;
                }
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            // Closing is where the library reports a checksum mismatch after a full read, so its
            // result counts as much as the read's.
            const int closed = unzCloseCurrentFile(reader);
            if (n < 0 || closed != ZipOk) {
                rc = n < 0 ? kErrPptxMalformedScratch : TranslateMiniZipErrToCoreErr(closed);
                break;
            }
            ScratchChangeFile change;
            rc = ParseScratchChangeFile(bytes.data(), bytes.size(), &change);
            // The label and colon tell archived change files from loose ones; ReadScratchFolder
            // orders the list by them.
            change.name = std::string(label) + ": " + entry.name;
            if (rc == kResultOk)
                changes->push_back(std::move(change));
        }
        archive->entries.push_back(std::move(entry));
        err = unzGoToNextFile(reader);
    }
    unzClose(reader);
    OSTX_TRY(rc);
    return err == ZipEndOfList ? kResultOk : TranslateMiniZipErrToCoreErr(err);
}

} // namespace xml_scratch_reader

using xml_scratch_reader::kChangeEnd;
using xml_scratch_reader::kChangeMagic;
using xml_scratch_reader::kRecordFixed;

// Walks the chain of change records and notes each diff's kind, offset and length, without keeping
// its bytes. `out->name` is left for the caller to set, and on failure `out` may hold the records
// read so far.
ResultCode ParseScratchChangeFile(const uint8_t* bytes, size_t size, ScratchChangeFile* out) {
    constexpr size_t kHeader = DXmlTempFileManager::kChangeHeaderSize;
    if (!out || (!bytes && size))
        return kErrBadArgument;
    // Offsets in the file are 32 bits wide, so bytes beyond that range could not be addressed by
    // `next` or `change.at`.
    if (size < kHeader || size > 0xFFFFFFFFu)
        return kErrPptxMalformedScratch;
    out->current = get_ule32(bytes);
    const char* path = reinterpret_cast<const char*>(bytes + 4);
    out->partPath.assign(path, strnlen(path, kHeader - 4));
    out->changes.clear();
    // Records follow the header; each names the next, which lies further on.
    size_t at = size > kHeader ? kHeader : 0;
    // Offset 0 lies in the header and cannot start a record, so it serves as the end of the chain.
    // A file of just the header therefore has no changes.
    while (at != 0) {
        if (size - at < kRecordFixed || get_ule32(bytes + at) != kChangeMagic)
            return kErrPptxMalformedScratch;
        ScratchChange change;
        change.at = uint32_t(at);
        change.id = get_ule32(bytes + at + 4);
        change.guid = get_ule32(bytes + at + 8);
        const uint32_t next = get_ule32(bytes + at + 12);
        size_t p = at + kRecordFixed;
        // `p` never passes `size`, so the subtractions below cannot wrap. The end marker is tested
        // before the diff kind, since it would otherwise be refused as an unknown kind.
        for (;;) {
            if (size - p < 4)
                return kErrPptxMalformedScratch;
            if (get_ule32(bytes + p) == kChangeEnd) {
                p += 4;
                break;
            }
            if (size - p < 9 || (bytes[p] != 'I' && bytes[p] != 'D'))
                return kErrPptxMalformedScratch;
            ScratchDiff diff;
            diff.kind = char(bytes[p]);
            diff.offset = get_ule32(bytes + p + 1);
            diff.length = get_ule32(bytes + p + 5);
            if (diff.length > size - p - 9)
                return kErrPptxMalformedScratch;
            // Both kinds carry their bytes inline, so the data is stepped over for a deletion as
            // well as for an insertion.
            p += 9 + diff.length;
            change.diffs.push_back(diff);
        }
        out->changes.push_back(std::move(change));
        // The next record must start at or behind this one's end, which rules out loops and
        // overlaps. A record at 300 with one 5-byte insertion ends at 300 + 20 + 14 + 4 = 338, so
        // `next` may be 0 or from 338 up to size - 1.
        if (next != 0 && (next < p || next >= size))
            return kErrPptxMalformedScratch;
        at = next;
    }
    return kResultOk;
}

// Reads records back to back until the bytes run out. There is no count or end marker, so empty
// input gives an empty list. A record is 10 fixed bytes plus its path: with a 21-byte path it
// takes 31.
ResultCode ParseScratchEntryTable(const uint8_t* bytes, size_t size,
                                  std::vector<ScratchEntryRecord>* out) {
    if (!out || (!bytes && size))
        return kErrBadArgument;
    out->clear();
    size_t at = 0;
    while (at < size) {
        if (size - at < 10)
            return kErrPptxMalformedScratch;
        ScratchEntryRecord record;
        record.state = get_ule16(bytes + at);
        record.flags = get_ule16(bytes + at + 2);
        record.id = get_ule32(bytes + at + 4);
        const uint16_t length = get_ule16(bytes + at + 8);
        at += 10;
        if (length > DXmlTempFileManager::kMaxPathLength || length > size - at)
            return kErrPptxMalformedScratch;
        record.path.assign(reinterpret_cast<const char*>(bytes + at), length);
        at += length;
        out->push_back(std::move(record));
    }
    return kResultOk;
}

ResultCode ParseScratchSavedState(const uint8_t* bytes, size_t size, ScratchSavedState* out) {
    if (!out || (!bytes && size))
        return kErrBadArgument;
    if (size < kPptSavedStateHeaderBytes || get_ule32(bytes) != kPptSavedStateVersion)
        return kErrPptxMalformedScratch;
    out->present = true;
    out->version = get_ule32(bytes);
    out->saveState = get_ule16(bytes + 4);
    out->editOffset = get_ule32(bytes + 6);
    out->editGuid = get_ule32(bytes + 10);
    out->nextSlideId = get_ule32(bytes + 14);
    // The fields from byte 18 on are treated as optional: below 22 bytes the counter is 0, and
    // below 26 the recoverable list stays empty, both without an error.
    out->tempFileCounter = size >= 22 ? get_ule32(bytes + 18) : 0;
    out->recoverable.clear();
    if (size < 26)
        return kResultOk;
    const uint32_t count = get_ule32(bytes + 22);
    // Dividing the room left avoids the overflow that 4 * count could meet. With 38 bytes, (38 -
    // 26) / 4 allows at most 3 ids.
    if (count > (size - 26) / 4)
        return kErrPptxMalformedScratch;
    for (uint32_t i = 0; i < count; ++i)
        out->recoverable.push_back(get_ule32(bytes + 26 + 4 * size_t(i)));
    return kResultOk;
}

ResultCode ReadScratchFolder(const std::string& folder,
                             std::map<std::string, ScratchDocument>* documents,
                             std::string* failedFile) {
    namespace fs = std::filesystem;
    using xml_scratch_reader::EndsWith;
    if (!documents)
        return kErrBadArgument;
    documents->clear();
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return kErrFileCannotOpen;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link is skipped even if it leads to a regular
        // file.
        if (it->symlink_status(ec).type() == fs::file_type::regular)
            names.push_back(it->path().filename().string());
    }
    if (ec)
        return kErrFileCannotOpen;
    // Directory order is unspecified; sorting makes the result and the first reported failure
    // repeatable.
    std::sort(names.begin(), names.end());
    const char* const kFixed[] = {kPptSavedStateName, kXmlTempFileCacheName, kXmlInsertArchiveName,
                                  kXmlChangeArchiveName, kXmlArchiveName};
    for (const std::string& name : names) {
        std::string prefix;
        const char* kind = nullptr;
        for (const char* fixed : kFixed) {
            if (EndsWith(name, fixed)) {
                // `kind` keeps the pointer out of kFixed, which lets the code below choose by
                // address. Compare the text instead if `kind` ever comes from elsewhere.
                kind = fixed;
                prefix = name.substr(0, name.size() - std::strlen(fixed));
                break;
            }
        }
        const size_t changeAt = xml_scratch_reader::ChangeFileNameAt(name);
        if (!kind && changeAt == std::string::npos)
            continue;
        if (!kind)
            prefix = name.substr(0, changeAt);
        ScratchDocument& doc = (*documents)[prefix];
        doc.prefix = prefix;
        const std::string path = folder + "/" + name;
        ResultCode rc = kResultOk;
        std::vector<uint8_t> bytes;
        if (kind == kXmlArchiveName)
            rc = xml_scratch_reader::ReadArchive(path, &doc.archive, &doc.changeFiles, kind);
        else if (kind == kXmlInsertArchiveName)
            rc = xml_scratch_reader::ReadArchive(path, &doc.insertArchive, &doc.changeFiles, kind);
        else if (kind == kXmlChangeArchiveName)
            rc = xml_scratch_reader::ReadArchive(path, &doc.changeArchive, &doc.changeFiles, kind);
        else
            rc = xml_scratch_reader::ReadWhole(path, &bytes);
        if (rc == kResultOk && kind == kPptSavedStateName) {
            rc = ParseScratchSavedState(bytes.data(), bytes.size(), &doc.savedState);
        } else if (rc == kResultOk && kind == kXmlTempFileCacheName) {
            doc.hasEntryTable = true;
            rc = ParseScratchEntryTable(bytes.data(), bytes.size(), &doc.entryTable);
        } else if (rc == kResultOk && !kind) {
            ScratchChangeFile change;
            rc = ParseScratchChangeFile(bytes.data(), bytes.size(), &change);
            change.name = name.substr(changeAt);
            if (rc == kResultOk)
                doc.changeFiles.push_back(std::move(change));
        }
        if (rc != kResultOk) {
            if (failedFile)
                *failedFile = name;
            return rc;
        }
    }
    // Loose change files first, then archived ones, each group in name order.
    for (auto& [prefix, doc] : *documents) {
        std::stable_partition(
            doc.changeFiles.begin(), doc.changeFiles.end(),
            [](const ScratchChangeFile& c) { return c.name.find(':') == std::string::npos; });
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
