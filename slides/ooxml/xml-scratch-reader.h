// Reads what the package model leaves in a scratch folder, without opening any document: per
// working-file prefix, the saved state, the suspended entry table ("TempFileCache.zuv"), the
// archives of working copies, created parts and change files, and every change file's part
// path and change records. For inspecting a suspended or crashed document's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

struct ScratchDiff {
    char kind = 0; ///< 'I' insertion, 'D' deletion
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct ScratchChange {
    uint32_t at = 0; ///< the record's offset in its file
    uint32_t id = 0;
    uint32_t guid = 0;
    std::vector<ScratchDiff> diffs;
};

struct ScratchChangeFile {
    std::string name; ///< file or entry name, without the prefix
    std::string partPath;
    uint32_t current = 0; ///< offset of the current change's record; 0 none
    std::vector<ScratchChange> changes;
};

struct ScratchSavedState {
    bool present = false;
    uint32_t version = 0;
    uint16_t saveState = 0;
    uint32_t editOffset = 0;
    uint32_t editGuid = 0;
    uint32_t nextSlideId = 0;
    uint32_t tempFileCounter = 0;
    std::vector<uint32_t> recoverable;
};

struct ScratchEntryRecord {
    uint16_t state = 0;
    uint16_t flags = 0;
    uint32_t id = 0;
    std::string path;
};

struct ScratchArchiveEntry {
    std::string name;
    uint32_t method = 0;
    uint32_t size = 0;
    uint32_t compressedSize = 0;
    uint32_t crc = 0;
};

struct ScratchArchive {
    bool present = false;
    bool empty = false; ///< a zero-length file: no archive yet
    std::vector<ScratchArchiveEntry> entries;
};

struct ScratchDocument {
    std::string prefix;
    ScratchSavedState savedState;
    bool hasEntryTable = false;
    std::vector<ScratchEntryRecord> entryTable;
    ScratchArchive archive;       ///< "archive.zuv"
    ScratchArchive insertArchive; ///< "insertArchive.zuv"
    ScratchArchive changeArchive; ///< "changeArchive.zuv"
    /// Loose change files, then those inside the archives ("archive.zuv: xmltmp200.chg").
    std::vector<ScratchChangeFile> changeFiles;
};

/// The change file's header and its chain of records. kErrPptxMalformedScratch for a file
/// shorter than its header, a record without its signature or end marker, a diff of another
/// kind or past the record, or a chain that does not move forward inside the file.
OSTX_NODISCARD ResultCode ParseScratchChangeFile(const uint8_t* bytes, size_t size,
                                                 ScratchChangeFile* out);
/// The suspend file's records (kErrPptxMalformedScratch for a record past the end or a path
/// over 255 bytes).
OSTX_NODISCARD ResultCode ParseScratchEntryTable(const uint8_t* bytes, size_t size,
                                                 std::vector<ScratchEntryRecord>* out);
/// The saved-state file (kErrPptxMalformedScratch for a version other than 2, a file too short
/// for its header or a recoverable list past its end).
OSTX_NODISCARD ResultCode ParseScratchSavedState(const uint8_t* bytes, size_t size,
                                                 ScratchSavedState* out);

/// Every document of the folder, by prefix. kErrFileCannotOpen for a folder that cannot be
/// listed; the first damaged file's code (kErrPptxMalformedScratch, or the ZIP library's for an
/// archive that does not open) otherwise, with `*failedFile` naming it.
OSTX_NODISCARD ResultCode ReadScratchFolder(const std::string& folder,
                                            std::map<std::string, ScratchDocument>* documents,
                                            std::string* failedFile);

} // namespace Brommel_Ostrane_Stagewell
