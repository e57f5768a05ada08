// The compound-file API ([MS-CFB], version 3: 512-byte sectors, 64-byte mini sectors): open a
// compound file, list and find the entries of a storage, open, read and seek its streams,
// create a new file, add a stream from a VFile and delete one. A stream is never written in
// place: it is replaced whole (deleted, then created again). Every change reaches the file at
// once; there is nothing to flush at close.
//
// The functions work on movable memory handles (DHandleStruct): a storage handle from
// OleOpenDocFile / OleCreateDocFile (the root storage) or OleOpenStorage (a child storage),
// and stream handles from OleOpenStream. Codes of group 0x02.
//
// Entry names: the API takes names as UTF-8 (plain ASCII for every name the engines use) and
// compares them as [MS-CFB] orders the directory: shorter names first, then code unit by code
// unit of the upper-cased UTF-16 names. Lookup, add and delete all use this one comparison,
// so "Data" and "DATA" are the same entry.
//
// Writing edits the file in place. Callers that save a user's document do so on a new copy
// that then replaces the original by rename (the scratch layer's SafeSave), never on the only
// good copy.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "core/result.h"

class VFile;

constexpr ResultCode kErrOleNotCompoundFile = 0x07370201; // or a damaged table or chain
constexpr ResultCode kErrOleChainTooShort = 0x07370202;
constexpr ResultCode kErrOleBadMode = 0x07370203;
constexpr ResultCode kErrOleNotStream = 0x07370204;
constexpr ResultCode kErrOleShortRead = 0x07370205;
constexpr ResultCode kErrOleBadSeek = 0x07370206;
constexpr ResultCode kErrOleNoMemory = 0x07370208;
constexpr ResultCode kErrOleNotFound = 0x0737027E;
constexpr ResultCode kErrOleNoDirectory = 0x07370280;
constexpr ResultCode kErrOleNameExists = 0x07370281;
constexpr ResultCode kErrOleNoFreeSector = 0x073702FE;
/// The request cannot be carried out on this file or entry: a version-4 file (4,096-byte
/// sectors), deleting a storage or a stream that is still open.
constexpr ResultCode kErrOleUnsupported = 0x073702FF;

/// Special sector numbers of [MS-CFB].
constexpr uint32_t kOleFreeSector = 0xFFFFFFFF;
constexpr uint32_t kOleEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kOleFatSector = 0xFFFFFFFD;
constexpr uint32_t kOleDifatSector = 0xFFFFFFFC;
/// "No entry" in a sibling or child field.
constexpr uint32_t kOleNoStream = 0xFFFFFFFF;

/// Entry types of a directory entry.
enum OleEntryType : uint8_t {
    kOleTypeUnused = 0,
    kOleTypeStorage = 1,
    kOleTypeStream = 2,
    kOleTypeRoot = 5,
};

/// Open modes of OleOpenDocFile and OleOpenStream.
constexpr unsigned long kOleModeRead = 0;
constexpr unsigned long kOleModeReadWrite = 1;

/// Seek origins of OleSeekStream.
constexpr unsigned long kOleSeekSet = 0;
constexpr unsigned long kOleSeekCurrent = 1;
constexpr unsigned long kOleSeekEnd = 2;

/// A directory entry as the API hands it out.
struct _oledir {
    /// The name as narrow text: the low byte of each UTF-16 unit, zero-terminated.
    char name[32];
    uint8_t type;   // OleEntryType
    uint8_t colour; // 0 red, 1 black
    uint32_t left;
    uint32_t right;
    uint32_t child;
    uint32_t firstSector;
    uint32_t size;
    /// The entry's own index in the directory.
    uint32_t index;
    /// The storage handle the entry was read through.
    DHandleStruct* storage;
    /// The name exactly as stored: UTF-16 code units, wideLength of them (at most 31).
    uint16_t wideName[32];
    uint32_t wideLength;
};

/// True when the file starts with the compound-file signature D0 CF 11 E0 A1 B1 1A E1. Seeks to
/// 0 first; any failure counts as false.
bool OleIsDocFile(VFile* file);

/// Opens a compound file: mode 0 for reading (the VFile is opened for reading), 1 for reading
/// and writing. On failure the file is closed and *storage stays null.
OSTX_NODISCARD ResultCode OleOpenDocFile(VFile* file, unsigned long mode, DHandleStruct** storage);

/// Writes an empty compound file (1,536 bytes) into file, which must be created and open for
/// writing at 0, then opens it for reading and writing.
OSTX_NODISCARD ResultCode OleCreateDocFile(VFile* file, DHandleStruct** storage);

/// Opens the child storage described by entry (from OleGetElement or OleFindStream of the
/// storage it was read through). The child shares the file: close it with OleCloseStorage
/// before the storage that the file was opened with.
OSTX_NODISCARD ResultCode OleOpenStorage(DHandleStruct* storage, const _oledir* entry,
                                         DHandleStruct** child);

/// The index-th child of the storage in listing order (the directory tree walked from its top,
/// each entry before its left then its right subtree). kErrOleNotFound past the last child.
OSTX_NODISCARD ResultCode OleGetElement(DHandleStruct* storage, unsigned long index, _oledir* out);
/// The child of the storage whose name equals name (see the name rule above).
OSTX_NODISCARD ResultCode OleFindStream(DHandleStruct* storage, const char* name, _oledir* out);

/// Opens a stream for reading (mode 0) or in a file opened for writing (mode 1), positioned at
/// 0.
OSTX_NODISCARD ResultCode OleOpenStream(DHandleStruct* storage, unsigned long mode, _oledir* entry,
                                        DHandleStruct** stream);
OSTX_NODISCARD ResultCode OleOpenStream(DHandleStruct* storage, unsigned long mode,
                                        const char* name, DHandleStruct** stream);
OSTX_NODISCARD ResultCode OleOpenStreamByName(DHandleStruct* storage, const char* name,
                                              DHandleStruct** stream);

/// Reads up to count bytes at the stream's position. At or past the end the buffer is zeroed,
/// *read is 0 and the result is success; a count running past the end is cut to the end.
OSTX_NODISCARD ResultCode OleReadStream(DHandleStruct* stream, unsigned long count, char* buffer,
                                        unsigned long* read);
/// origin 0 from the start (offset taken as unsigned), 1 from the position, 2 from the end.
/// The position may lie past the end; it may not go below 0 (kErrOleBadSeek, unmoved).
OSTX_NODISCARD ResultCode OleSeekStream(DHandleStruct* stream, unsigned long origin, long offset);
unsigned long OleTellStream(DHandleStruct* stream);
unsigned long OleGetStreamSize(DHandleStruct* stream);
OSTX_NODISCARD ResultCode OleCloseStream(DHandleStruct* stream);
/// As above, then clears the caller's pointer.
OSTX_NODISCARD ResultCode OleCloseStream(DHandleStruct** stream);

/// Closes a storage. For the storage a file was opened with, this also closes the VFile and
/// returns its result; every stream and child storage must be closed before.
OSTX_NODISCARD ResultCode OleCloseStorage(DHandleStruct* storage);

/// Copies the named stream into target at the target's current position, through the
/// caller's buffer of bufferSize bytes.
OSTX_NODISCARD ResultCode OleFlattenStream(DHandleStruct* storage, VFile* target, const char* name,
                                           char* buffer, unsigned bufferSize);

/// Adds a stream named name (1 to 31 UTF-16 units, none of '/', '\\', ':', '!') whose contents
/// are the whole of source (open; read from its start, left open).
OSTX_NODISCARD ResultCode OleCreateStream(DHandleStruct* storage, const char* name, VFile* source);
/// Removes the stream named name; its sectors are freed and zeroed. It must not be open.
OSTX_NODISCARD ResultCode OleDeleteStream(DHandleStruct* storage, const char* name);
