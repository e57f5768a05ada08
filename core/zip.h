// ZIP packages (PKWARE APPNOTE format, no ZIP64, single disk): reading, writing and in-place
// editing. A C-style interface of free functions over two opaque handles, `UnzipArchive` for
// reading and `ZipArchive` for writing and editing, both working through a record of file
// callbacks (`ZipIoCallbacks`), normally the `VFile` back end (`fill_vfile_filefunc`).
//
// Every function returns an `int` code of this library (ZipOk, ZipErrIo ...), or zlib's own
// negative codes passed through; callers hand them on as result codes through
// `TranslateMiniZipErrToCoreErr`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct z_stream_s;

class DeflateIndex;
class IZuvStream;
class VFile;

// Codes of the ZIP library.
constexpr int ZipOk = 0;
constexpr int ZipErrIo = -1;           ///< a callback failed, or a short read or write
constexpr int ZipEndOfList = -100;     ///< no such entry, or the end of the entry list
constexpr int ZipParamError = -102;    ///< bad argument or call in the wrong state
constexpr int ZipBadArchive = -103;    ///< damaged or unsupported archive (ZIP64 included)
constexpr int ZipInternalError = -104; ///< out of memory
constexpr int ZipCrcError = -105;      ///< CRC-32 mismatch of a fully read entry

/// Maps a ZIP library code to a result code of group 0x32, and so zlib's negative codes that
/// the entry reader passes on: Z_DATA_ERROR (damaged compressed data) to kErrZipBadArchive, the
/// others to kErrZipInternal. Other values (0, counts, codes already in result-code form) pass
/// unchanged.
OSTX_NODISCARD ResultCode TranslateMiniZipErrToCoreErr(int err);

// Result codes of group 0x32, as TranslateMiniZipErrToCoreErr gives them.
constexpr ResultCode kErrZipEndOfList = 0x07373201;
constexpr ResultCode kErrZipIo = 0x07373202;
constexpr ResultCode kErrZipParam = 0x07373203;
constexpr ResultCode kErrZipBadArchive = 0x07373204;
constexpr ResultCode kErrZipInternal = 0x07373205;
constexpr ResultCode kErrZipCrc = 0x07373206;
/// A file that begins as a ZIP archive does (a local file header, APPNOTE 4.3.7) but whose
/// directory cannot be read: the package is cut short or damaged.
constexpr ResultCode kErrZipDamaged = 0x07373207;

/// Whether `head` (the first bytes of a file) begins with a ZIP local file header.
inline bool ZipHeadStartsArchive(const void* head, size_t length) {
    const auto* b = static_cast<const unsigned char*>(head);
    return length >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4;
}

// ---------------------------------------------------------------------------------------------
// File callbacks

// Mode flags handed to the open callback.
constexpr int ZipModeRead = 1;
constexpr int ZipModeWrite = 2;
constexpr int ZipModeAccessMask = 3;
constexpr int ZipModeExisting = 4;
constexpr int ZipModeCreate = 8;

// Seek origins.
constexpr int ZipSeekSet = 0;
constexpr int ZipSeekCur = 1;
constexpr int ZipSeekEnd = 2;

/// The file layer of an archive. Every callback gets `opaque` first and the stream that open
/// returned second.
struct ZipIoCallbacks {
    void* (*open)(void* opaque, const char* name, int mode);                   ///< null on failure
    uint32_t (*read)(void* opaque, void* stream, void* buffer, uint32_t size); ///< bytes read
    uint32_t (*write)(void* opaque, void* stream, const void* data, uint32_t size);
    uint32_t (*tell)(void* opaque, void* stream);
    int (*seek)(void* opaque, void* stream, uint32_t offset, int origin); ///< 0 or -1
    int (*close)(void* opaque, void* stream);                             ///< 0 or -1
    int (*error)(void* opaque, void* stream); ///< non-zero when the last operation failed
    int (*resize)(void* opaque, void* stream, uint32_t size); ///< null when not supported
    void* opaque;
};

/// The opaque record of the VFile back end. The VFile stays owned by the caller: closing the
/// archive closes the file but does not destroy it.
///
/// `lastError` holds the result code of the first VFile call that failed (kErrFileDiskFull,
/// kErrFileCannotOpen ...), or kErrBadArgument for a name other than kZipVFileName. Later
/// calls, such as the clean-up after that failure, never overwrite it: when a ZIP function
/// returns ZipErrIo, this is why. It starts at 0 and stays set until the caller stores 0 in it
/// again (before reusing the context for another operation).
struct ZipVFileContext {
    VFile* file;
    int32_t lastError;
};

/// The one file name the VFile back end accepts: the file comes from the context.
constexpr const char kZipVFileName[] = "vfile:\x80";

/// Fills `callbacks` with the VFile back end; `opaque` must point to a ZipVFileContext.
void fill_vfile_filefunc(ZipIoCallbacks* callbacks, void* opaque);
/// The VFile back end over a file the caller has already opened and keeps: the archive reads
/// it as it stands (opening it for reading needs it open; opening it for writing needs it open
/// for reading and writing), and closing the archive leaves the file open. A file read once
/// for several purposes (recognition, a checksum, the package's parts) is opened only once.
void fill_vfile_open_filefunc(ZipIoCallbacks* callbacks, void* opaque);
/// Fills `callbacks` with a back end over C streams (no resize: no in-place editing).
void fill_fopen_filefunc(ZipIoCallbacks* callbacks);

/// One side of a ZIP operation over a VFile: the back end's context and its callbacks.
struct ZipVFileSide {
    ZipVFileContext context{nullptr, 0};
    ZipIoCallbacks callbacks{};
    explicit ZipVFileSide(VFile* file) : context{file, 0} {
        fill_vfile_filefunc(&callbacks, &context);
    }
};

/// A ZIP code as a result code: a failure of the file layer (ZipErrIo) is reported as its own
/// cause (a full disk, say), the written side's first, else the read side's.
OSTX_NODISCARD ResultCode ZipVFileResult(int err, const ZipVFileSide& written,
                                         const ZipVFileSide* read = nullptr);

// ---------------------------------------------------------------------------------------------
// Reading

struct UnzipArchive;

struct ZipDateTime {
    uint32_t sec;  ///< 0..59
    uint32_t min;  ///< 0..59
    uint32_t hour; ///< 0..23
    uint32_t mday; ///< 1..31
    uint32_t mon;  ///< 0..11
    uint32_t year; ///< four digits
};

/// One entry as its central directory header describes it.
struct ZipEntryInfo {
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flag;
    uint32_t compressionMethod;
    uint32_t dosDate;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t nameLength;
    uint32_t extraLength;
    uint32_t commentLength;
    uint32_t diskNumberStart;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    ZipDateTime date;
};

/// Where an entry is, for a later return to it.
struct ZipEntryPosition {
    uint32_t centralHeaderOffset; ///< offset of its central header (bytes-before not included)
    uint32_t entryNumber;         ///< 0 for the first
};

/// Opens an archive; null callbacks use the C-stream back end. Null on any failure.
UnzipArchive* unzOpen2(const char* path, const ZipIoCallbacks* callbacks);
/// As unzOpen2, and stores why it failed (ZipErrIo, ZipBadArchive ...) in `*err` (may be null).
UnzipArchive* unzOpen2WithError(const char* path, const ZipIoCallbacks* callbacks, int* err);
int unzClose(UnzipArchive* archive);

/// Number of entries as the end record gives it, and the archive comment's length.
int unzGetGlobalInfo(UnzipArchive* archive, uint32_t* entryCount, uint32_t* commentLength);

int unzGoToFirstFile(UnzipArchive* archive);
int unzGoToNextFile(UnzipArchive* archive);
int unzGetFilePos(UnzipArchive* archive, ZipEntryPosition* position);
int unzGoToFilePos(UnzipArchive* archive, const ZipEntryPosition* position);

/// Fills what is asked of the current entry (each pointer may be null). The name is
/// NUL-terminated only when it is shorter than its buffer; the comment likewise.
int unzGetCurrentFileInfo(UnzipArchive* archive, ZipEntryInfo* info, char* name, uint32_t nameSize,
                          void* extra, uint32_t extraSize, char* comment, uint32_t commentSize);

/// 1: case-sensitive (strcmp); anything else: ASCII letters folded. 0 when equal, else -1/1.
int unzStringFileNameCompare(const char* a, const char* b, int caseSensitivity);
/// Makes the named entry current (0), or leaves the current entry and returns ZipEndOfList
/// (another code when the directory cannot be read). Names are compared byte for byte as
/// unzStringFileNameCompare does with `caseSensitivity`: 1 exactly, anything else with the
/// ASCII letters a-z and A-Z folded (no other byte is folded; no Unicode case rules). Names
/// longer than 255 bytes are ZipParamError. When several entries match, the first in directory
/// order is found, with or without the hashed index.
int unzLocateFile(UnzipArchive* archive, const char* name, int caseSensitivity);

int unzOpenCurrentFile(UnzipArchive* archive);
/// Opens the current entry; `method` and `level` (each may be null) receive its compression
/// method and the deflate level its flag suggests. With `raw` 1 the entry's compressed bytes
/// are read as they stand (any method; no inflating, no CRC check at the close). Encrypted
/// entries are not decrypted: `password` must be null (else ZipParamError).
int unzOpenCurrentFile3(UnzipArchive* archive, int* method, int* level, int raw,
                        const char* password);
/// Bytes delivered (0 at the end of the entry) or a negative code.
int unzReadCurrentFile(UnzipArchive* archive, void* buffer, uint32_t length);
/// ZipCrcError when the whole entry was read and its CRC-32 differs from the header's.
int unzCloseCurrentFile(UnzipArchive* archive);
/// The XML tokenizer's read callback over the archive's current entry (`context` is the
/// UnzipArchive): up to `maxBytes` bytes, 0 delivered at the entry's end; a ZIP failure as its
/// result code (TranslateMiniZipErrToCoreErr).
unsigned ZipXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered);

/// Notes the open entry's deflate block boundaries and checkpoints into `index` as it is read
/// (call right after opening it, before any read; the index is the caller's and must outlive
/// the reading). When the entry has been read to its end and its CRC holds, the index is
/// finished with the entry's sizes. ZipParamError for an entry that is not inflated.
int unzNoteDeflateIndex(UnzipArchive* archive, DeflateIndex* index);
/// Moves the open entry's inflating to the last checkpoint of `index` at or before `offset`
/// when that lies past where reading stands or `offset` lies behind it; *at receives the
/// offset reading then stands at. The index must be the finished one of this entry. Noting
/// stops with a seek.
int unzSeekCurrentFile(UnzipArchive* archive, const DeflateIndex* index, uint32_t offset,
                       uint32_t* at);
/// Where the current entry's compressed data starts in the archive's stream (as
/// DeflateIndex::data_at counts), its local header checked first.
int unzGetCurrentFileDataAt(UnzipArchive* archive, uint64_t* at);
/// Reads bytes of the archive's stream at `offset` (from the stream's start, as
/// DeflateIndex::data_at counts) without disturbing an open entry.
int unzReadArchiveBytes(UnzipArchive* archive, uint32_t offset, void* buffer, uint32_t size);

/// Builds an index of the entry names' hashes (ASCII letters folded, so that it serves both
/// kinds of lookup) in one walk of the directory and one sort, so that unzLocateFile is a
/// binary search and a check of the few entries whose hash matches, for a hit and a miss
/// alike. When the directory cannot be walked to its end no index is built (still 0): lookups
/// then walk and report the damage. The current entry stays as it was.
int unzEnableOptimizedFileLookup(UnzipArchive* archive);
int unzDisableOptimizedFileLookup(UnzipArchive* archive);

/// Where the current entry's local header lies and how long it is; its data follows it for
/// the compressed size. Each output may be null.
int unzGetCurrentFileOffsetInfo(UnzipArchive* archive, uint32_t* localHeaderOffset,
                                uint32_t* localHeaderLength, ZipEntryInfo* info);

// ---------------------------------------------------------------------------------------------
// Writing and in-place editing

struct ZipArchive;

/// The caller's description of a new entry.
struct ZipFileInfo {
    ZipDateTime date;
    uint32_t dosDate; ///< used unchanged when non-zero; the date fields are then ignored
    uint32_t flag;    ///< general purpose flag to start from
    uint32_t internalAttributes;
    uint32_t externalAttributes;
};

// Open modes of zipOpen2.
constexpr int ZipAppendCreate = 0;      ///< create or truncate the file
constexpr int ZipAppendCreateAfter = 1; ///< start a new archive at the end of an existing file
constexpr int ZipAppendAddInZip = 2;    ///< add to and edit an existing archive

/// Opens an archive for writing. `comment`, when not null, receives the existing archive's
/// comment in mode ZipAppendAddInZip (owned by the handle), else null.
ZipArchive* zipOpen2(const char* path, int appendMode, const char** comment,
                     const ZipIoCallbacks* callbacks);

/// Opens a new entry (method 0 stored or 8 deflated; level as zlib's, -1 its default).
int zipOpenNewFileInZip(ZipArchive* archive, const char* name, const ZipFileInfo* info,
                        const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                        uint32_t extraGlobalSize, const char* comment, int method, int level);
int zipOpenNewFileInZip2(ZipArchive* archive, const char* name, const ZipFileInfo* info,
                         const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                         uint32_t extraGlobalSize, const char* comment, int method, int level,
                         int raw);
/// With `raw` 1 the data given is written as it stands (already compressed with `method`,
/// any value up to 0xFFFF; `level` is then ignored) and the flag is the info's, without the
/// level bits; zipCloseFileInZipRaw gives the CRC-32 and uncompressed size. Encryption is not
/// supported: password must be null.
int zipOpenNewFileInZip3(ZipArchive* archive, const char* name, const ZipFileInfo* info,
                         const void* extraLocal, uint32_t extraLocalSize, const void* extraGlobal,
                         uint32_t extraGlobalSize, const char* comment, int method, int level,
                         int raw, int windowBits, int memLevel, int strategy, const char* password);
int zipWriteInFileInZip(ZipArchive* archive, const void* data, uint32_t length);
/// Writes what `stream` holds, from its start, as a new entry deflated at `level`. A failed read
/// gives the stream's code, a ZIP failure its result code (TranslateMiniZipErrToCoreErr), no
/// buffer kErrNoMemory; the entry is closed or taken out again either way.
OSTX_NODISCARD ResultCode zipWriteStreamEntry(ZipArchive* archive, IZuvStream* stream,
                                              const char* name, const ZipFileInfo& info,
                                              int level);
int zipCloseFileInZip(ZipArchive* archive);
/// Lets the caller write the open deflated entry's compressed stream itself: only before any
/// data was written to it. zipWriteInFileInZip then takes compressed bytes, and
/// zipSetDeflatedTotals gives the text's size, CRC-32 and whether it is text (the internal
/// attribute's bit), which zipCloseFileInZip writes. ZipParamError otherwise.
int zipTakeOverDeflate(ZipArchive* archive);
/// Sets a deflate stream (before its deflateInit) to take its buffers from the archive's, kept
/// between its entries; the stream must be ended (deflateEnd) before the archive is closed.
void zipDeflateAllocator(ZipArchive* archive, z_stream_s* stream);
int zipSetDeflatedTotals(ZipArchive* archive, uint32_t uncompressedSize, uint32_t crc, bool text);
/// Closes a raw entry with the uncompressed size and CRC-32 the caller gives (its compressed
/// size is what was written). For an entry that is not raw both are ignored: this is
/// zipCloseFileInZip.
int zipCloseFileInZipRaw(ZipArchive* archive, uint32_t uncompressedSize, uint32_t crc);
/// Writes the directory and end record, cuts the file after them, closes the stream and frees
/// the handle. A failure before the stream's close leaves the handle open so that the close
/// can be tried again; once the stream's close is reached the handle is freed, and a failure
/// of that close (data the file layer could not flush) is ZipErrIo. An entry still open is
/// closed first as zipCloseFileInZip does: if that fails, the entry is taken out of the file,
/// the failure is returned, and a retried close writes the archive without that entry (close
/// the last entry yourself when the close may have to be retried).
int zipClose(ZipArchive* archive, const char* globalComment);
/// zipClose in its two steps, for a caller that retries them apart: zipWriteDirectory writes
/// the directory and end record and cuts the file after them (on failure the handle stays, for
/// another try or zipAbandon); zipCloseWritten then closes the stream and frees the handle
/// (ZipErrIo when the stream's close failed; the handle is freed either way).
int zipWriteDirectory(ZipArchive* archive, const char* globalComment);
int zipCloseWritten(ZipArchive* archive);
/// Drops a handle without writing a directory: the file keeps what is in it (for an in-place
/// edit that failed, its old directory), the stream is closed and the handle freed.
void zipAbandon(ZipArchive* archive);
/// The entries the archive holds: those kept from a file opened to add to, and those written.
uint32_t zipGetEntryCount(const ZipArchive* archive);

/// Copies the current entry of `source` into `target` as it stands, without inflating or
/// deflating it: its compressed bytes, method, CRC-32 and sizes, and its name, date, flags,
/// version fields, attributes, extra fields and comment. An entry written with a data
/// descriptor gets the sizes in its headers instead (flag bit 3 cleared, no descriptor; an
/// encrypted entry keeps both, since its password check depends on the bit). The entry is
/// checked as unzOpenCurrentFile checks it: ZipBadArchive when its local header disagrees
/// with the directory or its data runs past the archive. An entry open in either archive is
/// closed first; the source's current entry stays current. On failure the target holds the
/// entries before this one and stays usable; ZipErrIo then means that a file layer failed
/// (each archive's ZipVFileContext tells which and why).
int zipCopyEntryRaw(UnzipArchive* source, ZipArchive* target);

/// Removes the entry's bytes from the file and its header from the directory. 0 when the
/// name is not there. Needs a back end that can resize.
int zipDeleteFileInZip(ZipArchive* archive, const char* name);
/// Renames an entry in its local header and in the directory. ZipParamError when the old name
/// is not there. Needs a back end that can resize.
int zipRenameFileInZip(ZipArchive* archive, const char* oldName, const char* newName);

/// Edits the package at `path` safely: copies it to a new file beside it, opens the copy in
/// mode ZipAppendAddInZip, lets `edit` delete, rename and add entries, closes the archive,
/// makes the copy durable and renames it over `path`. Any failure (including a non-zero
/// return of `edit`) leaves `path` untouched and no file beside it. The result is the first
/// failure of the file layer when there was one (kErrFileDiskFull on a full disk), else the
/// failing ZIP code translated (a non-zero return of `edit` included).
using ZipEditFunction = int (*)(ZipArchive* archive, void* context);
OSTX_NODISCARD ResultCode ZipEditPackage(const char* path, ZipEditFunction edit, void* context);
