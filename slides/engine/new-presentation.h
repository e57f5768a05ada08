// The built-in new presentations: one empty slide, 4:3, Arial, titled "Slide 1" (a title and
// subtitle in the .pptx, a title and body in the .ppt), as a binary .ppt or an Open XML .pptx.
// The .pptx is zipped from the XML parts kept under the engine's resources
// ("newPresentation/"); the .ppt's bytes are kept there too ("newPresentation.ppt"), made by
// GenerateNewPptTemplate and checked against it by a test.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

/// The formats, numbered as the engine's file formats: 0 binary, 1 Open XML.
enum NewPresentationFormat : uint32_t {
    kNewPresentationPpt = 0,
    kNewPresentationPptx = 1,
};

/// The template could not be written whole (a short write, a full disk).
constexpr ResultCode kErrNewPresentationNotWritten = 0x07372B04;

/// The template's bytes; kErrBadArgument for another format or a null out, the reading or
/// zipping failure otherwise.
OSTX_NODISCARD ResultCode GetNewPresentationBytes(uint32_t format, std::vector<uint8_t>* bytes);
/// Writes the template into an open file at its position in one write; a write that is short
/// or fails for room is kErrNewPresentationNotWritten, other failures are handed up.
OSTX_NODISCARD ResultCode WriteNewPresentation(VFile* file, uint32_t format);
/// Creates the file (replacing one there), writes the template and closes it; on any failure
/// the file is removed. A full disk is kErrNewPresentationNotWritten.
OSTX_NODISCARD ResultCode CreateNewPresentationFile(const char* path, uint32_t format);
/// The same through a VFile pointed at the path (left closed).
OSTX_NODISCARD ResultCode CreateNewPresentationFile(VFile* file, uint32_t format);

/// Builds the .ppt from its records: four streams of a compound file.
OSTX_NODISCARD ResultCode GenerateNewPptTemplate(std::vector<uint8_t>* bytes);
/// Zips the .pptx parts found in `folder` (the resources' "newPresentation" folder).
OSTX_NODISCARD ResultCode ZipNewPptxTemplate(const char* folder, std::vector<uint8_t>* bytes);

} // namespace Brommel_Ostrane_Stagewell
