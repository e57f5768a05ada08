// DTextLiason: plain-text files (formats 7 to 10) are edited through a temporary binary Word
// document in the document's scratch folder. Import writes that document from the text
// (DWordFileCreator); export writes the model's main text back in the text file's encoding
// and line ending, through a new file renamed over the target (the old text stays whole until
// the new one is complete and durable).
//
// The narrow encoding (format 7) on this system: a file whose bytes are valid UTF-8 is read and
// written back as UTF-8 without a mark, any other in the platform's narrow encoding
// (Windows-1252). A document that came from no text file is written in UTF-8.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/layout/pgw.h"

class DActionManager;

/// The bytes of `file` (open, or closed: then opened for reading and closed again) form valid
/// UTF-8 (no stray or overlong sequences, no encoded surrogates): kEncodeUTF8; otherwise
/// `otherwise`. The file's position is not kept.
OSTX_NODISCARD ResultCode NarrowEncodingOf(VFile* file, VString::EncodeType otherwise,
                                           VString::EncodeType* encoding);

class DTextLiason {
public:
    /// Pieces of main text read from the model at a time.
    static constexpr uint32_t kPieceLength = 512;

    explicit DTextLiason(DActionManager& manager);
    ~DTextLiason();
    DTextLiason(const DTextLiason&) = delete;
    DTextLiason& operator=(const DTextLiason&) = delete;

    /// Writes the temporary binary document for `textFile` (in `format`) under a fresh
    /// "<number>Txt.zuv" name of the scratch folder and hands out a new VFile naming it (the
    /// caller deletes the object). The text file is attached as the source file. On failure
    /// no document is left and `*wordFile` is null.
    OSTX_NODISCARD ResultCode TextToWord(VFile* textFile, pgw_file_format_type format,
                                         LineEndingType lineEnding, VFile** wordFile);
    /// After the model opened the temporary document: renames it after the model's signature
    /// ("<unique id>Txt.zuv") and repoints the model (and `wordFile`) at it.
    OSTX_NODISCARD ResultCode ReopenFile(VFile* wordFile);
    /// At unsuspend: points `wordFile` at the binary document kept for `signature` and
    /// attaches `textFile` as the source file.
    OSTX_NODISCARD ResultCode FindSuspendedWordFile(const VFile& textFile,
                                                    const pgw_file_signature& signature,
                                                    VFile* wordFile);
    /// Writes the model's main text to `target`. With a source file attached, the source's
    /// own format and line ending (when it has one) win; format 0 and line ending 0 take the
    /// platform's defaults. The target is replaced only by a complete file; on failure it is
    /// as it was.
    OSTX_NODISCARD ResultCode WordToText(VFile* target, pgw_file_format_type format,
                                         LineEndingType lineEnding);
    /// The same into the source file. kErrNotInitialised without one.
    OSTX_NODISCARD ResultCode WordToText(pgw_file_format_type format, LineEndingType lineEnding);

    /// Chunk writers: each translates only the paragraph mark (13) into the line ending.
    /// Narrow text in the export's narrow encoding.
    OSTX_NODISCARD ResultCode WriteText(VString* chunk, VFile* target, pgw_file_format_type format,
                                        LineEndingType lineEnding);
    OSTX_NODISCARD ResultCode WriteUTF8Text(VString* chunk, VFile* target,
                                            pgw_file_format_type format, LineEndingType lineEnding);
    /// UTF-16, little-endian for format 9, big-endian otherwise.
    OSTX_NODISCARD ResultCode WriteUnicodeText(VString* chunk, VFile* target,
                                               pgw_file_format_type format,
                                               LineEndingType lineEnding);

    bool HasSourceFile() const { return m_hasSourceFile; }
    const VFile& GetSourceFile() const { return m_sourceFile; }
    const char* GetWorkingName() const { return m_workingName; }

private:
    OSTX_NODISCARD ResultCode WriteMainText(VFile* out, pgw_file_format_type format,
                                            LineEndingType lineEnding);

    DActionManager& m_manager;
    bool m_hasSourceFile = false;
    VFile m_sourceFile;
    char m_workingName[32] = {};
    /// The narrow encoding of the export in progress.
    VString::EncodeType m_exportEncoding = VString::kEncodeUTF8;
};
