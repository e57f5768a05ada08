// DWordFileCreator: writes a new binary Word 97-2003 document (a compound file with the streams
// "WordDocument" and "1Table") holding the text of a plain-text file, one paragraph per line,
// all in the default paragraph and character formatting. Plain-text documents are edited
// through such a document.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw.h"

class VFile;
struct wdFIB;

class DWordFileCreator {
public:
    /// Where the text starts in the main stream, and the first text offset the FIB records
    /// (the paragraph runs start there too).
    static constexpr unsigned kTextOffset = 2048;
    static constexpr unsigned kRecordedTextStart = 1536;
    /// Paragraph runs per paragraph-property page.
    static constexpr unsigned kRunsPerPage = 25;
    /// Source blocks are read this many bytes at a time.
    static constexpr unsigned kBlockSize = 10240;

    DWordFileCreator();
    ~DWordFileCreator();
    DWordFileCreator(const DWordFileCreator&) = delete;
    DWordFileCreator& operator=(const DWordFileCreator&) = delete;

    /// Writes the document into `target` (a named file, replaced when it exists) from `source`
    /// (open for reading; null: a document of one empty paragraph). `format` chooses the
    /// parser: 9 and 10 UTF-16 little- and big-endian, 8 UTF-8, any other the narrow
    /// `encoding`. A byte-order mark is skipped only when the source starts with one. A failed
    /// call leaves no target file; the first failure is returned (kErrWordStoreNoMemory when
    /// a buffer, the FIB or a temporary file object cannot be allocated).
    OSTX_NODISCARD ResultCode CreateFile(VFile* target, VFile* source, pgw_file_format_type format,
                                         VString::EncodeType encoding);

private:
    OSTX_NODISCARD ResultCode Build(VFile* target, VFile* source, pgw_file_format_type format,
                                    VString::EncodeType encoding);
    OSTX_NODISCARD ResultCode WriteDefaultFIB();
    OSTX_NODISCARD ResultCode WriteFIB();
    OSTX_NODISCARD ResultCode WriteDocumentText(unsigned offset, VFile* source,
                                                pgw_file_format_type format,
                                                VString::EncodeType encoding);
    OSTX_NODISCARD ResultCode ParseTextDocument(unsigned offset, VFile* source,
                                                std::vector<uint32_t>* offsets, uint32_t* count,
                                                VString::EncodeType encoding);
    OSTX_NODISCARD ResultCode ParseUTF8TextDocument(unsigned offset, VFile* source,
                                                    std::vector<uint32_t>* offsets,
                                                    uint32_t* count);
    OSTX_NODISCARD ResultCode ParseUnicodeTextDocument(unsigned offset, VFile* source,
                                                       pgw_file_format_type format,
                                                       std::vector<uint32_t>* offsets,
                                                       uint32_t* count);
    OSTX_NODISCARD ResultCode WriteBtePap(const std::vector<uint32_t>& offsets);
    OSTX_NODISCARD ResultCode WritePapxFkp(const std::vector<uint32_t>& offsets, uint32_t page,
                                           uint32_t first);
    OSTX_NODISCARD ResultCode GetNewFkp(uint32_t* page);
    OSTX_NODISCARD ResultCode WriteBte(unsigned pair, const uint8_t* tail, unsigned tailLength);
    OSTX_NODISCARD ResultCode WriteDefaultDop();
    OSTX_NODISCARD ResultCode WriteDefaultSed();
    OSTX_NODISCARD ResultCode WriteDefaultClx();
    /// Appends bytes to the table file and records them as `pair`.
    OSTX_NODISCARD ResultCode AppendTable(unsigned pair, const uint8_t* data, unsigned length);

    std::unique_ptr<VFile> m_main;
    std::unique_ptr<VFile> m_table;
    std::unique_ptr<wdFIB> m_fib;
};
