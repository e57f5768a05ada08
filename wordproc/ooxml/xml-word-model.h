// The Open XML word-processing model (.docx, .docm). This first cut holds the package
// recognition that the engine runs before it creates a model: whether a ZIP package's main
// part, found through "_rels/.rels" and "[Content_Types].xml" (ECMA-376 Part 2, Open Packaging
// Conventions), is a word-processing document.
#pragma once

#include "core/result.h"

class VFile;
struct UnzipArchive;

/// A package whose relationships or content types cannot be read: "_rels/.rels" or
/// "[Content_Types].xml" missing, malformed XML in them, or a damaged entry.
constexpr ResultCode kErrXmlWordCorruptPackage = 0x07370334;

/// The officeDocument relationship type of "_rels/.rels" (transitional ECMA-376 Part 1).
constexpr char kXmlWordOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

class DXmlWordModel {
public:
    /// 0 when `file` (closed; left closed) is a ZIP package whose main part is a word-processing
    /// document (.docx or macro-enabled .docm content type). kErrWordNotRecognized for a null
    /// file, a file that is no ZIP archive, or a package whose main part is something else;
    /// kErrXmlWordCorruptPackage for a package whose relationships or content types cannot be
    /// read; the file's own failure when its read buffer cannot be set. `isArchive`, when
    /// given, tells whether the file opened as a ZIP archive at all.
    OSTX_NODISCARD static ResultCode RecognizeWordXMLFile(VFile* file, bool* isArchive = nullptr);
};

/// The test of RecognizeWordXMLFile on an open archive. On success with `mainPartName` not
/// null, hands out the main part's name as the relationship's Target wrote it (malloc'd; the
/// caller frees it). Results as RecognizeWordXMLFile.
OSTX_NODISCARD ResultCode RecognizeWordXMLAsZipFile(UnzipArchive* archive, char** mainPartName);

/// The XML tokenizer's read callback over the archive's current entry (`context` is the
/// UnzipArchive): up to `maxBytes` bytes, 0 delivered at the entry's end; a ZIP failure as its
/// result code.
unsigned ZipXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered);
