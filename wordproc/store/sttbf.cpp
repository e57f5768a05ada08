// String tables: the shared entry walk and edits, then what each table adds.
#include "wordproc/store/sttbf.h"

#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/table-space.h"

namespace {

// Gates the building of a table from nothing: Create does nothing for other ids, InsertEntry
// refuses an empty region for them, and Clear keeps their header in place.
bool MayCreate(unsigned id) {
    return id == IFib::kSttbfBkmk || id == IFib::kSttbfAtnBkmk || id == IFib::kSttbfRMark ||
           id == IFib::kSttbListNames || id == 112 || id == 113 || id == 120;
}

/// The UTF-16 units of `text` (converted from its own encoding when narrow).
ResultCode WideUnits(const VString& text, std::vector<uint16_t>* units) {
    // Callers compare the resulting vectors unit by unit, so a narrow stored string and a wide
    // search string match when their characters are the same.
    units->clear();
    const unsigned n = text.GetNumChars();
    units->reserve(n);
    for (unsigned i = 0; i < n; ++i)
        units->push_back(text.GetUCharAt(i));
    return kResultOk;
}

} // namespace

DSttbf::DSttbf() = default;
DSttbf::~DSttbf() = default;

// Locates the table through its FIB pair, opens a buffer over it, then reads the header and tests
// the entries before any change file is attached. The order matters: CheckEntries uses the form,
// count and extra size that LoadInitialData sets.
ResultCode DSttbf::Load(DataLoadParams* params, unsigned id) {
    OSTX_TRY(DListObject::Load(params, id));
    m_fib = params->fib;
    m_tableStream = params->tableStream;
    m_listeners = params->listenerManager;
    m_id = id;
    if (!m_fib || !m_tableStream)
        return kErrBadArgument;
    const auto fid = static_cast<IFib::FcLcbDefined>(id);
    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, fid, m_tableStream, &fc, &lcb));
    // Six bytes is the length of an extended header alone. With the FIB pair zeroed the buffer
    // opens empty, and the next InsertEntry builds the table afresh through Create.
    if (id == IFib::kSttbListNames && lcb != 0 && lcb <= 6) {
        // A list-names table without entries counts as absent.
        m_fib->SetDataPos(fid, 0);
        m_fib->SetDataLength(fid, 0);
        fc = 0;
        lcb = 0;
    }
    // The buffer is made for an absent table too, since InsertEntry, Clear and Create ask it for
    // its length or move it to new space.
    m_buffer.reset(new (std::nothrow) DStreamBuffer());
    if (!m_buffer)
        return kErrWordStoreNoMemory;
    OSTX_TRY(m_buffer->Load(m_tableStream, m_listeners, id, fc, lcb, kBufferSize));
    if (lcb != 0) {
        OSTX_TRY(LoadInitialData());
        OSTX_TRY(CheckEntries());
    }
    return LoadChangeFile(params->changeNumber);
}

ResultCode DSttbf::ReadAt(unsigned offset, unsigned count, void* out) {
    // The sum is taken in 64 bits, so that a large offset plus count cannot wrap round and pass
    // the test.
    if (uint64_t(offset) + count > m_buffer->GetLength())
        return kErrSttbfMalformed;
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    return m_buffer->ReadData(static_cast<char*>(out), count);
}

// Sets the three values the entry walk depends on: the form, the count and the extra bytes per
// entry. An extended table stores marker, count, extra size; the other form starts directly with
// the count, so its first word is either marker or count.
ResultCode DSttbf::LoadInitialData() {
    uint8_t head[6] = {};
    const unsigned length = m_buffer->GetLength();
    if (length < 4)
        return kErrSttbfMalformed;
    // A table in the short form may be just 4 bytes long, and asking ReadAt for 6 would fail it.
    // The extended form is tested for its 6 bytes once the marker is known.
    OSTX_TRY(ReadAt(0, length < 6 ? 4 : 6, head));
    m_extended = get_ule16(head) == kExtendMarker;
    if (m_extended) {
        if (length < 6)
            return kErrSttbfMalformed;
        m_count = get_ule16(head + 2);
        m_cbExtra = get_ule16(head + 4);
    } else {
        m_count = get_ule16(head);
        m_cbExtra = get_ule16(head + 2);
    }
    return kResultOk;
}

ResultCode DSttbf::CheckEntries() {
    // Each entry takes at least its count and its extra data: a count that cannot fit is
    // refused before the walk.
    const unsigned length = m_buffer->GetLength();
    // For example, an extended table with 10 extra bytes needs at least 12 bytes per entry, so a
    // count of 100 is refused unless 1200 bytes follow the header.
    const unsigned minimum = (m_extended ? 2u : 1u) + m_cbExtra;
    if (uint64_t(m_count) * minimum > length - HeaderSize())
        return kErrSttbfMalformed;
    unsigned offset = 0;
    // Asking for the position after the last entry makes FindEntry step over each one and test
    // that it ends inside the region. The position itself is not used, and bytes left over after
    // the last entry are accepted.
    return FindEntry(m_count, &offset);
}

// Entries vary in length and no offsets are kept, so the position is found by walking from the
// header; the cost grows with the index.
ResultCode DSttbf::FindEntry(unsigned index, unsigned* offset) {
    // An index equal to the count is valid and gives the position just after the last entry, which
    // is where InsertEntry appends.
    if (index > m_count)
        return kErrSttbfIndex;
    unsigned at = HeaderSize();
    const unsigned length = m_buffer->GetLength();
    for (unsigned i = 0; i < index; ++i) {
        uint8_t prefix[2] = {};
        OSTX_TRY(ReadAt(at, m_extended ? 2 : 1, prefix));
        // An extended count is in 16-bit characters, a short one in bytes. With 3 characters and 2
        // extra bytes an entry takes 2 + 6 + 2 = 10 bytes in the extended form and 1 + 3 + 2 = 6
        // in the short one.
        const uint64_t size = m_extended ? 2 + 2ull * get_ule16(prefix) + m_cbExtra
                                         : 1 + uint64_t(prefix[0]) + m_cbExtra;
        if (at + size > length)
            return kErrSttbfMalformed;
        at += static_cast<unsigned>(size);
    }
    if (offset)
        *offset = at;
    return kResultOk;
}

// Returns the entry as stored: count, string and extra data. Callers that want the parts must step
// over the count themselves.
ResultCode DSttbf::ReadEntry(unsigned index, std::vector<uint8_t>* entry) {
    if (index >= m_count)
        return kErrSttbfIndex;
    unsigned at = 0;
    OSTX_TRY(FindEntry(index, &at));
    uint8_t prefix[2] = {};
    OSTX_TRY(ReadAt(at, m_extended ? 2 : 1, prefix));
    // FindEntry has tested the entries before this one but not this one; the bounds test in ReadAt
    // covers it.
    const unsigned size =
        m_extended ? 2 + 2u * get_ule16(prefix) + m_cbExtra : 1 + unsigned(prefix[0]) + m_cbExtra;
    entry->resize(size);
    return ReadAt(at, size, entry->data());
}

// Either output may be null. The characters are taken from the reader even when no text is wanted,
// because the extra data begins where they end.
ResultCode DSttbf::GetString(unsigned index, VString* text, std::vector<uint8_t>* extra) {
    std::vector<uint8_t> entry;
    OSTX_TRY(ReadEntry(index, &entry));
    ByteReader r(entry.data(), entry.size());
    if (m_extended) {
        const unsigned cch = r.U16LE();
        const uint8_t* chars = r.Take(2u * cch);
        if (!r.ok())
            return kErrSttbfMalformed;
        // The additional zero unit terminates the string and keeps the vector from being empty
        // when the stored string is.
        std::vector<uint16_t> units(cch + 1, 0);
        for (unsigned i = 0; i < cch; ++i)
            units[i] = get_ule16(chars + 2 * i);
        if (text)
            OSTX_TRY(text->SetString(units.data(), cch, VString::kEncodeUTF16LE));
    } else {
        const unsigned cch = r.U8();
        const uint8_t* chars = r.Take(cch);
        if (!r.ok())
            return kErrSttbfMalformed;
        if (text)
            OSTX_TRY(text->SetString(reinterpret_cast<const char*>(chars), cch,
                                     VString::kEncodeWindows1252));
    }
    if (extra) {
        const uint8_t* bytes = r.Take(m_cbExtra);
        if (!r.ok())
            return kErrSttbfMalformed;
        extra->assign(bytes, bytes + m_cbExtra);
    }
    return kResultOk;
}

ResultCode DSttbf::WriteCount() {
    // In the extended form the count comes after the 2-byte marker. It must be rewritten whenever
    // m_count changes, or the next load walks the wrong number of entries.
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, m_extended ? 2 : 0));
    return m_buffer->WriteWord(m_count);
}

// The bytes passed in are the string followed by the extra data, without the count, which is
// worked out and put in front here. An index beyond the end appends.
ResultCode DSttbf::InsertEntry(unsigned index, unsigned length, const char* bytes, bool record) {
    // This has to come before the length tests: Create sets the form and m_cbExtra, on which those
    // tests rest.
    if (m_buffer->GetLength() == 0) {
        if (!MayCreate(m_id))
            return kErrSttbfMalformed;
        OSTX_TRY(Create(true));
    }
    if (length < m_cbExtra || (length != 0 && !bytes))
        return kErrBadArgument;
    const unsigned stringBytes = length - m_cbExtra;
    // The string part must fit its count field. In an extended table with 10 extra bytes, a length
    // of 16 leaves 6 string bytes, stored as a count of 3; an odd number of bytes is refused.
    if (m_extended ? (stringBytes % 2 != 0 || stringBytes / 2 > 0xFFFF) : stringBytes > 0xFF)
        return kErrBadArgument;
    // The header's count is a 16-bit field, so one more entry would wrap it to 0.
    if (m_count == 0xFFFF)
        return kErrBadArgument;
    std::vector<char> entry;
    if (m_extended) {
        entry.resize(2);
        put_le16(static_cast<uint16_t>(stringBytes / 2), entry.data());
    } else {
        entry.push_back(static_cast<char>(stringBytes));
    }
    entry.insert(entry.end(), bytes, bytes + length);
    if (entry.size() > kMaxEntryLength)
        return kErrBadArgument;
    unsigned offset = 0;
    OSTX_TRY(FindEntry(index < m_count ? index : m_count, &offset));
    const auto size = static_cast<uint16_t>(entry.size());
    // The change is recorded before the buffer is touched, so a failure to record leaves the
    // entries as they were. The two change kinds keep the table's form, which UnClear needs to
    // rebuild it.
    if (record)
        OSTX_TRY(UpdateActiveChange(m_extended ? kEntryInsertedExtended : kEntryInserted, offset,
                                    size, entry.data()));
    return InsertEntryAtOffset(offset, size, entry.data());
}

// The whole entry is read before it goes, because the change record carries its bytes and the
// removal needs its length.
ResultCode DSttbf::RemoveEntry(unsigned index, bool record) {
    std::vector<uint8_t> entry;
    OSTX_TRY(ReadEntry(index, &entry));
    unsigned offset = 0;
    OSTX_TRY(FindEntry(index, &offset));
    const auto size = static_cast<uint16_t>(entry.size());
    if (record)
        OSTX_TRY(UpdateActiveChange(m_extended ? kEntryRemovedExtended : kEntryRemoved, offset,
                                    size, reinterpret_cast<const char*>(entry.data())));
    return RemoveEntryAtOffset(offset, size);
}

// Takes a complete entry, count included. The offset is tested against the region but not against
// entry boundaries, so the caller must pass the start of an entry or the end of the last one, as
// FindEntry gives it.
ResultCode DSttbf::InsertEntryAtOffset(unsigned offset, uint16_t length, const char* bytes) {
    if (offset < HeaderSize() || offset > m_buffer->GetLength() || m_count == 0xFFFF)
        return kErrSttbfIndex;
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    OSTX_TRY(m_buffer->InsertData(length, bytes));
    // The count moves on only after the bytes are in, so a failed insertion leaves the old number.
    ++m_count;
    return WriteCount();
}

// The caller must give the exact start and stored length of one entry, because the count drops by
// one whatever bytes are taken out.
ResultCode DSttbf::RemoveEntryAtOffset(unsigned offset, uint16_t length) {
    if (m_count == 0 || offset < HeaderSize() || uint64_t(offset) + length > m_buffer->GetLength())
        return kErrSttbfIndex;
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    OSTX_TRY(m_buffer->RemoveData(length));
    --m_count;
    return WriteCount();
}

// False before a buffer exists. A table with a header but no entries does count as data.
bool DSttbf::HasData() const {
    return m_buffer && m_buffer->GetLength() != 0;
}

// Claims room for a bare header in the table stream, points both the buffer and the FIB pair at
// it, and writes the header there. For an id that may not be created it succeeds without doing
// anything, so the caller must still expect an empty region.
ResultCode DSttbf::Create(bool extended) {
    if (!MayCreate(m_id))
        return kResultOk;
    const unsigned size = extended ? 6 : 4;
    unsigned position = 0;
    // Bytes removed inside the window move the stream only when flushed: settle them before
    // asking for the stream's end.
    OSTX_TRY(m_buffer->Flush());
    OSTX_TRY(RequestTableSpace(m_tableStream, size, &position));
    // The buffer still covers its old place. Both ends have to move to the new space before the
    // header words are written, or they would land elsewhere.
    OSTX_TRY(m_buffer->SetFileOffset(position));
    OSTX_TRY(m_buffer->SetEndFileOffset(position + size));
    const auto fid = static_cast<IFib::FcLcbDefined>(m_id);
    m_fib->SetDataPos(fid, position);
    m_fib->SetDataLength(fid, size);
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    if (extended)
        OSTX_TRY(m_buffer->WriteWord(kExtendMarker));
    OSTX_TRY(m_buffer->WriteWord(0));
    // The package model's comment-range table keeps 8 bytes per entry.
    OSTX_TRY(m_buffer->WriteWord(m_id == IFib::kSttbfAtnBkmk ? 10 : m_id == 112 ? 8 : 0));
    // Reading the header back takes over the form, the zero count and the extra size from the
    // bytes just written, replacing values left from an earlier table.
    return LoadInitialData();
}

// Empties the table without recording a change. A table that Create can rebuild loses its header
// as well, so HasData then turns false; others keep a header with a count of 0.
ResultCode DSttbf::Clear() {
    const unsigned length = m_buffer->GetLength();
    if (length != 0 && !MayCreate(m_id)) {
        // A table that cannot be made again keeps its header.
        m_count = 0;
        const unsigned header = HeaderSize();
        if (length > header) {
            OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(header)));
            OSTX_TRY(m_buffer->RemoveData(length - header));
        }
        return WriteCount();
    }
    if (length != 0) {
        OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        OSTX_TRY(m_buffer->RemoveData(length));
    }
    m_count = 0;
    return kResultOk;
}

// Restores the header that Clear took away, in the form the change kind names, so that an entry
// can be put back at its recorded offset. A table that still has bytes is left alone.
ResultCode DSttbf::UnClear(ChangeType type) {
    if (m_buffer->GetLength() != 0)
        return kResultOk;
    return Create(type == kEntryInsertedExtended || type == kEntryRemovedExtended);
}

ResultCode DSttbf::Flush() {
    // The buffer is null if Load stopped before making it.
    if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

// Bytes moved in another stream do not concern this table; for its own stream the buffer adjusts
// where its region lies.
ResultCode DSttbf::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_buffer && stream == m_buffer->GetStream())
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}

ResultCode DSttbf::ReadAll(std::vector<uint8_t>* bytes) {
    bytes->resize(m_buffer->GetLength());
    if (bytes->empty())
        return kResultOk;
    return ReadAt(0, static_cast<unsigned>(bytes->size()), bytes->data());
}

// ---- Font table ----

namespace {

// The order fixes the font indexes of a new table: Times New Roman gets 0, Symbol 1, Arial 2 and
// Courier 3. The count written in WriteDefaultSttbfffnData must match the number of names.
constexpr const char* kDefaultFonts[] = {"Times New Roman", "Symbol", "Arial", "Courier"};

// The caller must have limited the name's length, since it is copied without a test. The count
// leaves out its own byte: 39 fixed bytes, the name and a 2-byte terminator, so "Arial" gives 2 *
// 5 + 41 = 51.
void SetName(wdFFN* ffn, const std::vector<uint16_t>& name) {
    std::memset(ffn->name, 0, sizeof ffn->name);
    for (size_t i = 0; i < name.size(); ++i)
        ffn->name[i] = name[i];
    ffn->cbFfnM1 = static_cast<uint8_t>(2 * name.size() + 41);
}

bool NameIs(const std::vector<uint16_t>& units, const char* ascii) {
    const size_t n = std::strlen(ascii);
    if (units.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (units[i] != static_cast<uint8_t>(ascii[i]))
            return false;
    return true;
}

/// The name of an FFN entry (its count byte included) as UTF-16 units, up to its terminator or
/// the entry's end, whichever comes first.
std::vector<uint16_t> FfnName(const std::vector<uint8_t>& entry) {
    std::vector<uint16_t> units;
    // The limit of 65 units and the entry's end both stop the loop, so a name without a terminator
    // cannot run on.
    for (size_t at = DSttbfffn::kFfnHead; at + 1 < entry.size() && units.size() < 65; at += 2) {
        const uint16_t u = get_ule16(entry.data() + at);
        if (u == 0)
            break;
        units.push_back(u);
    }
    return units;
}

} // namespace

ResultCode DSttbfffn::Load(DataLoadParams* params) {
    if (!params || !params->fib || !params->tableStream)
        return kErrBadArgument;
    // The defaults must be written first, because the base Load takes the table's position and
    // length from the FIB pair this call sets.
    if (params->fib->GetDataLength(IFib::kSttbfFfn) == 0)
        OSTX_TRY(WriteDefaultSttbfffnData(params->tableStream, params->fib, nullptr));
    return DSttbf::Load(params, IFib::kSttbfFfn);
}

ResultCode DSttbfffn::WriteDefaultSttbfffnData(IZuvStream* stream, IFib* fib, wdFIB* fibBlock) {
    if (!stream)
        return kErrBadArgument;
    // A 4-byte header in the short form: a count of 4 and no extra data. In this form the entry's
    // one-byte count is also the font record's own length byte.
    std::vector<uint8_t> bytes(4, 0);
    put_le16(4, bytes.data());
    for (const char* font : kDefaultFonts) {
        const size_t n = std::strlen(font);
        std::vector<uint8_t> entry(kFfnHead + 2 * n + 2, 0);
        entry[0] = static_cast<uint8_t>(2 * n + 41);
        put_le16(190, entry.data() + 2);
        for (size_t i = 0; i < n; ++i)
            put_le16(static_cast<uint8_t>(font[i]), entry.data() + kFfnHead + 2 * i);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    // The table goes at the end of the stream, so nothing already stored has to move.
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromEnd));
    unsigned position = 0;
    OSTX_TRY(stream->Tell(&position));
    unsigned written = 0;
    OSTX_TRY(stream->Write(static_cast<unsigned>(bytes.size()), bytes.data(), &written));
    // A short write is an error, and the FIB is set after this test, so it does not come to point
    // at a partly written table.
    if (written != bytes.size())
        return kErrFileDiskFull;
    if (fib) {
        fib->SetDataPos(IFib::kSttbfFfn, position);
        fib->SetDataLength(IFib::kSttbfFfn, static_cast<uint32_t>(bytes.size()));
    }
    if (fibBlock) {
        fibBlock->pairs[IFib::kSttbfFfn].fc = position;
        fibBlock->pairs[IFib::kSttbfFfn].lcb = static_cast<uint32_t>(bytes.size());
    }
    return kResultOk;
}

ResultCode DSttbfffn::GetFont(unsigned index, wdSmallFFN* font) {
    if (!font)
        return kErrBadArgument;
    std::vector<uint8_t> entry;
    OSTX_TRY(ReadEntry(index, &entry));
    // The family sits in bits 4 to 6 of the flags byte: 0x16 gives 1 and 0x35 gives 3.
    font->family = entry.size() > 1 ? (entry[1] >> 4) & 0x07 : 0;
    const std::vector<uint16_t> name = FfnName(entry);
    std::vector<uint16_t> z(name);
    z.push_back(0);
    return font->name.SetString(z.data(), static_cast<unsigned>(name.size()),
                                VString::kEncodeUTF16LE);
}

// Builds the record without its leading count byte, which InsertEntry puts in front from the
// length.
std::vector<uint8_t> DSttbfffn::SwapDataToFileFormat(const wdFFN& ffn) {
    std::vector<uint8_t> out;
    out.push_back(ffn.flags);
    out.push_back(static_cast<uint8_t>(ffn.wWeight));
    out.push_back(static_cast<uint8_t>(ffn.wWeight >> 8));
    out.push_back(ffn.chs);
    out.push_back(ffn.ixchSzAlt);
    out.insert(out.end(), ffn.panose, ffn.panose + 10);
    out.insert(out.end(), ffn.fs, ffn.fs + 24);
    // Taking off the 39 fixed bytes leaves the name with its terminator. For "Arial", 51 - 39 = 12
    // bytes, or 6 units, and the output is 51 bytes long, the same as the count. A count of 39 or
    // less gives no name instead of wrapping.
    const unsigned nameBytes = ffn.cbFfnM1 > 39 ? ffn.cbFfnM1 - 39u : 0u;
    for (unsigned i = 0; i < nameBytes / 2 && i <= wdFFN::kMaxNameChars; ++i) {
        out.push_back(static_cast<uint8_t>(ffn.name[i]));
        out.push_back(static_cast<uint8_t>(ffn.name[i] >> 8));
    }
    return out;
}

// Gives the index of the font with exactly this name, adding it at the end when there is none, so
// a lookup can change the document. Case matters, and the first of several equal names wins.
ResultCode DSttbfffn::FindFont(const VString& name, unsigned* index) {
    if (!index)
        return kErrBadArgument;
    std::vector<uint16_t> wanted;
    OSTX_TRY(WideUnits(name, &wanted));
    // The upper limit also protects SetName, which copies the name into a fixed array.
    if (wanted.empty() || wanted.size() > wdFFN::kMaxNameChars)
        return kErrBadArgument;
    for (unsigned i = 0; i < m_count; ++i) {
        std::vector<uint8_t> entry;
        OSTX_TRY(ReadEntry(i, &entry));
        if (FfnName(entry) == wanted) {
            *index = i;
            return kResultOk;
        }
    }
    wdFFN ffn;
    ffn.wWeight = 400;
    // Symbol, Wingdings and Courier get fixed attributes by name; other names take the general
    // ones in the last branch.
    if (NameIs(wanted, "Symbol")) {
        static constexpr uint8_t kPanose[10] = {5, 5, 1, 2, 1, 7, 6, 2, 5, 7};
        ffn.flags = 0x16;
        ffn.chs = 2;
        std::memcpy(ffn.panose, kPanose, 10);
        ffn.fs[7] = 0x10;
        ffn.fs[19] = 0x80;
    } else if (NameIs(wanted, "Wingdings")) {
        ffn.flags = 0x06;
        ffn.chs = 2;
        ffn.panose[0] = 5;
        ffn.fs[7] = 0x10;
        ffn.fs[19] = 0x80;
    } else if (NameIs(wanted, "Courier")) {
        static constexpr uint8_t kPanose[10] = {2, 7, 3, 9, 2, 2, 5, 2, 4, 4};
        static constexpr uint8_t kFs[9] = {0x87, 0x7A, 0x00, 0x20, 0x00, 0x00, 0x00, 0x80, 0x08};
        ffn.flags = 0x35;
        std::memcpy(ffn.panose, kPanose, 10);
        std::memcpy(ffn.fs, kFs, 9);
        ffn.fs[16] = 0xFF;
        ffn.fs[17] = 0x01;
    } else {
        // The font is kept under its own name: variable pitch, TrueType, family unknown.
        ffn.flags = 0x06;
    }
    SetName(&ffn, wanted);
    const std::vector<uint8_t> bytes = SwapDataToFileFormat(ffn);
    // The addition is recorded, so it can be undone like other edits. InsertEntry has raised the
    // count by the time the index is taken, hence count minus one.
    OSTX_TRY(InsertEntry(m_count, static_cast<unsigned>(bytes.size()),
                         reinterpret_cast<const char*>(bytes.data()), true));
    *index = m_count - 1u;
    return kResultOk;
}

// ---- Bookmark names ----

ResultCode DSttbfBkmk::Load(DataLoadParams* params, unsigned id) {
    // Kept for MarkChanged, which does nothing when there is no message object.
    if (params)
        m_message = params->dataChangeMessage;
    return DSttbf::Load(params, id);
}

void DSttbfBkmk::MarkChanged() {
    // The flag is added to those already set, so what other tables have reported is kept.
    if (m_message)
        m_message->SetFlags(m_message->GetFlags() | kFlagBookmarkNames);
}

// InsertEntry ends in this override, so setting the flag here covers direct calls by offset as
// well. It is set before the edit and stays set if the edit fails.
ResultCode DSttbfBkmk::InsertEntryAtOffset(unsigned offset, uint16_t length, const char* bytes) {
    MarkChanged();
    return DSttbf::InsertEntryAtOffset(offset, length, bytes);
}

ResultCode DSttbfBkmk::RemoveEntryAtOffset(unsigned offset, uint16_t length) {
    MarkChanged();
    return DSttbf::RemoveEntryAtOffset(offset, length);
}

ResultCode DSttbfBkmk::GetBookmarkName(unsigned index, VString* name) {
    if (!name)
        return kErrBadArgument;
    return GetString(index, name);
}

// Compares exactly, case included, and returns the first match. Each GetString walks from the
// header again, so a search of a long table costs much more than one pass.
ResultCode DSttbfBkmk::GetBookmarkIndexByName(const VString& name, unsigned* index) {
    if (!index)
        return kErrBadArgument;
    std::vector<uint16_t> wanted;
    OSTX_TRY(WideUnits(name, &wanted));
    for (unsigned i = 0; i < m_count; ++i) {
        VString entry;
        // An entry that cannot be read ends the search as not found, and its own error code is not
        // passed on.
        if (GetString(i, &entry) != kResultOk)
            return kErrBookmarkNameNotFound;
        std::vector<uint16_t> units;
        OSTX_TRY(WideUnits(entry, &units));
        if (units == wanted) {
            *index = i;
            return kResultOk;
        }
    }
    return kErrBookmarkNameNotFound;
}

// The table must exist before the name is encoded, because m_extended decides the bytes per
// character and m_cbExtra the padding after them.
ResultCode DSttbfBkmk::InsertName(unsigned index, const VString& name, bool record) {
    if (m_buffer->GetLength() == 0)
        OSTX_TRY(Create(true));
    std::vector<uint16_t> units;
    OSTX_TRY(WideUnits(name, &units));
    // A longer name is cut to the limit, not refused.
    if (units.size() > kMaxNameChars)
        units.resize(kMaxNameChars);
    std::vector<char> bytes;
    for (uint16_t u : units) {
        // Extended tables take each unit low byte first, so "Ab" becomes 41 00 62 00; InsertEntry
        // then puts the count of 2 in front.
        if (m_extended) {
            bytes.push_back(static_cast<char>(u));
            bytes.push_back(static_cast<char>(u >> 8));
        } else {
            bytes.push_back(static_cast<char>(
                VString::ConvertCharUnicodeToWin(u, VString::kEncodeWindows1252)));
        }
    }
    // The extra data is part of the length InsertEntry expects, and a new name starts with zeros
    // there.
    bytes.resize(bytes.size() + m_cbExtra, 0);
    return InsertEntry(index, static_cast<unsigned>(bytes.size()), bytes.data(), record);
}

// ---- Comment bookmarks ----

ResultCode DSttbfAtnbkmk::GetAtnbkmk(unsigned index, wdATNBKMK* atn) {
    if (!atn)
        return kErrBadArgument;
    std::vector<uint8_t> entry;
    OSTX_TRY(ReadEntry(index, &entry));
    ByteReader r(entry.data(), entry.size());
    // The fields are read straight after the count, which fits entries whose string is empty and
    // whose content is all extra data.
    r.Skip(m_extended ? 2 : 1);
    atn->bmc = r.U16LE();
    atn->lTag = r.U32LE();
    atn->lTagOldLow = r.U16LE();
    return r.ok() ? kResultOk : kErrSttbfMalformed;
}

// ---- Revision authors ----

ResultCode DSttbfRMark::GetRMarkAuthor(unsigned index, VString* author) {
    if (!author)
        return kErrBadArgument;
    return GetString(index, author);
}

// Gives the index of an author, adding the name at the end if it is new. An unreadable entry stops
// the search with its error, so the name is not added a second time because of it.
ResultCode DSttbfRMark::SetRMarkAuthor(const VString& author, unsigned* index) {
    if (!index)
        return kErrBadArgument;
    std::vector<uint16_t> wanted;
    OSTX_TRY(WideUnits(author, &wanted));
    for (unsigned i = 0; i < m_count; ++i) {
        VString entry;
        OSTX_TRY(GetString(i, &entry));
        std::vector<uint16_t> units;
        OSTX_TRY(WideUnits(entry, &units));
        if (units == wanted) {
            *index = i;
            return kResultOk;
        }
    }
    // An absent table is created here, before the form is used to encode the name.
    if (m_count == 0 && m_buffer->GetLength() == 0)
        OSTX_TRY(Create(true));
    std::vector<char> bytes;
    for (uint16_t u : wanted) {
        if (m_extended) {
            bytes.push_back(static_cast<char>(u));
            bytes.push_back(static_cast<char>(u >> 8));
        } else {
            bytes.push_back(static_cast<char>(
                VString::ConvertCharUnicodeToWin(u, VString::kEncodeWindows1252)));
        }
    }
    bytes.resize(bytes.size() + m_cbExtra, 0);
    // The old count is the index the appended entry will have. The entry goes in without a change
    // record, so undo does not take the author out.
    const unsigned before = m_count;
    OSTX_TRY(InsertEntry(m_count, static_cast<unsigned>(bytes.size()), bytes.data(), false));
    *index = before;
    return kResultOk;
}
