/*
 * Moves a document between a plain text file and the working Word file that the engine edits. On
 * the way in, TextToWord claims a numbered scratch file, has the creator fill it from the text and
 * remembers the text file as source; ReopenFile then renames the scratch file after the model's
 * signature, the name FindSuspendedWordFile rebuilds later. On the way out, WordToText settles
 * format, encoding and line ending, then WriteMainText passes displayable text piece by piece to
 * one of three writers. The methods share the working name, the source file and the export
 * encoding, which WordToText must set before WriteText runs.
 */
#include "wordproc/layout/text-liason.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "core/safe-save.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/word-file-creator.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/platform-extender.h"

namespace {

constexpr char kWorkingSuffix[] = "Txt.zuv";
/// Fresh names drawn before giving up on a scratch folder that is full of them.
constexpr int kNameAttempts = 64;
constexpr unsigned kScanBlock = 10240;

/// "<number>Txt.zuv" into `out` (32 bytes).
void WorkingName(uint32_t number, char* out) {
    // The longest number, 4294967295, takes 10 digits, and to_chars writes no terminator; the
    // suffix copy brings its own, so at most 18 of the 32 bytes are used.
    auto [end, ec] = std::to_chars(out, out + 11, number);
    (void)ec;
    std::memcpy(end, kWorkingSuffix, sizeof kWorkingSuffix);
}

/// Bytes of one export, written to the target in large pieces.
class ByteOut {
public:
    // The target is borrowed and the destructor writes nothing, so bytes still in the buffer are
    // lost unless the user ends with Flush.
    explicit ByteOut(VFile* target) : m_target(target) {}
    ResultCode Put(uint8_t byte) {
        m_buffer[m_used++] = byte;
        return m_used == sizeof m_buffer ? Flush() : kResultOk;
    }
    ResultCode Put(const char* bytes, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            OSTX_TRY(Put(static_cast<uint8_t>(bytes[i])));
        return kResultOk;
    }
    ResultCode Flush() {
        const unsigned n = m_used;
        // Reset before the write, so a failed write drops these bytes instead of sending them
        // again, and the buffer has room either way.
        m_used = 0;
        return n ? m_target->Write(n, m_buffer) : kResultOk;
    }

private:
    VFile* m_target;
    unsigned m_used = 0;
    uint8_t m_buffer[4096];
};

/// The line end for a paragraph mark, as bytes (UTF-8 and narrow text).
ResultCode PutLineEnd(ByteOut& out, LineEndingType lineEnding) {
    if (lineEnding == kLineEndingCR || lineEnding == kLineEndingCRLF)
        OSTX_TRY(out.Put(13));
    if (lineEnding == kLineEndingLF || lineEnding == kLineEndingCRLF)
        OSTX_TRY(out.Put(10));
    return kResultOk;
}

/// UTF-16 units of a chunk (the model's text is UTF-16; any other string is converted).
ResultCode WideUnits(VString* chunk, VString* holder, const uint16_t** units, unsigned* count) {
    // The copy goes into holder so that the chunk stays as it was and the returned pointer
    // outlives this call; the caller must leave holder alone while it reads the units.
    if (VString::IsWideEncoding(chunk->GetEncoding())) {
        OSTX_TRY(holder->Copy(*chunk));
    } else {
        OSTX_TRY(holder->Copy(*chunk));
        OSTX_TRY(holder->Convert(VString::kEncodeUTF16LE));
    }
    if (holder->GetEncoding() == VString::kEncodeUTF16BE)
        OSTX_TRY(holder->Convert(VString::kEncodeUTF16LE));
    *units = holder->GetWideStringPointer();
    *count = holder->GetNumBytes() / 2;
    return kResultOk;
}

/// Writes units as UTF-8 (a surrogate pair as one 4-byte sequence) or as single bytes of
/// `encoding`, each paragraph mark as the line ending.
ResultCode WriteNarrowUnits(const uint16_t* units, unsigned count, VFile* target,
                            VString::EncodeType encoding, LineEndingType lineEnding) {
    ByteOut out(target);
    const bool utf8 = encoding == VString::kEncodeUTF8;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t u = units[i];
        if (u == 13) {
            OSTX_TRY(PutLineEnd(out, lineEnding));
            continue;
        }
        uint32_t cp = u;
        // A high half counts as a pair only with a low half right after it; alone it goes on as a
        // single unit. The bound i + 1 < count keeps the look ahead inside the array.
        const bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
                          units[i + 1] < 0xE000;
        // Each half gives 10 bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // increment inside the expression consumes the low half, so the loop does not see it
        // again.
        if (pair)
            cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (utf8) {
            char bytes[4];
            const unsigned n = VString::EncodeUTF8Char(cp, bytes);
            OSTX_TRY(out.Put(bytes, n));
        } else if (pair) {
            OSTX_TRY(out.Put(VString::ConvertCharUnicodeToWin(0xFFFD, encoding)));
        } else if (encoding == VString::kEncodeMacRoman) {
            OSTX_TRY(out.Put(VString::ConvertCharUnicodeToMac(u)));
        } else {
            OSTX_TRY(out.Put(VString::ConvertCharUnicodeToWin(u, encoding)));
        }
    }
    return out.Flush();
}

} // namespace

// Tells UTF-8 from another narrow encoding by decoding the file up to the first byte sequence that
// fails, which settles for `otherwise`; an empty or pure ASCII file counts as UTF-8. After a read
// error the result is `otherwise` too. A file that came in closed is closed again; one that came
// in open stays open, at the position where the scan stopped.
ResultCode NarrowEncodingOf(VFile* file, VString::EncodeType otherwise,
                            VString::EncodeType* encoding) {
    if (!file || !encoding)
        return kErrBadArgument;
    *encoding = otherwise;
    const bool wasClosed = file->GetOpenMode() == VFile::kClosed;
    if (wasClosed)
        OSTX_TRY(file->Open(VFile::kRead));
    // The 4 spare bytes make room for the start of a sequence cut by the block's end, at most 3
    // bytes, in front of the next full block.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kScanBlock + 4]);
    // Errors from here on are kept in rc instead of returned at once, since a file opened above
    // must still reach the Close below.
    ResultCode rc = block ? file->Seek(0u) : kErrRecognitionNoMemory;
    bool valid = true;
    unsigned keep = 0;
    while (rc == kResultOk && valid) {
        unsigned got = 0;
        rc = file->Read(kScanBlock, block.get() + keep, &got);
        const bool end = rc == kErrFileEnd || got < kScanBlock;
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk)
            break;
        const unsigned available = keep + got;
        unsigned i = 0;
        while (i < available && valid) {
            const uint8_t lead = block[i];
            if (lead < 0x80) {
                ++i;
                continue;
            }
            const int length = VString::GetUTF8CharSize(lead);
            // With 0xE2, the lead of a 3-byte sequence, at index 10239 of a full first block, 1
            // byte is kept, the next read lands at index 1 and the sequence is decoded whole. At
            // the file's end nothing more can come, so a cut sequence goes to the decoder as it
            // is.
            if (length >= 2 && length <= 4 && i + unsigned(length) > available && !end)
                break; // completed by the next block
            uint32_t cp = 0;
            const unsigned took = VString::DecodeUTF8Char(
                reinterpret_cast<const char*>(block.get() + i), available - i, &cp);
            valid = took > 1; // a byte above 0x7F that forms no sequence
            i += took;
        }
        keep = available - i;
        if (keep)
            std::memmove(block.get(), block.get() + i, keep);
        if (end)
            break;
    }
    if (wasClosed) {
        const ResultCode closed = file->Close();
        if (rc == kResultOk)
            rc = closed;
    }
    if (rc == kResultOk && valid)
        *encoding = VString::kEncodeUTF8;
    return rc;
}

DTextLiason::DTextLiason(DActionManager& manager) : m_manager(manager) {}

DTextLiason::~DTextLiason() = default;

// Builds a new working Word file from textFile and hands it to the caller, who owns it. If a step
// fails after the name is claimed, the file is destroyed and wordFile stays null.
ResultCode DTextLiason::TextToWord(VFile* textFile, pgw_file_format_type format,
                                   LineEndingType /*lineEnding*/, VFile** wordFile) {
    if (!textFile || !wordFile)
        return kErrBadArgument;
    *wordFile = nullptr;
    IPlatformExtender* extender = m_manager.GetPlatformExtender();
    if (!extender)
        return kErrNotInitialised;
    std::unique_ptr<VFile> word(new (std::nothrow) VFile());
    if (!word)
        return kErrActionNoMemory;

    // A fresh name, claimed on disk (O_EXCL) so that no other document can take it.
    std::random_device random;
    std::uniform_int_distribution<uint32_t> numbers(1, 2147483646u);
    // Starting from the error the loop retries on makes the first pass run; any other result, good
    // or bad, ends it, and 64 taken names in a row return kErrFileExists.
    ResultCode rc = kErrFileExists;
    for (int attempt = 0; attempt < kNameAttempts && rc == kErrFileExists; ++attempt) {
        WorkingName(numbers(random), m_workingName);
        rc = extender->InitWorkingFile(word.get(), m_workingName);
        if (rc == kResultOk)
            rc = word->CreateExclusive();
    }
    OSTX_TRY(rc);
    rc = word->Close();

    const bool wasClosed = textFile->GetOpenMode() == VFile::kClosed;
    if (rc == kResultOk && wasClosed)
        rc = textFile->Open(VFile::kRead);
    VString::EncodeType encoding =
        static_cast<VString::EncodeType>(extender->GetDefaultNarrowEncodingTypeForTextFile());
    if (rc == kResultOk && format == kPgwFormatTextNarrow)
        rc = NarrowEncodingOf(textFile, encoding, &encoding);
    if (rc == kResultOk) {
        DWordFileCreator creator;
        rc = creator.CreateFile(word.get(), textFile, format, encoding);
    }
    if (wasClosed && textFile->GetOpenMode() != VFile::kClosed) {
        const ResultCode closed = textFile->Close();
        if (rc == kResultOk)
            rc = closed;
    }
    if (rc == kResultOk)
        rc = m_sourceFile.Init(textFile);
    if (rc != kResultOk) {
        (void)word->Destroy(); // the claimed name, or what a later step left
        m_workingName[0] = 0;
        return rc;
    }
    m_hasSourceFile = true;
    *wordFile = word.release();
    return kResultOk;
}

// Gives the scratch file, so far under its random number, the number of the model's signature:
// uniqueID 77 makes it "77Txt.zuv". FindSuspendedWordFile derives the same name from the signature
// alone, so both must keep using WorkingName.
ResultCode DTextLiason::ReopenFile(VFile* wordFile) {
    IModel* model = m_manager.GetModel();
    IPlatformExtender* extender = m_manager.GetPlatformExtender();
    if (!model || !extender || !wordFile)
        return kErrNotInitialised;
    pgw_file_signature signature{};
    OSTX_TRY(model->GetFileSignature(&signature));
    char name[32];
    WorkingName(signature.uniqueID, name);
    if (std::strcmp(name, m_workingName) != 0) {
        // The member changes only after the rename succeeded, so on failure it still holds the old
        // name.
        OSTX_TRY(extender->RenameWorkingFile(m_workingName, name));
        std::memcpy(m_workingName, name, sizeof name);
    }
    OSTX_TRY(extender->InitWorkingFile(wordFile, m_workingName));
    return model->Repoint(wordFile);
}

ResultCode DTextLiason::FindSuspendedWordFile(const VFile& textFile,
                                              const pgw_file_signature& signature,
                                              VFile* wordFile) {
    IPlatformExtender* extender = m_manager.GetPlatformExtender();
    if (!extender || !wordFile)
        return kErrNotInitialised;
    WorkingName(signature.uniqueID, m_workingName);
    OSTX_TRY(extender->InitWorkingFile(wordFile, m_workingName));
    OSTX_TRY(m_sourceFile.Init(&textFile));
    m_hasSourceFile = true;
    return kResultOk;
}

// The target is the source file itself, so the other overload must recognise it before the save
// replaces its content.
ResultCode DTextLiason::WordToText(pgw_file_format_type format, LineEndingType lineEnding) {
    if (!m_hasSourceFile)
        return kErrNotInitialised;
    return WordToText(&m_sourceFile, format, lineEnding);
}

// With a source, its format overrides the caller's, and so does its line ending if one was found;
// otherwise the caller's values count. What is still unknown after that comes from the extender's
// defaults.
ResultCode DTextLiason::WordToText(VFile* target, pgw_file_format_type format,
                                   LineEndingType lineEnding) {
    IPlatformExtender* extender = m_manager.GetPlatformExtender();
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!extender || !m_manager.GetModel())
        return kErrNotInitialised;
    // A document that came from a text file goes back in that file's encoding and line end;
    // a source that cannot be recognised any more fails the export before the target is
    // touched.
    m_exportEncoding = VString::kEncodeUTF8;
    if (m_hasSourceFile) {
        pgw_file_format_type found = kPgwFormatUnknown;
        LineEndingType foundEnding = kLineEndingNone;
        OSTX_TRY(RecognizeFile(&m_sourceFile, &found, &foundEnding));
        format = found;
        if (foundEnding != kLineEndingNone)
            lineEnding = foundEnding;
        // A narrow source that decodes as UTF-8 keeps the narrow format with m_exportEncoding set
        // to UTF-8, so it goes out without a byte order mark.
        if (format == kPgwFormatTextNarrow)
            OSTX_TRY(NarrowEncodingOf(&m_sourceFile,
                                      static_cast<VString::EncodeType>(
                                          extender->GetDefaultNarrowEncodingTypeForTextFile()),
                                      &m_exportEncoding));
    }
    if (format == kPgwFormatUnknown)
        format = static_cast<pgw_file_format_type>(extender->GetDefaultTextFormat());
    if (lineEnding == kLineEndingNone)
        lineEnding = static_cast<LineEndingType>(extender->GetDefaultLineEnding());

    SafeSave save;
    // Every error return from here on leaves before Commit, so a partly written text is never
    // committed.
    OSTX_TRY(save.Begin(target->GetPath(), SafeSave::kEmpty));
    VFile* out = save.File();
    static constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    static constexpr uint8_t kLittleMark[] = {0xFF, 0xFE};
    static constexpr uint8_t kBigMark[] = {0xFE, 0xFF};
    if (format == kPgwFormatTextUtf8)
        OSTX_TRY(out->Write(sizeof kUtf8Mark, kUtf8Mark));
    else if (format == kPgwFormatTextUtf16LE)
        OSTX_TRY(out->Write(sizeof kLittleMark, kLittleMark));
    else if (format == kPgwFormatTextUtf16BE)
        OSTX_TRY(out->Write(sizeof kBigMark, kBigMark));
    OSTX_TRY(WriteMainText(out, format, lineEnding));
    return save.Commit();
}

// Walks the main story in pieces that end at a change of displayability, at kPieceLength
// characters or at the story's end. WordToText has already checked that there is a model.
ResultCode DTextLiason::WriteMainText(VFile* out, pgw_file_format_type format,
                                      LineEndingType lineEnding) {
    IModel* model = m_manager.GetModel();
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(model->GetDomainRange(kDomainMain, &start, &end));
    // The story's last paragraph mark ends the document, not a line: the text file has no
    // line end for it.
    if (end > start) {
        // For "ab", mark, "cd", mark at positions 0 to 5, end drops from 6 to 5 and the file gets
        // one line end, not two.
        VString last;
        OSTX_TRY(model->GetText(kDomainMain, end - 1, 1, &last));
        if (last.GetNumChars() == 1 && last.GetUCharAt(0) == 13)
            --end;
    }
    uint32_t position = start;
    while (position < end) {
        uint32_t rangeStart = position;
        uint32_t rangeEnd = end;
        uint8_t displayable = 1;
        uint32_t reasons = 0;
        OSTX_TRY(model->GetDisplayableRange(kDomainMain, position, &rangeStart, &rangeEnd,
                                            &displayable, &reasons));
        const uint32_t pieceStart = rangeStart > position ? rangeStart : position;
        uint32_t pieceEnd = rangeEnd < end ? rangeEnd : end;
        if (pieceEnd > pieceStart + kPieceLength)
            pieceEnd = pieceStart + kPieceLength;
        if (pieceEnd <= pieceStart) {
            ++position; // a range that does not move on: step over one character
            continue;
        }
        if (displayable) {
            VString chunk;
            OSTX_TRY(model->GetText(kDomainMain, pieceStart, pieceEnd - pieceStart, &chunk));
            // A surrogate pair cut by the piece's end waits for the next piece whole.
            const unsigned units = chunk.GetNumChars();
            // A piece of one unit is not shortened, as position would then stand still. If a piece
            // from 0 to 10 has a high half at 9, it shrinks to end at 9 and the next one begins
            // there.
            if (units > 1 && pieceEnd < end) {
                const uint16_t lastUnit = chunk.GetUCharAt(units - 1);
                if (lastUnit >= 0xD800 && lastUnit < 0xDC00) {
                    VString whole;
                    OSTX_TRY(whole.Copy(chunk, 0, units - 1));
                    chunk = std::move(whole);
                    --pieceEnd;
                }
            }
            if (format == kPgwFormatTextUtf8)
                OSTX_TRY(WriteUTF8Text(&chunk, out, format, lineEnding));
            else if (format == kPgwFormatTextUtf16LE || format == kPgwFormatTextUtf16BE)
                OSTX_TRY(WriteUnicodeText(&chunk, out, format, lineEnding));
            else
                OSTX_TRY(WriteText(&chunk, out, format, lineEnding));
        }
        // Hidden pieces move position on as well, without output. After a piece capped at
        // kPieceLength the model is asked again for the rest of its range.
        position = pieceEnd;
    }
    return kResultOk;
}

// The format is ignored: the encoding comes from m_exportEncoding, which can be UTF-8 as well as a
// single-byte one.
ResultCode DTextLiason::WriteText(VString* chunk, VFile* target, pgw_file_format_type /*format*/,
                                  LineEndingType lineEnding) {
    if (!chunk || !target)
        return kErrBadArgument;
    VString holder;
    const uint16_t* units = nullptr;
    unsigned count = 0;
    OSTX_TRY(WideUnits(chunk, &holder, &units, &count));
    return WriteNarrowUnits(units, count, target, m_exportEncoding, lineEnding);
}

// Writes UTF-8 whatever m_exportEncoding holds. A chunk should not end in half a surrogate pair,
// as each call looks only at its own units.
ResultCode DTextLiason::WriteUTF8Text(VString* chunk, VFile* target,
                                      pgw_file_format_type /*format*/, LineEndingType lineEnding) {
    if (!chunk || !target)
        return kErrBadArgument;
    VString holder;
    const uint16_t* units = nullptr;
    unsigned count = 0;
    OSTX_TRY(WideUnits(chunk, &holder, &units, &count));
    return WriteNarrowUnits(units, count, target, VString::kEncodeUTF8, lineEnding);
}

ResultCode DTextLiason::WriteUnicodeText(VString* chunk, VFile* target, pgw_file_format_type format,
                                         LineEndingType lineEnding) {
    if (!chunk || !target)
        return kErrBadArgument;
    VString holder;
    const uint16_t* units = nullptr;
    unsigned count = 0;
    OSTX_TRY(WideUnits(chunk, &holder, &units, &count));
    const bool little = format == kPgwFormatTextUtf16LE;
    ByteOut out(target);
    auto put = [&](uint16_t u) -> ResultCode {
        // 0x20AC goes out as AC 20 in little-endian and as 20 AC in big-endian order. Surrogate
        // halves need no joining, since each is written as a unit of its own.
        OSTX_TRY(out.Put(static_cast<uint8_t>(little ? u : u >> 8)));
        return out.Put(static_cast<uint8_t>(little ? u >> 8 : u));
    };
    for (unsigned i = 0; i < count; ++i) {
        if (units[i] != 13) {
            OSTX_TRY(put(units[i]));
            continue;
        }
        if (lineEnding == kLineEndingCR || lineEnding == kLineEndingCRLF)
            OSTX_TRY(put(13));
        if (lineEnding == kLineEndingLF || lineEnding == kLineEndingCRLF)
            OSTX_TRY(put(10));
    }
    return out.Flush();
}
