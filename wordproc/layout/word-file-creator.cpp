/*
 * Builds a binary Word document from plain text, or an empty one when no source is given. Build()
 * fills two unnamed files, one with the header, the text and its 512-byte property pages, the
 * other with the tables, and then stores both as streams of a compound file in the target. Text
 * comes in blocks through BlockReader, is decoded by the parser for its format and leaves as
 * UTF-16 units through TextSink, which also notes where paragraphs end. The steps share m_fib: the
 * text step sets the final lengths, later steps read them and record where their tables lie, so
 * the header is written a second time at the end.
 */
#include "wordproc/layout/word-file-creator.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/safe-save.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"

namespace {

// Property pages are addressed by number, so a page's place in the main file is its number times
// this size.
constexpr unsigned kPageSize = 512;
// Compound files keep streams shorter than 4096 bytes in a separate mini stream; Build() pads both
// streams to this size so that they are stored in ordinary sectors.
constexpr unsigned kMinStreamSize = 4096;
constexpr unsigned kFileBufferSize = 32768;
constexpr unsigned kDopSize = 500;
/// The most UTF-16 units a document takes: its main stream stays far below 4 GB.
constexpr uint32_t kMaxUnits = 0x70000000u;

// Bin-table pairs of the FIB that only this writer sets (the others come from IFib).
constexpr unsigned kPairBteLvc = 86;

/// The one character run's properties: the default fonts' themes, size 12 points.
constexpr uint8_t kChpxTail[30] = {0x1C, 0x15, 0x68, 0x5C, 0x25, 0xE8, 0x00, 0x16, 0x68, 0x29,
                                   0x7A, 0x27, 0x00, 0x43, 0x4A, 0x18, 0x00, 0x4F, 0x4A, 0x00,
                                   0x00, 0x51, 0x4A, 0x00, 0x00, 0x61, 0x4A, 0x18, 0x00, 0x01};
/// The one run of the line cache.
constexpr uint8_t kLvcTail[4] = {0x02, 0x01, 0x01, 0x01};

/// Collects the UTF-16 text written to the main file, turning line ends into paragraph marks
/// and recording the offset after each mark.
class TextSink {
public:
    // The offsets and the count belong to the caller and grow as units arrive. `offset` is the
    // file position of the first unit, and `main` must already stand there, because the sink only
    // writes and does not seek.
    TextSink(VFile* main, unsigned offset, std::vector<uint32_t>* offsets, uint32_t* count)
        : m_main(main), m_offset(offset), m_offsets(offsets), m_count(count) {}

    /// A carriage return, a line feed and the pair CR LF each end one paragraph.
    ResultCode Put(uint16_t unit) {
        // The line feed of a CR LF pair is swallowed, since the carriage return already ended the
        // paragraph. Clearing the flag makes a further line feed count again: CR LF LF gives two
        // marks. The flag lives in the sink, so a pair split between two source blocks is still
        // recognized.
        if (unit == 0x0A && m_afterCR) {
            m_afterCR = false;
            return kResultOk;
        }
        // This has to look at the unit before a line feed is turned into 0x0D below. Otherwise the
        // second of two line feeds would pass for the tail of a CR LF pair and an empty paragraph
        // would be lost.
        m_afterCR = unit == 0x0D;
        if (unit == 0x0A)
            unit = 0x0D;
        // The limit of 0x70000000 units is 0xE0000000 bytes, so the 32-bit offset computed below
        // cannot wrap for the small starting offset used here.
        if (*m_count >= kMaxUnits)
            return kErrFileDiskFull;
        put_le16(unit, m_buffer + m_used);
        m_used += 2;
        ++*m_count;
        if (unit == 0x0D) {
            try {
                // The count already includes the mark, so the offset lies just behind it: for "a"
                // and a line end, the recorded value is m_offset + 4.
                m_offsets->push_back(m_offset + 2 * *m_count);
            } catch (const std::bad_alloc&) {
                return kErrWordStoreNoMemory;
            }
        }
        // Units take two bytes and the buffer size is even, so the fill level meets the size
        // exactly and cannot step over it.
        return m_used == sizeof m_buffer ? Flush() : kResultOk;
    }
    // Code points past 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    ResultCode PutCodePoint(uint32_t cp) {
        if (cp < 0x10000)
            return Put(static_cast<uint16_t>(cp));
        cp -= 0x10000;
        OSTX_TRY(Put(static_cast<uint16_t>(0xD800 + (cp >> 10))));
        return Put(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    }
    // Must be called once after the last unit, as nothing else writes a partly filled buffer. The
    // level is reset before the write, so units of a failed write are not offered again.
    ResultCode Flush() {
        const unsigned n = m_used;
        m_used = 0;
        return n ? m_main->Write(n, m_buffer) : kResultOk;
    }

private:
    VFile* m_main;
    unsigned m_offset;
    // File offsets just behind each paragraph mark, in rising order.
    std::vector<uint32_t>* m_offsets;
    // Units accepted so far, including those still in the buffer.
    uint32_t* m_count;
    bool m_afterCR = false;
    unsigned m_used = 0;
    uint8_t m_buffer[4096];
};

/// Reads the source block by block; bytes that the parser left at a block's end (a character
/// running past it) are kept in front of the next block.
class BlockReader {
public:
    explicit BlockReader(VFile* source) : m_source(source) {}

    // Must succeed before Next() is called. The 8 extra bytes hold what is carried over from the
    // previous block, so a parser may keep at most 8.
    bool Allocate() {
        m_buffer.reset(new (std::nothrow) uint8_t[DWordFileCreator::kBlockSize + 8]);
        return m_buffer != nullptr;
    }
    /// Moves the `keep` bytes before `available` to the front, then fills the block.
    ResultCode Next(unsigned keep) {
        // The kept bytes are the last ones of the previous block, found by counting back from its
        // end; m_available must therefore still hold the old total here. The regions can overlap
        // when the block was short, hence memmove.
        if (keep)
            std::memmove(m_buffer.get(), m_buffer.get() + m_available - keep, keep);
        unsigned got = 0;
        const ResultCode rc =
            m_source->Read(DWordFileCreator::kBlockSize, m_buffer.get() + keep, &got);
        // Reaching the end of the file is no failure here: the bytes read before it still count.
        if (rc != kResultOk && rc != kErrFileEnd)
            return rc;
        // A source whose length is an exact multiple of the block size may only show its end on
        // one more read that brings nothing. Parsers must therefore accept a block holding just
        // the kept bytes, or none.
        m_end = rc == kErrFileEnd || got < DWordFileCreator::kBlockSize;
        m_available = keep + got;
        return kResultOk;
    }
    const uint8_t* Data() const { return m_buffer.get(); }
    unsigned Available() const { return m_available; }
    /// True once the file has nothing after this block.
    bool AtEnd() const { return m_end; }

private:
    VFile* m_source;
    std::unique_ptr<uint8_t[]> m_buffer;
    unsigned m_available = 0;
    bool m_end = false;
};

/// The length a UTF-8 lead byte announces.
unsigned UTF8SequenceLength(uint8_t lead) {
    // Used only to decide whether to wait for more bytes; how far the parser moves is up to the
    // decoder. Stray continuation bytes, 0x80 to 0xBF, count as two.
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    return lead > 0xEF ? 4 : 3;
}

/// Parses UTF-8, skipping a leading mark when `skipMark` and the source has one.
ResultCode ParseUTF8(VFile* source, TextSink& sink, bool skipMark) {
    BlockReader reader(source);
    if (!reader.Allocate())
        return kErrWordStoreNoMemory;
    unsigned keep = 0;
    bool first = true;
    for (;;) {
        OSTX_TRY(reader.Next(keep));
        const uint8_t* data = reader.Data();
        const unsigned available = reader.Available();
        unsigned i = 0;
        // Only the first block can start with the mark; the same three bytes later in the text are
        // decoded like others.
        if (first && skipMark && available >= 3 && data[0] == 0xEF && data[1] == 0xBB &&
            data[2] == 0xBF)
            i = 3;
        first = false;
        while (i < available) {
            // If a block ends in 0xE2, the lead byte of a three-byte character, that byte is kept
            // and decoded with the next block. At most three bytes are kept. At the end of the
            // file there is nothing to wait for, so a cut-off character goes to the decoder with
            // the bytes there are.
            if (i + UTF8SequenceLength(data[i]) > available && !reader.AtEnd())
                break; // the rest of the character is in the next block
            uint32_t cp = 0;
            // The loop relies on the decoder consuming at least one byte and no more than it was
            // given: zero would repeat forever, and too many would make the unsigned `keep` below
            // wrap.
            i += VString::DecodeUTF8Char(reinterpret_cast<const char*>(data + i), available - i,
                                         &cp);
            OSTX_TRY(sink.PutCodePoint(cp));
        }
        keep = available - i;
        if (reader.AtEnd())
            return kResultOk;
    }
}

ResultCode ParseUnicode(VFile* source, TextSink& sink, bool bigEndian) {
    BlockReader reader(source);
    if (!reader.Allocate())
        return kErrWordStoreNoMemory;
    unsigned keep = 0;
    bool first = true;
    for (;;) {
        OSTX_TRY(reader.Next(keep));
        const uint8_t* data = reader.Data();
        const unsigned available = reader.Available();
        unsigned i = 0;
        // The mark in the file's own byte order; a file without one keeps its first character.
        if (first && available >= 2 &&
            ((bigEndian && data[0] == 0xFE && data[1] == 0xFF) ||
             (!bigEndian && data[0] == 0xFF && data[1] == 0xFE)))
            i = 2;
        first = false;
        // Surrogates need no pairing here because they pass through as single units. The bytes
        // 0x41 0x00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        for (; i + 1 < available; i += 2) {
            const uint16_t unit = bigEndian ? static_cast<uint16_t>(data[i] << 8 | data[i + 1])
                                            : static_cast<uint16_t>(data[i] | data[i + 1] << 8);
            OSTX_TRY(sink.Put(unit));
        }
        keep = available - i; // an odd byte waits for its partner; the file's last one is dropped
        if (reader.AtEnd())
            return kResultOk;
    }
}

ResultCode ParseNarrow(VFile* source, TextSink& sink, VString::EncodeType encoding) {
    BlockReader reader(source);
    if (!reader.Allocate())
        return kErrWordStoreNoMemory;
    // An encoding that is not valid is also read byte by byte, so each byte still yields one unit.
    const bool single =
        VString::IsSingleByteEncoding(encoding) || !VString::IsValidEncoding(encoding);
    unsigned keep = 0;
    for (;;) {
        OSTX_TRY(reader.Next(keep));
        const uint8_t* data = reader.Data();
        const unsigned available = reader.Available();
        unsigned i = 0;
        if (single) {
            for (; i < available; ++i) {
                const uint16_t unit = encoding == VString::kEncodeMacRoman
                                          ? VString::ConvertCharMacToUnicode(data[i])
                                          : VString::ConvertCharWinToUnicode(data[i], encoding);
                OSTX_TRY(sink.Put(unit));
            }
        } else {
            // Whole characters of the block, converted together.
            unsigned end = 0;
            // Finds the longest prefix made of whole characters. The scan must start on a
            // character boundary, because a trail byte can look like a lead byte; keeping the
            // cut-off character for the next block ensures that.
            while (end < available) {
                // A reported size below 1 is raised to 1 so that the scan always advances.
                const int size = std::max(1, VString::GetCharSize(data[end], encoding));
                if (end + unsigned(size) > available && !reader.AtEnd())
                    break;
                // The clamp matters only in the last block, where a cut-off character is converted
                // with the bytes that remain.
                end = std::min(available, end + unsigned(size));
            }
            if (end) {
                VString chunk;
                OSTX_TRY(chunk.SetString(reinterpret_cast<const char*>(data), end, encoding));
                OSTX_TRY(chunk.Convert(VString::kEncodeUTF16LE));
                const uint16_t* wide = chunk.GetWideStringPointer();
                const unsigned units = chunk.GetNumBytes() / 2;
                for (unsigned u = 0; u < units; ++u)
                    OSTX_TRY(sink.Put(wide[u]));
            }
            i = end;
        }
        keep = available - i;
        if (reader.AtEnd())
            return kResultOk;
    }
}

} // namespace

DWordFileCreator::DWordFileCreator() = default;
DWordFileCreator::~DWordFileCreator() = default;

// Build() may return at any step; this wrapper releases the temporary files and the header for
// success and failure alike. The target needs a path because the temporary files are opened in its
// folder. A null `source` yields a document with one empty paragraph.
ResultCode DWordFileCreator::CreateFile(VFile* target, VFile* source, pgw_file_format_type format,
                                        VString::EncodeType encoding) {
    if (!target || !target->GetPath())
        return kErrBadArgument;
    const ResultCode rc = Build(target, source, format, encoding);
    // The temporary files are unnamed: closing them is all their removal takes.
    if (m_main)
        (void)m_main->UnInit();
    if (m_table)
        (void)m_table->UnInit();
    m_main.reset();
    m_table.reset();
    m_fib.reset();
    if (rc != kResultOk)
        (void)target->Destroy(); // a failed call leaves no target
    return rc;
}

// The order of steps matters. The first header write fills the space before the text, the text
// step settles textEnd and longValues[3], and the page and table writers after it copy those
// values. Padding follows the last page and table, and the header goes last because only then are
// its table positions known.
ResultCode DWordFileCreator::Build(VFile* target, VFile* source, pgw_file_format_type format,
                                   VString::EncodeType encoding) {
    m_main.reset(new (std::nothrow) VFile());
    m_table.reset(new (std::nothrow) VFile());
    m_fib.reset(new (std::nothrow) wdFIB());
    if (!m_main || !m_table || !m_fib)
        return kErrWordStoreNoMemory;
    const std::string folder = ParentFolderOf(target->GetPath());
    OSTX_TRY(m_main->OpenAnonymous(folder.c_str()));
    OSTX_TRY(m_table->OpenAnonymous(folder.c_str()));
    OSTX_TRY(m_main->SetBufferSize(kFileBufferSize));
    if (source)
        OSTX_TRY(source->SetBufferSize(kFileBufferSize));

    OSTX_TRY(WriteDefaultFIB());
    OSTX_TRY(WriteDocumentText(kTextOffset, source, format, encoding));
    {
        // The block ends the stream wrapper before the later steps write to the table file
        // directly.
        VFileStream table;
        OSTX_TRY(table.InitWritable(m_table.get(), false));
        OSTX_TRY(DStsh::WriteDefaultStshfData(&table, nullptr, m_fib.get()));
        OSTX_TRY(DSttbfffn::WriteDefaultSttbfffnData(&table, nullptr, m_fib.get()));
    }
    OSTX_TRY(WriteDefaultDop());
    OSTX_TRY(WriteDefaultSed());
    OSTX_TRY(WriteBte(IFib::kPlcfBteChpx, kChpxTail, sizeof kChpxTail));
    OSTX_TRY(WriteBte(kPairBteLvc, kLvcTail, sizeof kLvcTail));
    OSTX_TRY(WriteDefaultClx());

    for (VFile* file : {m_table.get(), m_main.get()}) {
        unsigned size = 0;
        OSTX_TRY(file->GetFileSize(&size));
        // A table file of 1500 bytes, for example, gets 2596 zero bytes. The zeros lie behind the
        // recorded tables, so no position changes.
        if (size < kMinStreamSize) {
            OSTX_TRY(file->Seek(size));
            OSTX_TRY(file->FillN(kMinStreamSize - size, 0));
        }
    }
    OSTX_TRY(WriteFIB());
    OSTX_TRY(m_main->FlushBuffer());
    OSTX_TRY(m_table->FlushBuffer());

    bool exists = false;
    OSTX_TRY(target->Exists(&exists));
    if (exists)
        OSTX_TRY(target->Destroy());
    OSTX_TRY(target->Create());
    OSTX_TRY(target->Open(VFile::kReadWrite));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleCreateDocFile(target, &storage));
    // From here on a failure must not return early, because the storage still has to be closed.
    // The second stream is skipped when the first fails, and the first error is the one reported.
    ResultCode rc = OleCreateStream(storage, "WordDocument", m_main.get());
    if (rc == kResultOk)
        rc = OleCreateStream(storage, "1Table", m_table.get());
    // The close writes the directory and the allocation tables: its failure counts.
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

// Describes a document holding nothing but its final paragraph mark: two bytes of text and one
// character. WriteDocumentText() adds the real text on top of these values, so this must run
// before it.
ResultCode DWordFileCreator::WriteDefaultFIB() {
    wdFIB& f = *m_fib;
    f = wdFIB();
    f.wIdent = 0xA5EC;
    f.nFib = 193;
    f.unused = 71;
    f.lid = 1033;
    f.flags = 0x1200;
    f.nFibBack = 191;
    f.flags2 = 0x10;
    f.textStart = kRecordedTextStart;
    f.textEnd = kTextOffset + 2;
    f.shortValues[0] = 14;
    f.shortValues[1] = 0x4430;
    f.shortValues[2] = 0x4430;
    f.shortValues[3] = 0xD98E;
    f.shortValues[4] = 0xD98E;
    f.shortValues[14] = 1033;
    f.shortValues[15] = 22;
    f.longValues[1] = 111596;
    f.longValues[2] = 111596;
    f.longValues[3] = 1; // the main text: its final paragraph mark
    f.longValues[11] = 0xFFFFF;
    f.longValues[14] = 0xFFFFF;
    f.longValues[17] = 0xFFFFF;
    f.cbRgFcLcb = IFib::kFilePairCount;
    return WriteFIB();
}

// Called twice: first to fill the kTextOffset bytes before the text, then to replace them with the
// completed header. The block ends exactly where the text starts, so the second write leaves the
// text intact.
ResultCode DWordFileCreator::WriteFIB() {
    uint8_t block[kTextOffset] = {};
    DFib::SwapDefined97DataToFileFormat(*m_fib, block);
    OSTX_TRY(m_main->Seek(0u));
    return m_main->Write(sizeof block, block);
}

// Writes the text and its final mark, then the paragraph pages. For "a", CR LF, "b" the sink
// counts 3 units, and the boundaries after the first are offset + 4 and offset + 8, making two
// paragraphs.
ResultCode DWordFileCreator::WriteDocumentText(unsigned offset, VFile* source,
                                               pgw_file_format_type format,
                                               VString::EncodeType encoding) {
    OSTX_TRY(m_main->Seek(offset));
    std::vector<uint32_t> offsets;
    try {
        // The first boundary is the start recorded in the header; the single-run pages of
        // WriteBte() begin at the same value.
        offsets.push_back(kRecordedTextStart);
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    uint32_t n = 0;
    if (source) {
        OSTX_TRY(source->Seek(0u));
        if (format == kPgwFormatTextUtf16LE || format == kPgwFormatTextUtf16BE)
            OSTX_TRY(ParseUnicodeTextDocument(offset, source, format, &offsets, &n));
        else if (format == kPgwFormatTextUtf8)
            OSTX_TRY(ParseUTF8TextDocument(offset, source, &offsets, &n));
        else
            OSTX_TRY(ParseTextDocument(offset, source, &offsets, &n, encoding));
    }
    try {
        // The closing boundary lies behind the final mark written below. With the first one there
        // are at least two entries, hence at least one run, which WriteBtePap() depends on.
        offsets.push_back(offset + 2 * n + 2);
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    // Both fields already count the final mark. Two units of text raise textEnd from kTextOffset +
    // 2 to kTextOffset + 6 and the character count from 1 to 3.
    m_fib->textEnd += static_cast<int32_t>(2 * n);
    m_fib->longValues[3] += static_cast<int32_t>(n);
    // Lands right behind the text because the parsers flushed their sink and left the file
    // position there.
    OSTX_TRY(m_main->WriteUInt16(0x000D));
    return WriteBtePap(offsets);
}

ResultCode DWordFileCreator::ParseTextDocument(unsigned offset, VFile* source,
                                               std::vector<uint32_t>* offsets, uint32_t* count,
                                               VString::EncodeType encoding) {
    TextSink sink(m_main.get(), offset, offsets, count);
    // UTF-8 as the narrow encoding has no mark: whatever starts the file is text.
    OSTX_TRY(encoding == VString::kEncodeUTF8 ? ParseUTF8(source, sink, false)
                                              : ParseNarrow(source, sink, encoding));
    return sink.Flush();
}

ResultCode DWordFileCreator::ParseUTF8TextDocument(unsigned offset, VFile* source,
                                                   std::vector<uint32_t>* offsets,
                                                   uint32_t* count) {
    TextSink sink(m_main.get(), offset, offsets, count);
    OSTX_TRY(ParseUTF8(source, sink, true));
    return sink.Flush();
}

ResultCode DWordFileCreator::ParseUnicodeTextDocument(unsigned offset, VFile* source,
                                                      pgw_file_format_type format,
                                                      std::vector<uint32_t>* offsets,
                                                      uint32_t* count) {
    TextSink sink(m_main.get(), offset, offsets, count);
    OSTX_TRY(ParseUnicode(source, sink, format == kPgwFormatTextUtf16BE));
    return sink.Flush();
}

// Returns the first page that starts at or after the end of the main file: a size of 2050 gives
// page 5, at byte 2560, and a size of 1024 gives page 2. Nothing is reserved, so the page must be
// written before the next call or the same number comes back.
ResultCode DWordFileCreator::GetNewFkp(uint32_t* page) {
    unsigned size = 0;
    OSTX_TRY(m_main->GetFileSize(&size));
    *page = (size + kPageSize - 1) / kPageSize;
    return kResultOk;
}

// Splits the paragraph runs over as many pages as needed and appends an index of them to the table
// file: pages + 1 boundaries, then the page numbers. n + 1 offsets describe n runs.
ResultCode DWordFileCreator::WriteBtePap(const std::vector<uint32_t>& offsets) {
    const auto runs = static_cast<uint32_t>(offsets.size() - 1);
    const uint32_t pages = (runs + kRunsPerPage - 1) / kRunsPerPage;
    std::vector<uint32_t> pageNumbers;
    try {
        // With the room reserved here, the push_back in the loop does not allocate and needs no
        // handler of its own.
        pageNumbers.reserve(pages);
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    for (uint32_t k = 0; k < pages; ++k) {
        uint32_t page = 0;
        OSTX_TRY(GetNewFkp(&page));
        OSTX_TRY(WritePapxFkp(offsets, page, std::min(kRunsPerPage * k, runs - 1)));
        pageNumbers.push_back(page);
    }
    unsigned position = 0;
    OSTX_TRY(m_table->Seek(VFile::kFromEnd, 0));
    OSTX_TRY(m_table->Tell(&position));
    // Each page's first boundary is also the end of the page before it. The clamp makes the last
    // entry the end of the text when the last page is not full.
    for (uint32_t j = 0; j <= pages; ++j)
        OSTX_TRY(m_table->WriteUInt32(offsets[std::min(kRunsPerPage * j, runs)]));
    for (uint32_t page : pageNumbers)
        OSTX_TRY(m_table->WriteUInt32(page));
    // One page gives two boundaries and one number, 12 bytes; two pages give 20.
    m_fib->pairs[IFib::kPlcfBtePapx] = {position, 4 * (pages + 1) + 4 * pages};
    return kResultOk;
}

// Page layout: the run boundaries from the front, a 13-byte entry for each run behind them, the
// shared properties at byte 506 and the run count in the last byte. r runs need 4(r + 1) + 13r
// bytes below 506, so at most 29 fit (497 bytes); a larger kRunsPerPage would overwrite the
// properties.
ResultCode DWordFileCreator::WritePapxFkp(const std::vector<uint32_t>& offsets, uint32_t page,
                                          uint32_t first) {
    const auto runs = static_cast<uint32_t>(offsets.size() - 1);
    const uint32_t last = std::min(first + kRunsPerPage, runs);
    uint8_t fkp[kPageSize] = {};
    uint8_t* p = fkp;
    // Runs to `last` inclusive, as the last run needs its end as well.
    for (uint32_t i = first; i <= last; ++i, p += 4)
        put_le32(offsets[i], p);
    // The entry holds the place of the properties in two-byte words: 253 * 2 = 506. Its other 12
    // bytes stay zero.
    for (uint32_t i = first; i < last; ++i, p += 13)
        *p = 253; // every run's properties lie at byte 506
    const uint8_t papx[5] = {0x00, 0x01, 0x00, 0x00, 0x00}; // style 0, no modifiers
    std::memcpy(fkp + 506, papx, sizeof papx);
    fkp[511] = static_cast<uint8_t>(last - first);
    OSTX_TRY(m_main->Seek(page * kPageSize));
    return m_main->Write(kPageSize, fkp);
}

// Writes a page with a single run over the whole text, and its 12-byte index to the table file. It
// copies textEnd, so the text must be complete by then. The tail is placed flush with the page
// end, and its last byte, 1 in both tails, falls where a page keeps its run count.
ResultCode DWordFileCreator::WriteBte(unsigned pair, const uint8_t* tail, unsigned tailLength) {
    const auto textEnd = static_cast<uint32_t>(m_fib->textEnd);
    uint32_t page = 0;
    OSTX_TRY(GetNewFkp(&page));
    uint8_t fkp[kPageSize] = {};
    put_le32(kRecordedTextStart, fkp);
    put_le32(textEnd, fkp + 4);
    // The place of the tail in two-byte words, so its length must be even: 30 bytes give 241,
    // which is byte 482, and 4 bytes give 254, which is byte 508. The value fits in one byte,
    // leaving the other three zero.
    put_le32((kPageSize - tailLength) / 2, fkp + 8);
    std::memcpy(fkp + kPageSize - tailLength, tail, tailLength);
    OSTX_TRY(m_main->Seek(page * kPageSize));
    OSTX_TRY(m_main->Write(kPageSize, fkp));
    uint8_t table[12];
    put_le32(kRecordedTextStart, table);
    put_le32(textEnd, table + 4);
    put_le32(page, table + 8);
    return AppendTable(pair, table, sizeof table);
}

// The position is taken before the write so that it points at the start of the data. The header
// entry is set only once the write has succeeded.
ResultCode DWordFileCreator::AppendTable(unsigned pair, const uint8_t* data, unsigned length) {
    unsigned position = 0;
    OSTX_TRY(m_table->Seek(VFile::kFromEnd, 0));
    OSTX_TRY(m_table->Tell(&position));
    OSTX_TRY(m_table->Write(length, data));
    m_fib->pairs[pair] = {position, length};
    return kResultOk;
}

// Bytes not set here stay zero, and the full kDopSize bytes are written and recorded.
ResultCode DWordFileCreator::WriteDefaultDop() {
    uint8_t dop[kDopSize] = {};
    dop[0] = 0x22;
    put_le16(4, dop + 2); // footnotes numbered from 1 (the upper 14 bits)
    dop[4] = 0x31;
    dop[5] = 0x08;
    dop[6] = 0x0C;
    dop[7] = 0x18;
    // At 1440 twips to the inch, this is half an inch and the hyphenation zone a quarter.
    put_le16(720, dop + 10); // default tab stop, twips
    put_le16(360, dop + 14); // hyphenation zone, twips
    put_le16(1, dop + 32);   // revision
    put_le16(4, dop + 52);   // endnotes numbered from 1
    put_le16(0x1003, dop + 54);
    put_le16(0x0321, dop + 82); // page view at 100 %
    put_le16(1800, dop + 400);  // drawing grid origin and spacing
    put_le16(1440, dop + 402);
    put_le16(180, dop + 404);
    put_le16(180, dop + 406);
    put_le16(0x8181, dop + 408);
    put_le16(0x3012, dop + 410);
    put_le16(0, dop + 492);
    put_le16(2, dop + 494);
    return AppendTable(IFib::kDop, dop, sizeof dop);
}

// One section over the whole document: two character positions of 4 bytes each, then a 12-byte
// descriptor. The end counts characters, not bytes, and includes the final paragraph mark.
ResultCode DWordFileCreator::WriteDefaultSed() {
    const uint32_t end = static_cast<uint32_t>(m_fib->longValues[3]);
    uint8_t sed[20] = {};
    put_le32(0, sed);
    put_le32(end, sed + 4);
    put_le32(0xFFFFFFFFu, sed + 10); // no section properties
    put_le32(0xFFFFFFFFu, sed + 16);
    return AppendTable(IFib::kPlcfSed, sed, sizeof sed);
}

// The text lies in one stretch, so a single piece describes it: a type byte, a 4-byte length and
// 16 bytes of data, made up of two character positions and an 8-byte descriptor. For the text "ab"
// the piece spans positions 0 to 3, final mark included.
ResultCode DWordFileCreator::WriteDefaultClx() {
    const uint32_t end = static_cast<uint32_t>(m_fib->longValues[3]);
    uint8_t clx[21] = {};
    clx[0] = 2; // a piece table
    put_le32(16, clx + 1);
    put_le32(0, clx + 5);
    put_le32(end, clx + 9);
    put_le16(0x0040, clx + 13);
    put_le32(kTextOffset, clx + 15); // bit 30 clear: 16-bit text
    put_le16(0, clx + 19);
    return AppendTable(IFib::kClx, clx, sizeof clx);
}
