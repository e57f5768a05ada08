// Recognition of a document's format from its content: compound files (binary Word documents,
// encrypted Open XML packages), ZIP packages, and from the first bytes RTF, Word 2003 XML,
// HTML and PDF; anything else is scanned as plain text (UTF-16 either way, UTF-8, or the narrow
// encoding) together with its first line end.
//
// A readable compound file or ZIP archive that holds no word-processing document is unknown:
// its bytes are never scanned as text (a workbook is no UTF-16 text, whatever its header's
// bytes happen to look like).
//
// Each content test leaves `*format` as it is when the file does not match (the caller starts
// from kPgwFormatUnknown) and returns 0 or the first failure of reading the file. End of file
// during a text scan is not a failure.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "wordproc/layout/pgw.h"

class VFile;

/// The first line end of a text file.
enum LineEndingType : uint32_t {
    kLineEndingNone = 0,
    kLineEndingLF = 1,
    kLineEndingCR = 2,
    kLineEndingCRLF = 3,
};

/// Text files are scanned in blocks of this many bytes.
constexpr unsigned kRecognitionBlockSize = 10240;
/// Bytes at the start of the file that the head tests (RTF, XML, HTML, PDF) look at.
constexpr unsigned kRecognitionHeadSize = 128;

/// The scan buffer could not be allocated.
constexpr ResultCode kErrRecognitionNoMemory = 0x07370A01;

/// Sets `*format` (kPgwFormatUnknown first) and, for text whose first line end is found,
/// `*lineEnding` (left as the caller set it otherwise; may be null). The file keeps the open
/// state it had on entry: a closed file is opened for reading and closed again; an open one
/// is open in its mode at its position again. kErrPgwNoModel for a null file or format.
OSTX_NODISCARD ResultCode RecognizeFile(VFile* file, pgw_file_format_type* format,
                                        LineEndingType* lineEnding);

/// A compound file holding an encrypted Open XML package (12), else one whose "WordDocument"
/// stream begins 0xA5EC (2) or 0xA5DC (3), read in one pass over its directory. The file is
/// closed on return. A file that is no compound file is the reader's failure.
OSTX_NODISCARD ResultCode RecognizeCompoundFile(VFile* file, pgw_file_format_type* format);
/// A ZIP package whose main part is a word-processing document (1). A file open on entry is
/// read as it stands and stays open (its position moves). A damaged package is a failure.
/// `isArchive`, when given, tells whether the file is a readable ZIP archive at all.
/// Why a file that recognition left unknown cannot be opened: kErrXmlWordNotWordPackage for a
/// ZIP package (its reader's reason), kErrWordNotRecognized otherwise. Keeps the open state.
OSTX_NODISCARD ResultCode UnrecognizedFileReason(VFile* file);
OSTX_NODISCARD ResultCode RecognizeWordXMLZipFile(VFile* file, pgw_file_format_type* format,
                                                  bool* isArchive = nullptr);

// Tests of the file's first bytes (`head`, `length` of them).
/// "{\rtf" at the start (5).
OSTX_NODISCARD ResultCode RecognizeRTFFile(const char* head, unsigned length,
                                           pgw_file_format_type* format);
/// "<?xml" at the start and "Word.Document" after it (4).
OSTX_NODISCARD ResultCode RecognizeWordXMLFile(const char* head, unsigned length,
                                               pgw_file_format_type* format);
/// One of the HTML markers anywhere in the head (6).
OSTX_NODISCARD ResultCode RecognizeHTMLFile(const char* head, unsigned length,
                                            pgw_file_format_type* format);
/// "%PDF" at the start (11).
OSTX_NODISCARD ResultCode RecognizePDFFile(const char* head, unsigned length,
                                           pgw_file_format_type* format);

// Text scans; each restores the file's position. The file must be open.
/// A UTF-16 byte-order mark (9 little-endian, 10 big-endian) and the first line end after it.
OSTX_NODISCARD ResultCode RecognizeUnicodeTextFile(VFile* file, pgw_file_format_type* format,
                                                   LineEndingType* lineEnding);
/// A UTF-8 byte-order mark (8) and the first line end after it.
OSTX_NODISCARD ResultCode RecognizeUTF8TextFile(VFile* file, pgw_file_format_type* format,
                                                LineEndingType* lineEnding);
/// UTF-16 without a mark, judged from the first block's 16-bit units (9 or 10); no line end.
OSTX_NODISCARD ResultCode RecognizeUnicodeTextFileWithoutBOM(VFile* file,
                                                             pgw_file_format_type* format);
/// Narrow text (7) with its first line end; a control byte before it makes the file unknown
/// (0) unless the name ends in ".txt".
OSTX_NODISCARD ResultCode RecognizeTextFile(VFile* file, pgw_file_format_type* format,
                                            LineEndingType* lineEnding, bool nameEndsInTxt);

/// Whether the file's name ends in ".txt" (exactly: ".TXT" does not).
bool FileNameEndsInTxt(const VFile* file);
