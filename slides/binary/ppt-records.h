// Records of a binary presentation ([MS-PPT] RecordHeader, [MS-ODRAW] OfficeArtRecordHeader):
// the 8-byte header, the record types the binary model reads or writes, and the routines that
// read and write headers and atoms in a working stream. Every integer is little-endian; the
// record at offset o ends at o + 8 + its data length.
#pragma once

#include <cstdint>

#include "core/cfb.h"
#include "core/handle.h"
#include "core/result.h"
#include "core/vfile.h"
#include "slides/binary/model-interface.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

// Result codes of the presentation models (group 0x2C) that the binary model gives.
constexpr ResultCode kErrPptNotPresentation = 0x07372C01;
constexpr ResultCode kErrPptFontIndex = 0x07372C03;
constexpr ResultCode kErrPptPictureIndex = 0x07372C04;
constexpr ResultCode kErrPptMasterStyleIndex = 0x07372C05;
constexpr ResultCode kErrPptBadStoreEntry = 0x07372C09;
constexpr ResultCode kErrPptNoList = 0x07372C0B;
/// The document's slide list cannot be read: the document record holds no document atom, or an
/// entry of the list leads to something that is no slide, master or notes page.
constexpr ResultCode kErrPptSlideListDamaged = 0x07372C3A;
/// The "Current User" stream holds no current-user record of a PowerPoint 97-2003 presentation
/// (another version's token, or too short to hold one).
constexpr ResultCode kErrPptCurrentUserUnknown = 0x07372C3B;
constexpr ResultCode kErrPptPersistId = 0x07372C0C;
constexpr ResultCode kErrPptNoNotesList = 0x07372C13;
constexpr ResultCode kErrPptNoSpace = 0x07372C16;
constexpr ResultCode kErrPptNoTiming = 0x07372C2D;
constexpr ResultCode kErrPptEncrypted = 0x07372C34;
constexpr ResultCode kErrPptBufferTooSmall = 0x07372CFC;
constexpr ResultCode kErrPptMissing = 0x07372CFD;
// Codes of the slides.
constexpr ResultCode kErrPptBlockIndex = 0x07372C06;
constexpr ResultCode kErrPptNoSuchBlock = 0x07372C08;
constexpr ResultCode kErrPptNoSuchRun = 0x07372C0A;
constexpr ResultCode kErrPptSpecInfoMask = 0x07372C0E;
constexpr ResultCode kErrPptNotNoteBlock = 0x07372CF8;
constexpr ResultCode kErrPptNullOutput = kErrMissingObject;
constexpr ResultCode kErrPptShapeNotListed = kErrCannotHandle;
constexpr ResultCode kErrPptDrawingEnd = kErrFileEnd;
/// A damaged stream: a record that leaves its container, a chain that loops, a bad type. A code
/// of its own, not the compound-file reader's: the container is sound, one of its records is not.
constexpr ResultCode kErrPptDamaged = 0x07372C3C;

/// A walk's range length that stands for the first record's own length.
constexpr uint32_t kPptFirstRecordLength = 0xFFFFFFFF;

constexpr unsigned kPptHeaderSize = 8;
/// Record version 0xF marks a container.
constexpr uint16_t kPptContainerVersion = 0xF;
/// How deep the model's record walks go into nested containers; real files stay far below.
constexpr unsigned kPptMaxWalkDepth = 32;

inline uint16_t PptRecordVersion(uint16_t flags) {
    return flags & 0xF;
}
inline uint16_t PptRecordInstance(uint16_t flags) {
    return flags >> 4;
}
inline bool PptIsContainer(uint16_t flags) {
    return PptRecordVersion(flags) == 0xF;
}

/// Record types ([MS-PPT], and [MS-ODRAW] for the OfficeArt records).
enum PptRecordType : uint16_t {
    kRtDocument = 1000,
    kRtDocumentAtom = 1001,
    kRtEndDocumentAtom = 1002,
    kRtSlide = 1006,
    kRtSlideAtom = 1007,
    kRtNotes = 1008,
    kRtNotesAtom = 1009,
    kRtEnvironment = 1010,
    kRtSlidePersistAtom = 1011,
    kRtMainMaster = 1016,
    kRtSlideShowSlideInfoAtom = 1017,
    kRtSlideShowDocInfoAtom = 1025,
    kRtExternalObjectList = 1033,
    kRtDrawingGroup = 1035,
    kRtDrawing = 1036,
    kRtList = 2000,
    kRtFontCollection = 2005,
    kRtColorSchemeAtom = 2032,
    kRtExternalObjectRefAtom = 3009,
    kRtPlaceholderAtom = 3011,
    kRtOutlineTextRefAtom = 3998,
    kRtTextHeaderAtom = 3999,
    kRtTextCharsAtom = 4000,
    kRtStyleTextPropAtom = 4001,
    kRtTextMasterStyleAtom = 4003,
    kRtTextRulerAtom = 4006,
    kRtTextBookmarkAtom = 4007,
    kRtTextBytesAtom = 4008,
    kRtTextSpecialInfoAtom = 4010,
    kRtStyleTextProp9Atom = 4012,
    kRtTextMasterStyle9Atom = 4013,
    kRtOutlineTextProps9 = 4014,
    kRtOutlineTextPropsHeader9Atom = 4015,
    kRtTextDefaults9Atom = 4016,
    kRtFontEntityAtom = 4023,
    kRtCString = 4026,
    kRtSlideNumberMetaCharAtom = 4056,
    kRtHeadersFooters = 4057,
    kRtHeadersFootersAtom = 4058,
    kRtDateTimeMetaCharAtom = 4087,
    kRtGenericDateMetaCharAtom = 4088,
    kRtHeaderMetaCharAtom = 4089,
    kRtFooterMetaCharAtom = 4090,
    kRtTextInteractiveInfoAtom = 4063,
    kRtSlideListWithText = 4080,
    kRtInteractiveInfo = 4082,
    kRtUserEditAtom = 4085,
    kRtCurrentUserAtom = 4086,
    kRtExternalOleObjectStg = 4113,
    kRtRtfDateTimeMetaCharAtom = 4117,
    kRtProgTags = 5000,
    kRtProgBinaryTag = 5002,
    kRtBinaryTagDataBlob = 5003,
    kRtPersistDirectoryAtom = 6002,
    kRtVisualShapeAtom = 11003,
    kRtBuildList = 11010,
    kRtBuildAtom = 11011,
    kRtChartBuild = 11012,
    kRtDiagramBuild = 11014,
    kRtParaBuild = 11016,
    kOfficeArtDggContainer = 0xF000,
    kOfficeArtBStoreContainer = 0xF001,
    kOfficeArtDgContainer = 0xF002,
    kOfficeArtSpgrContainer = 0xF003,
    kOfficeArtSpContainer = 0xF004,
    kOfficeArtSolverContainer = 0xF005,
    kOfficeArtFBSE = 0xF007,
    kOfficeArtFDG = 0xF008,
    kOfficeArtFSPGR = 0xF009,
    kOfficeArtFSP = 0xF00A,
    kOfficeArtFOPT = 0xF00B,
    kOfficeArtClientTextbox = 0xF00D,
    kOfficeArtChildAnchor = 0xF00F,
    kOfficeArtClientAnchor = 0xF010,
    kOfficeArtClientData = 0xF011,
    kOfficeArtFConnectorRule = 0xF012,
};

/// Slide-list instances of RT_SlideListWithText.
constexpr uint16_t kPptSlideListInstance = 0;
constexpr uint16_t kPptMasterListInstance = 1;
constexpr uint16_t kPptNotesListInstance = 2;

/// A record header as read.
struct PptRecordHeader {
    uint16_t flags = 0;
    uint16_t type = 0;
    uint32_t length = 0;
};

/// Reads the requested fields of the header at `offset`, each after an absolute seek; the file
/// is left just after the last field read (after the length: at the record's data). Fields
/// that reach past the end of the file give kErrFileEnd before anything is read (the file is
/// never grown by the seek).
OSTX_NODISCARD ResultCode ReadRecordFlagsIdLen(VFile* file, uint32_t offset, uint16_t* flags,
                                               uint16_t* type, uint32_t* length);
/// The same on a stream of a compound file: the 8 bytes are read in one call and the outputs
/// filled only when all of them were there (a short read is kErrFileEnd).
OSTX_NODISCARD ResultCode ReadRecordFlagsIdLen(DHandleStruct* stream, uint32_t offset,
                                               uint16_t* flags, uint16_t* type, uint32_t* length);
/// Writes the given fields of the header at `offset`; stops at the first failure.
OSTX_NODISCARD ResultCode WriteRecordFlagsIdLen(VFile* file, uint32_t offset, const uint16_t* flags,
                                                const uint16_t* type, const uint32_t* length);
/// Reads the header at `offset` and, when `data` is given and the length is not 0, the
/// record's data into a new buffer (new[]; the caller delete[]s it). A length that reaches past
/// the end of the file is kErrPptDamaged before anything is allocated; with a length of 0 the
/// data pointer keeps the caller's value.
OSTX_NODISCARD ResultCode ReadRecordData(VFile* file, uint32_t offset, uint8_t** data,
                                         uint32_t* length);
/// Reads exactly `count` bytes of a record's data from `offset` + 8 into `buffer`; a record
/// whose data is shorter than `count` is kErrPptDamaged. The header's length goes to `length`
/// when asked.
OSTX_NODISCARD ResultCode ReadRecordPrefix(VFile* file, uint32_t offset, void* buffer,
                                           uint32_t count, uint32_t* length = nullptr);

/// The engine's font kind for the family in the high four bits of a font entity's
/// pitch-and-family byte: roman 1 gives 2, swiss 2 gives 3, modern 3 gives 1, others 0.
uint16_t GetFontKindFromPptFontFamily(uint16_t family);

} // namespace Brommel_Ostrane_Stagewell
