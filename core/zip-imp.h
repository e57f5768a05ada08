// What the ZIP reading, writing and editing files share: the handle layouts, record sizes and
// signatures (PKWARE APPNOTE 4.3), and small helpers over the file callbacks.
#pragma once

#include <cstdint>
#include <zlib.h>

#include "core/byte-order.h"
#include "core/zip.h"

class DeflateIndex;

namespace zipimp {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndRecordSig = 0x06054B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr uint32_t kDataDescriptorSig = 0x08074B50;

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kMaxNameLength = 255;

constexpr uint32_t kBufferSize = 16384; // entry data and bulk moves
constexpr uint32_t kSearchBlock = 1028; // end record search: blocks overlapping by 4 bytes
constexpr uint32_t kMaxCommentSpan = 65535;
constexpr uint32_t kDirBlockData = 4080; // a directory block is 4,096 bytes with its header
// A reader keeps a directory this small in memory: a package of a few thousand parts (a deck
// of a thousand slides has a directory of some 170 KiB) is walked and copied without reading
// each central header from the file between its entries' data.
constexpr uint32_t kDirCacheLimit = 1u << 20;

constexpr uint32_t kFlagEncrypted = 1;
constexpr uint32_t kFlagDataDescriptor = 8;

/// The file callbacks and the stream they work on.
struct Io {
    ZipIoCallbacks cb;
    void* stream;

    int Seek(uint32_t offset, int origin = ZipSeekSet) const {
        return cb.seek(cb.opaque, stream, offset, origin) == 0 ? ZipOk : ZipErrIo;
    }
    uint32_t Tell() const { return cb.tell(cb.opaque, stream); }
    /// ZipErrIo on a short read.
    int ReadExact(void* buffer, uint32_t size) const {
        return size == 0 || cb.read(cb.opaque, stream, buffer, size) == size ? ZipOk : ZipErrIo;
    }
    int WriteExact(const void* data, uint32_t size) const {
        return size == 0 || cb.write(cb.opaque, stream, data, size) == size ? ZipOk : ZipErrIo;
    }
    int ReadAt(uint32_t offset, void* buffer, uint32_t size) const {
        int err = Seek(offset);
        return err ? err : ReadExact(buffer, size);
    }
    int WriteAt(uint32_t offset, const void* data, uint32_t size) const {
        int err = Seek(offset);
        return err ? err : WriteExact(data, size);
    }
    /// The stream's length; the position is left at the end.
    int Size(uint32_t* size) const {
        if (cb.seek(cb.opaque, stream, 0, ZipSeekEnd) != 0)
            return ZipErrIo;
        *size = Tell();
        return ZipOk;
    }
};

/// The end of central directory record, as found by FindEndRecord.
struct EndRecord {
    uint32_t position; ///< where its signature lies in the stream
    uint32_t entryCount;
    uint32_t dirSize;
    uint32_t dirOffset;
    uint32_t commentLength;
    uint32_t bytesBefore; ///< position - (dirOffset + dirSize): data before the archive
};

/// Searches the last 65,535 bytes (at most) for the end record and reads and checks it.
/// ZipBadArchive for a missing, multi-disk, inconsistent or ZIP64 archive.
int FindEndRecord(const Io& io, EndRecord* end);

/// Decodes an MS-DOS date and time (date in the high 16 bits).
void DosDateToTime(uint32_t dosDate, ZipDateTime* out);
/// Encodes a date as an MS-DOS date and time.
uint32_t TimeToDosDate(const ZipDateTime& date);

/// djb2 over the bytes of a NUL-terminated name with ASCII letters folded to upper case, so
/// that names equal under unzStringFileNameCompare's folded comparison hash alike.
uint32_t NameHash(const char* name);

/// Moves `count` bytes at the stream position by `distance` through a bounded buffer; the
/// chunk order makes overlapping moves safe. Needs the resize callback.
int MoveBytes(const Io& io, int64_t distance, uint32_t count);
/// Cuts [offset, offset + length) out of the stream and shrinks it; the stream position moves
/// with the bytes behind the range (into the range: to `offset`).
int RemoveRange(const Io& io, uint32_t offset, uint32_t length);
/// Opens a gap of `length` bytes at `offset` (its contents undefined); the position moves up
/// when it lay at or behind `offset`.
int InsertRange(const Io& io, uint32_t offset, uint32_t length);

} // namespace zipimp

/// One entry of the name index: the folded name's hash and where the entry is. The index is
/// sorted by hash, entries of equal hash in directory order.
struct ZipNameIndexEntry {
    uint32_t hash;
    ZipEntryPosition position;
};

struct ZipEntryReader {
    uint8_t* buffer; // kBufferSize bytes of compressed input
    z_stream zs;
    bool inflateStarted;
    uint32_t nextCompressed; // stream position of the next compressed byte (bytes-before out)
    uint32_t compressedLeft;
    uint32_t uncompressedLeft;
    uint32_t crc;
    uint32_t expectedCrc;
    uint32_t method;
    bool streamEnded; // the deflate stream reported its end
    bool raw;         // compressed bytes delivered as they stand, no CRC check
    uint32_t dataStart; // stream position of the entry's first compressed byte
    uint32_t inBase;    // compressed bytes before what inflate counts in total_in
    DeflateIndex* index; // notes block boundaries while the entry is read from its start
};

struct UnzipArchive {
    zipimp::Io io;
    uint32_t entryCount;
    uint32_t commentLength;
    uint32_t bytesBefore;
    uint32_t streamSize;
    uint32_t currentEntry;
    uint32_t currentHeader; // central header offset of the current entry
    bool currentValid;
    uint32_t endRecordPosition;
    uint32_t dirSize;
    uint32_t dirOffset;
    ZipEntryInfo currentInfo;
    uint32_t currentLocalOffset;
    ZipEntryReader* reader;
    uint32_t indexCount; // 0: no index, lookups walk the directory
    ZipNameIndexEntry* index;
    uint8_t* dirCache; // the whole central directory when it is small, else null
};

struct ZipDirBlock {
    ZipDirBlock* next;
    uint32_t freeBytes;
    uint32_t usedBytes;
    uint32_t reserved;
    uint8_t data[zipimp::kDirBlockData];
};

struct ZipEntryWriter {
    z_stream zs;
    bool streamStarted;
    uint32_t pending; // bytes waiting in the output buffer
    uint32_t localHeaderPosition;
    uint8_t* centralHeader;
    uint32_t centralHeaderSize;
    uint32_t flag;
    int method;
    int raw;           // data written as given; CRC and uncompressed size come at the close
    bool descriptor;   // a data descriptor follows the data (raw encrypted entries only)
    bool sizesWritten; // the local header holds these; the close checks them
    uint32_t writtenCrc, writtenCompressed, writtenUncompressed;
    uint8_t* buffer; // kBufferSize bytes of output
    uint32_t dosDate;
    uint32_t crc;
    uint32_t uncompressed;
    uint32_t written;     // this entry's bytes in the file: local header and flushed data
    uint32_t headerBytes; // local header, name and local extra field
    // A deflated entry whose stream the caller writes (zipTakeOverDeflate): written as raw,
    // closed with the totals the caller gave.
    bool precompressed;
    bool givenText;
    uint32_t givenCrc, givenUncompressed;
};

namespace zipimp {
/// Deflate's buffers (zlib's allocator hooks, opaque = this): a block a stream frees is kept
/// for the next stream that asks for one of its size, so that an archive of many entries
/// allocates (and, where large blocks are mapped apart, maps and faults in) them once.
struct DeflateBlocks {
    static constexpr int kSlots = 8;
    struct Slot {
        void* block;
        size_t size;
        bool inUse;
    };
    Slot slots[kSlots];
};
voidpf KeptAlloc(voidpf opaque, uInt items, uInt size);
void KeptFree(voidpf opaque, voidpf address);
/// Frees every block kept (none may be in use).
void FreeDeflateBlocks(DeflateBlocks* blocks);
} // namespace zipimp

struct ZipArchive {
    zipimp::Io io;
    zipimp::DeflateBlocks deflateBlocks;
    ZipDirBlock* firstBlock;
    ZipDirBlock* lastBlock;
    bool entryOpen;
    ZipEntryWriter entry;
    uint32_t beginPosition;
    uint32_t bytesBefore;
    uint32_t entryCount;
    uint32_t dirCursor;
    uint32_t dirSize;
    uint32_t dirBlocks;
    char* comment;
};

namespace zipimp {

/// Checks the current entry's local header against its central header and the archive's
/// bounds and gives the local header's length (its data follows). ZipErrIo when it cannot be
/// read, ZipBadArchive when it disagrees or the data runs past the archive. Methods other than
/// stored and deflated pass only for a raw read.
int CheckLocalHeader(UnzipArchive* a, uint32_t* localLength, bool raw);
/// Reads `n` bytes of the central directory at `at` (an offset as the directory gives them,
/// bytes-before not included): from memory when the directory is kept there, else the file.
int ReadDirectory(const UnzipArchive* a, uint32_t at, void* out, uint32_t n);
/// The same check on the local header's 30 bytes read by the caller.
int CheckLocalHeaderBytes(UnzipArchive* a, const uint8_t* header, uint32_t* localLength, bool raw);
/// How many bytes of the archive lie from the current entry's local header to the end record.
uint32_t LocalRecordRoom(const UnzipArchive* a);

/// Everything a new entry's headers hold but the CRC and sizes, with the name, extra fields
/// and comment as counted bytes (a raw copy keeps them exactly, NUL bytes included).
struct NewEntry {
    const char* name;
    uint32_t nameLength;
    const void* extraLocal;
    uint32_t extraLocalLength;
    const void* extraGlobal;
    uint32_t extraGlobalLength;
    const char* comment;
    uint32_t commentLength;
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flag; ///< as written: the level bits already added
    uint32_t method;
    uint32_t dosDate;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    /// A raw copy knows its CRC and sizes before the data: they go into the local header at
    /// once, and the close need not go back to it when they hold.
    bool sizesKnown;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    int level;
    int raw;
    int windowBits;
    int memLevel;
    int strategy;
};

/// Opens a new entry as described (an open entry is closed first) and writes its local header.
int OpenEntry(ZipArchive* z, const NewEntry& d);
/// Takes the open entry's bytes out of the file again and closes it; returns `failure`, or the
/// removal's own failure.
int AbandonEntry(ZipArchive* z, int failure);

} // namespace zipimp

// The directory in memory, edited as a byte buffer (zip-write.cpp).
namespace zipimp {
void DirFree(ZipArchive* z);
void DirMeasure(ZipArchive* z);
int DirSeek(ZipArchive* z, int64_t offset, int origin);
int DirRead(ZipArchive* z, void* buffer, uint32_t n);
int DirWrite(ZipArchive* z, const void* data, uint32_t n);
uint32_t DirRead16(ZipArchive* z);
uint32_t DirRead32(ZipArchive* z);
int DirAppend(ZipArchive* z, const void* data, uint32_t n);
int DirRemove(ZipArchive* z, uint32_t offset, uint32_t length);
int DirInsert(ZipArchive* z, uint32_t offset, uint32_t length);
/// Finds a central header by exact name: its offset in the directory and its length.
int DirFind(ZipArchive* z, const char* name, uint32_t* offset, uint32_t* length);
void DirShiftOffsets(ZipArchive* z, uint32_t threshold, int64_t delta);
/// Closes the stream and frees the handle without writing anything more (for an edit that is
/// being thrown away).
void AbandonArchive(ZipArchive* z);
/// zipClose's first half: closes an open entry, writes the directory and end record and cuts
/// the file after them. On failure the handle stays as it was, for another try or AbandonArchive.
int WriteDirectory(ZipArchive* z, const char* globalComment);
/// zipClose's second half: closes the stream and frees the handle, whatever the close gives.
int CloseAndFree(ZipArchive* z);
} // namespace zipimp
