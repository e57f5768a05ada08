// Recognition of presentation packages (.pptx, .pptm, .ppsx) and of encrypted packages, before
// any model exists: the officeDocument relationship of "_rels/.rels" names the main part, and
// its Override in "[Content_Types].xml" must carry a presentation, macro-enabled presentation or
// slideshow main content type (ECMA-376 Part 1, 13.3.6; Part 2, 9.3).
#pragma once

#include <cstdint>

#include "core/result.h"

class VFile;
struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

/// Recognition of a null file.
constexpr ResultCode kErrPptxRecognizeNullFile = 0x07370301;
/// Neither a presentation package nor an encrypted package.
constexpr ResultCode kErrPptxNotPresentation = 0x07372C01;

/// What RecognizePowerPoint2007File found.
enum PptxRecognizedFormat : int32_t {
    kPptxRecognizedPackage = 1,
    kPptxRecognizedEncrypted = 2,
};

/// 0 with the format set, kErrPptxRecognizeNullFile, kErrPptxNotPresentation, or the failure of
/// reading the file. The format is written only on success. A file open on entry is read as it
/// stands and stays open (its position moves); a closed one stays closed.
OSTX_NODISCARD ResultCode RecognizePowerPoint2007File(VFile* file, int32_t* format);

/// 0 when the open package's main part is a presentation; the main part's name (without a
/// leading "/", allocated with malloc) goes to `mainPart` when it is not null.
/// kErrPptxNotPresentation when it is not, kErrPptxNoMemory, or a reading failure.
OSTX_NODISCARD ResultCode RecognizePowerPointXMLAsZipFile(UnzipArchive* archive, char** mainPart);

/// True when the file is a compound file holding an encrypted package; false for anything
/// else that can be read.
OSTX_NODISCARD ResultCode RecognizeXMLEncryptedFile(VFile* file, bool* encrypted);

} // namespace Brommel_Ostrane_Stagewell
