#include "wordproc/layout/file-recognition.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/cfb.h"
#include "core/crypt-ooxml.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace {

/// One scan buffer of kRecognitionBlockSize bytes, null when it cannot be had.
std::unique_ptr<uint8_t[]> NewSniffBlock() {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kRecognitionBlockSize]);
}

/// Reads up to kRecognitionBlockSize bytes; the end of the file is not a failure.
ResultCode ReadBlock(VFile* file, uint8_t* block, unsigned* got) {
    const ResultCode rc = file->Read(kRecognitionBlockSize, block, got);
    return rc == kErrFileEnd ? kResultOk : rc;
}

bool StartsWith(const char* head, unsigned length, const char* text) {
    const size_t n = std::strlen(text);
    return length >= n && std::memcmp(head, text, n) == 0;
}

/// Reads `count` bytes at offset 0; `*match` when exactly they equal `mark`. A short file is no
/// match.
ResultCode ReadMark(VFile* file, const uint8_t* mark, unsigned count, bool* match) {
    *match = false;
    OSTX_TRY(file->Seek(0u));
    uint8_t bytes[4] = {};
    unsigned got = 0;
    const ResultCode rc = file->Read(count, bytes, &got);
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    *match = got == count && std::memcmp(bytes, mark, count) == 0;
    return kResultOk;
}

/// Finds the first line end of the text from the file's position on, reading it in blocks and
/// stepping over each character as `width` says (the bytes it takes from a lead unit).
/// `unitBytes` is 1 for narrow text and 2 for UTF-16. `unit(p)` decodes a unit; a unit below
/// 0x20 other than a tab, met before a line end, stops the scan when `stopAtControl` (then
/// `*control` is set).
template <typename Unit, typename Width>
ResultCode ScanFirstLineEnd(VFile* file, unsigned unitBytes, Unit unit, Width width,
                            bool stopAtControl, LineEndingType* lineEnding, bool* control) {
    auto block = NewSniffBlock();
    if (!block)
        return kErrRecognitionNoMemory;
    if (control)
        *control = false;
    bool afterCR = false; // the last unit read was a CR; the next one decides CR or CR LF
    unsigned skip = 0;    // bytes of a multi-byte character still to step over
    for (;;) {
        unsigned got = 0;
        OSTX_TRY(ReadBlock(file, block.get(), &got));
        const unsigned usable = got - got % unitBytes;
        if (afterCR) {
            // The CR ended the previous block; at the end of the file it stays a CR.
            if (usable > 0 && unit(block.get()) == 10)
                *lineEnding = kLineEndingCRLF;
            else
                *lineEnding = kLineEndingCR;
            return kResultOk;
        }
        unsigned i = skip;
        for (; i < usable; i += unitBytes) {
            const uint32_t u = unit(block.get() + i);
            if (u == 10) {
                *lineEnding = kLineEndingLF;
                return kResultOk;
            }
            if (u == 13) {
                if (i + unitBytes < usable) {
                    *lineEnding =
                        unit(block.get() + i + unitBytes) == 10 ? kLineEndingCRLF : kLineEndingCR;
                    return kResultOk;
                }
                afterCR = true;
                break;
            }
            if (stopAtControl && u < 0x20 && u != 9) {
                *control = true;
                return kResultOk;
            }
            i += width(u) - unitBytes;
        }
        if (afterCR)
            continue;
        skip = i > usable ? i - usable : 0;
        if (got < kRecognitionBlockSize)
            return kResultOk; // the end of the file: no line end
    }
}

/// Keeps the file's position across a text scan.
class PositionKeeper {
public:
    explicit PositionKeeper(VFile* file) : m_file(file) { m_rc = file->Tell(&m_position); }
    ResultCode Start() const { return m_rc; }
    /// `rc` unless it is 0 and the position cannot be restored.
    ResultCode Restore(ResultCode rc) {
        const ResultCode seek = m_file->Seek(m_position);
        return rc != kResultOk ? rc : seek;
    }

private:
    VFile* m_file;
    unsigned m_position = 0;
    ResultCode m_rc;
};

uint32_t NarrowUnit(const uint8_t* p) {
    return p[0];
}
uint32_t LittleEndianUnit(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8;
}
uint32_t BigEndianUnit(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
unsigned OneUnit(uint32_t) {
    return 1;
}
unsigned TwoBytes(uint32_t) {
    return 2;
}

/// The length of a UTF-8 character from its lead byte; a stray continuation or an invalid
/// byte counts as one.
unsigned Utf8Length(uint32_t lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool FileNameEndsInTxt(const VFile* file) {
    // Names are UTF-8; in Windows-1252 as in UTF-8 the last four bytes read ".txt" exactly when
    // the name ends in those four ASCII characters, so no conversion is needed to tell.
    const char* name = file ? file->GetName() : "";
    const size_t n = std::strlen(name);
    return n >= 4 && std::memcmp(name + n - 4, ".txt", 4) == 0;
}

ResultCode RecognizeCompoundFile(VFile* file, pgw_file_format_type* format) {
    // The file is open for reading: the compound-file reader takes it as it is, and closes it
    // with the storage.
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(file, kOleModeRead, &storage));
    // An encrypted package first: some writers add a stub "WordDocument" stream (a notice for
    // programs that cannot decrypt) beside "EncryptionInfo" and "EncryptedPackage", and that
    // stub is not the document.
    ResultCode rc = kResultOk;
    DHandleStruct* stream = nullptr;
    if (DXMLEncryption::HoldsEncryptedPackage(storage))
        *format = kPgwFormatEncryptedOpenXml;
    else
        rc = OleOpenStream(storage, kOleModeRead, "WordDocument", &stream);
    if (rc == kResultOk && stream) {
        unsigned char ident[2] = {};
        unsigned long got = 0;
        rc = OleReadStream(stream, 2, reinterpret_cast<char*>(ident), &got);
        if (rc == kResultOk && got == 2) {
            const unsigned value = ident[0] | unsigned(ident[1]) << 8;
            if (value == 0xA5EC)
                *format = kPgwFormatWord97;
            else if (value == 0xA5DC)
                *format = kPgwFormatWord6;
        }
        const ResultCode closed = OleCloseStream(stream);
        if (rc == kResultOk)
            rc = closed;
    } else if (rc == kErrOleNotFound) {
        rc = kResultOk; // no "WordDocument": some other compound file
    }
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

ResultCode RecognizeWordXMLZipFile(VFile* file, pgw_file_format_type* format, bool* isArchive) {
    if (isArchive)
        *isArchive = false;
    // An open file is read as it stands (its position moves); a closed one stays closed.
    ResultCode rc = DXmlWordModel::RecognizeWordXMLFile(file, isArchive);
    if (rc == kResultOk)
        *format = kPgwFormatOpenXml;
    else if (rc == kErrWordNotRecognized)
        rc = kResultOk;
    return rc;
}

// Whether the file begins with a ZIP local file header; the file is left as it came.
static bool StartsAsZip(VFile* file) {
    const VFile::OpenMode mode = file->GetOpenMode();
    unsigned position = 0;
    if (mode == VFile::kClosed ? file->Open(VFile::kRead) != kResultOk
                               : file->Tell(&position) != kResultOk)
        return false;
    uint8_t head[4] = {};
    unsigned got = 0;
    bool starts = false;
    if (file->Seek(0u) == kResultOk && file->Read(4, head, &got) == kResultOk)
        starts = ZipHeadStartsArchive(head, got);
    if (mode == VFile::kClosed)
        (void)file->Close();
    else
        (void)file->Seek(position);
    return starts;
}

ResultCode UnrecognizedFileReason(VFile* file) {
    if (!file)
        return kErrWordNotRecognized;
    pgw_file_format_type format = kPgwFormatUnknown;
    bool isArchive = false;
    OSTX_TRY(RecognizeWordXMLZipFile(file, &format, &isArchive));
    if (isArchive)
        return kErrXmlWordNotWordPackage;
    // A package whose directory cannot be read is a damaged package, not some other file.
    return StartsAsZip(file) ? kErrZipDamaged : kErrWordNotRecognized;
}

ResultCode RecognizeRTFFile(const char* head, unsigned length, pgw_file_format_type* format) {
    if (StartsWith(head, length, "{\\rtf"))
        *format = kPgwFormatRtf;
    return kResultOk;
}

ResultCode RecognizeWordXMLFile(const char* head, unsigned length, pgw_file_format_type* format) {
    static constexpr char kMarker[] = "Word.Document";
    constexpr unsigned kMarkerLength = sizeof kMarker - 1;
    if (length < 18 || !StartsWith(head, length, "<?xml"))
        return kResultOk;
    for (unsigned at = 1; at + kMarkerLength <= length; ++at)
        if (std::memcmp(head + at, kMarker, kMarkerLength) == 0) {
            *format = kPgwFormatWordXml2003;
            break;
        }
    return kResultOk;
}

ResultCode RecognizeHTMLFile(const char* head, unsigned length, pgw_file_format_type* format) {
    static constexpr const char* kMarkers[] = {"HTML",  "html",    "/TITLE", "/FONT",
                                               "/HEAD", "/CENTER", "DTD",    "dtd"};
    if (length <= 7)
        return kResultOk;
    // Every marker is at most seven bytes, so each fits wherever the scan looks.
    for (unsigned at = 0; at + 7 <= length; ++at)
        for (const char* marker : kMarkers)
            if (std::memcmp(head + at, marker, std::strlen(marker)) == 0) {
                *format = kPgwFormatHtml;
                return kResultOk;
            }
    return kResultOk;
}

ResultCode RecognizePDFFile(const char* head, unsigned length, pgw_file_format_type* format) {
    if (length > 3 && StartsWith(head, length, "%PDF"))
        *format = kPgwFormatPdf;
    return kResultOk;
}

ResultCode RecognizeUnicodeTextFile(VFile* file, pgw_file_format_type* format,
                                    LineEndingType* lineEnding) {
    PositionKeeper keeper(file);
    OSTX_TRY(keeper.Start());
    static constexpr uint8_t kBigEndian[] = {0xFE, 0xFF};
    static constexpr uint8_t kLittleEndian[] = {0xFF, 0xFE};
    bool big = false;
    bool little = false;
    ResultCode rc = ReadMark(file, kBigEndian, 2, &big);
    if (rc == kResultOk && !big)
        rc = ReadMark(file, kLittleEndian, 2, &little);
    if (rc == kResultOk && (big || little)) {
        *format = big ? kPgwFormatTextUtf16BE : kPgwFormatTextUtf16LE;
        rc = file->Seek(2u);
        LineEndingType found = kLineEndingNone;
        if (rc == kResultOk)
            rc = ScanFirstLineEnd(file, 2, big ? BigEndianUnit : LittleEndianUnit, TwoBytes, false,
                                  &found, nullptr);
        if (rc == kResultOk && found != kLineEndingNone && lineEnding)
            *lineEnding = found;
    }
    return keeper.Restore(rc);
}

ResultCode RecognizeUTF8TextFile(VFile* file, pgw_file_format_type* format,
                                 LineEndingType* lineEnding) {
    PositionKeeper keeper(file);
    OSTX_TRY(keeper.Start());
    static constexpr uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    bool marked = false;
    ResultCode rc = ReadMark(file, kMark, 3, &marked);
    if (rc == kResultOk && marked) {
        *format = kPgwFormatTextUtf8;
        LineEndingType found = kLineEndingNone;
        rc = ScanFirstLineEnd(file, 1, NarrowUnit, Utf8Length, false, &found, nullptr);
        if (rc == kResultOk && found != kLineEndingNone && lineEnding)
            *lineEnding = found;
    }
    return keeper.Restore(rc);
}

ResultCode RecognizeUnicodeTextFileWithoutBOM(VFile* file, pgw_file_format_type* format) {
    auto block = NewSniffBlock();
    if (!block)
        return kErrRecognitionNoMemory;
    PositionKeeper keeper(file);
    unsigned got = 0;
    // A failure to read only means that nothing is decided: this test never fails.
    if (keeper.Start() != kResultOk || file->Seek(0u) != kResultOk ||
        ReadBlock(file, block.get(), &got) != kResultOk)
        got = 0;
    unsigned littleLooking = 0;
    unsigned bigLooking = 0;
    pgw_file_format_type decided = kPgwFormatUnknown;
    bool done = false;
    for (unsigned i = 0; i + 1 < got && !done; i += 2) {
        const uint32_t u = LittleEndianUnit(block.get() + i);
        switch (u) {
        case 0x0000: // binary
            done = true;
            break;
        case 0x000A:
        case 0x000D:
        case 0x0020:
            decided = kPgwFormatTextUtf16LE;
            done = true;
            break;
        case 0x0A00:
        case 0x0D00:
        case 0x2000:
            decided = kPgwFormatTextUtf16BE;
            done = true;
            break;
        default:
            if ((u & 0xFF00) == 0)
                ++littleLooking;
            else if ((u & 0x00FF) == 0)
                ++bigLooking;
        }
    }
    if (!done && littleLooking != bigLooking)
        decided = littleLooking > bigLooking ? kPgwFormatTextUtf16LE : kPgwFormatTextUtf16BE;
    if (decided != kPgwFormatUnknown)
        *format = decided;
    (void)keeper.Restore(kResultOk);
    return kResultOk;
}

ResultCode RecognizeTextFile(VFile* file, pgw_file_format_type* format, LineEndingType* lineEnding,
                             bool nameEndsInTxt) {
    PositionKeeper keeper(file);
    OSTX_TRY(keeper.Start());
    *format = kPgwFormatTextNarrow;
    LineEndingType found = kLineEndingNone;
    bool control = false;
    ResultCode rc = file->Seek(0u);
    if (rc == kResultOk)
        rc = ScanFirstLineEnd(file, 1, NarrowUnit, OneUnit, !nameEndsInTxt, &found, &control);
    if (rc == kResultOk && control)
        *format = kPgwFormatUnknown;
    if (rc == kResultOk && found != kLineEndingNone && lineEnding)
        *lineEnding = found;
    return keeper.Restore(rc);
}

ResultCode RecognizeFile(VFile* file, pgw_file_format_type* format, LineEndingType* lineEnding) {
    if (!file || !format)
        return kErrPgwNoModel;
    *format = kPgwFormatUnknown;

    // The file leaves as it came: closed, or open in its mode at its position.
    const VFile::OpenMode entryMode = file->GetOpenMode();
    unsigned entryPosition = 0;
    if (entryMode != VFile::kClosed)
        OSTX_TRY(file->Tell(&entryPosition));
    auto restore = [&](ResultCode rc) {
        ResultCode back = kResultOk;
        if (entryMode == VFile::kClosed) {
            if (file->GetOpenMode() != VFile::kClosed)
                back = file->Close();
        } else {
            if (file->GetOpenMode() != entryMode) {
                if (file->GetOpenMode() != VFile::kClosed)
                    back = file->Close();
                if (back == kResultOk)
                    back = file->Open(entryMode);
            }
            if (back == kResultOk)
                back = file->Seek(entryPosition);
        }
        return rc != kResultOk ? rc : back;
    };
    auto undecided = [&](ResultCode rc) { return rc == kResultOk && *format == kPgwFormatUnknown; };

    ResultCode rc = kResultOk;
    if (entryMode == VFile::kClosed)
        rc = file->Open(VFile::kRead);
    unsigned size = 0;
    if (rc == kResultOk)
        rc = file->GetFileSize(&size);

    // Containers: a compound file (binary Word, or an encrypted package) or a ZIP package. One
    // that reads as such but holds no word-processing document ends recognition: unknown.
    bool container = false;
    if (rc == kResultOk) {
        if (OleIsDocFile(file)) {
            container = true; // a compound file that cannot be read is the reader's failure
            rc = RecognizeCompoundFile(file, format);
        } else {
            rc = RecognizeWordXMLZipFile(file, format, &container);
        }
    }
    if (container)
        return restore(rc);

    const bool txt = FileNameEndsInTxt(file);

    char head[kRecognitionHeadSize];
    unsigned headLength = 0;
    if (undecided(rc) && file->GetOpenMode() == VFile::kClosed)
        rc = file->Open(VFile::kRead);
    if (undecided(rc))
        rc = file->Seek(0u);
    if (undecided(rc)) {
        rc = file->Read(size < kRecognitionHeadSize ? size : kRecognitionHeadSize, head,
                        &headLength);
        if (rc == kErrFileEnd)
            rc = kResultOk; // the file shrank since its size was taken: look at what there is
    }
    if (!txt) {
        if (undecided(rc))
            rc = RecognizeRTFFile(head, headLength, format);
        if (undecided(rc))
            rc = RecognizeWordXMLFile(head, headLength, format);
        if (undecided(rc))
            rc = RecognizeHTMLFile(head, headLength, format);
        if (undecided(rc))
            rc = RecognizePDFFile(head, headLength, format);
    }

    if (undecided(rc))
        rc = RecognizeUnicodeTextFile(file, format, lineEnding);
    if (undecided(rc))
        rc = RecognizeUTF8TextFile(file, format, lineEnding);
    if (undecided(rc)) {
        rc = RecognizeUnicodeTextFileWithoutBOM(file, format);
        // Without a mark the text starts at 0; its line end is kept too, so that the file is
        // written back with the ending it came with.
        const bool big = *format == kPgwFormatTextUtf16BE;
        LineEndingType found = kLineEndingNone;
        if (rc == kResultOk && (big || *format == kPgwFormatTextUtf16LE))
            rc = file->Seek(0u);
        if (rc == kResultOk && (big || *format == kPgwFormatTextUtf16LE))
            rc = ScanFirstLineEnd(file, 2, big ? BigEndianUnit : LittleEndianUnit, TwoBytes, false,
                                  &found, nullptr);
        if (rc == kResultOk && found != kLineEndingNone && lineEnding)
            *lineEnding = found;
    }
    if (undecided(rc))
        rc = RecognizeTextFile(file, format, lineEnding, txt);
    return restore(rc);
}
