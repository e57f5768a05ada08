// Result codes of the presentation's package parts (group 0x2C of the presentation models) and
// of the stream buffer they read and edit through.
#pragma once

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

/// A position or a removal outside the stream buffer's region.
constexpr ResultCode kErrStreamBufferOutOfStream = 0x073703FE;
/// The block through which the stream buffer moves bytes could not be allocated.
constexpr ResultCode kErrStreamBufferNoMoveBuffer = 0x073703FD;

/// A package part's XML lacks the element an edit needs (the content types' `Types`).
constexpr ResultCode kErrPptxMissingElement = 0x07372C01;
constexpr ResultCode kErrPptxFontIndex = 0x07372C03;
constexpr ResultCode kErrPptxPictureIndex = 0x07372C04;
/// Nothing matches a lookup, or a relationship target that names no part.
constexpr ResultCode kErrPptxNotFound = 0x07372C19;
/// The stream is not one of the temp-file manager's.
constexpr ResultCode kErrPptxNotManaged = 0x07372C1F;
/// The stream already has a change file.
constexpr ResultCode kErrPptxChangeFileExists = 0x07372C29;
/// The stream has no change file yet.
constexpr ResultCode kErrPptxNoChangeFile = 0x07372C2A;
/// A change file or change log that cannot be what was written: a record without its
/// signature or end marker, a diff longer than its buffer or record, an offset outside the
/// file, a chain that loops.
constexpr ResultCode kErrPptxMalformedChanges = 0x07372C40;
/// A part's XML that the reader cannot take (an attribute value without quotation marks).
constexpr ResultCode kErrPptxMalformedXml = 0x07372C41;
/// A read-only part stream asked for a package other than the one it reads.
constexpr ResultCode kErrPptxForeignPackage = 0x07372CF8;
constexpr ResultCode kErrPptxNoMemory = 0x07372CFE;

} // namespace Brommel_Ostrane_Stagewell
