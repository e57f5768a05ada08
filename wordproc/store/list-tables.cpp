// The list table, the list levels and the list format overrides.
#include "wordproc/store/list-tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/table-space.h"

namespace {

/// Exactly `count` bytes at `offset` of the buffer's region; kErrListMalformed outside it.
ResultCode ReadAt(DStreamBuffer* b, unsigned offset, unsigned count, void* out) {
    // The sum is taken in 64 bits because a large offset would wrap in 32: 0xFFFFFFFF + 2 would
    // become 1 and pass the test.
    if (uint64_t(offset) + count > b->GetLength())
        return kErrListMalformed;
    OSTX_TRY(b->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    return b->ReadData(static_cast<char*>(out), count);
}

ResultCode Seek(DStreamBuffer* b, unsigned offset) {
    return b->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset));
}

unsigned Remaining(DStreamBuffer* b) {
    const unsigned length = b->GetLength();
    const unsigned pos = b->GetPosition();
    // A position at or past the end gives 0 rather than a wrapped, huge difference, so the length
    // checks in SkipLevel and ReadLevel hold there too.
    return pos < length ? length - pos : 0;
}

void PushLe16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

ResultCode LoadBuffer(std::unique_ptr<DStreamBuffer>* buffer, DataLoadParams* params,
                      unsigned structure, unsigned fc, unsigned lcb) {
    buffer->reset(new (std::nothrow) DStreamBuffer());
    if (!*buffer)
        return kErrWordStoreNoMemory;
    return (*buffer)->Load(params->tableStream, params->listenerManager, structure, fc, lcb,
                           DStreamBuffer::kDefaultBufferSize);
}

/// Moves an emptied (or new) buffer to `size` fresh bytes at the end of the table stream.
ResultCode MakeBlockAtEnd(DStreamBuffer* b, IZuvShiftStream* stream, unsigned size,
                          unsigned* position) {
    // Flushed first, while the buffer still describes its old range; after that its start and end
    // are set to the new one. A 4-byte block placed at 1000 ends at 1004.
    OSTX_TRY(b->Flush());
    OSTX_TRY(RequestTableSpace(stream, size, position));
    OSTX_TRY(b->SetFileOffset(*position));
    return b->SetEndFileOffset(*position + size);
}

ResultCode ClearBlock(DStreamBuffer* b) {
    const unsigned length = b->GetLength();
    if (length == 0)
        return kResultOk;
    OSTX_TRY(Seek(b, 0));
    return b->RemoveData(length);
}

} // namespace

// ---- LVL records ----

std::vector<uint8_t> LevelRecord::Serialize() const {
    // Sized for the fixed part and both property lists at once, which are then copied in
    // place: g++ 12 takes an insert after the fixed part for a write past it (-Warray-bounds).
    std::vector<uint8_t> v(kLvlfSize + papx.size() + chpx.size(), 0);
    put_le32(static_cast<uint32_t>(lvlf.iStartAt), v.data());
    v[4] = lvlf.nfc;
    v[5] = lvlf.flags;
    std::memcpy(v.data() + 6, lvlf.rgbxchNums, 9);
    v[15] = lvlf.ixchFollow;
    put_le32(static_cast<uint32_t>(lvlf.dxaIndentSav), v.data() + 16);
    put_le32(lvlf.reserved, v.data() + 20);
    // Each length has a single byte, so neither property list may exceed 255 bytes. The chpx
    // length is stored first although the papx bytes come first in the record.
    v[24] = static_cast<uint8_t>(chpx.size());
    v[25] = static_cast<uint8_t>(papx.size());
    put_le16(lvlf.restartAndGrfhic, v.data() + 26);
    std::copy(papx.begin(), papx.end(), v.begin() + kLvlfSize);
    std::copy(chpx.begin(), chpx.end(), v.begin() + kLvlfSize + long(papx.size()));
    // The count is in 16-bit units, not bytes: a text of two units adds 2 + 4 = 6 bytes here.
    // SkipLevel and ReadLevel double it again.
    PushLe16(v, static_cast<unsigned>(text.size()));
    for (uint16_t u : text)
        PushLe16(v, u);
    return v;
}

ResultCode PreviewString(const std::vector<LevelRecord>& levels, uint32_t level, uint32_t number,
                         VString* text) {
    if (!text || levels.size() < 9)
        return kErrBadArgument;
    text->Clear();
    // Levels past 8 are shown as level 8; the check above guarantees that all nine records exist.
    const LevelRecord& l = levels[level < 8 ? level : 8];
    for (uint16_t u : l.text) {
        // Bullet characters in 0xF000 to 0xF0FF lose their top four bits before they are added:
        // 0xF0B7 becomes 0x00B7.
        if (l.lvlf.nfc == kNfcBullet && u >= 0xF000 && u <= 0xF0FF)
            u &= 0x0FFF;
        // Units 0 to 8 stand for the number of that level, anything else is literal text. The
        // number counts from 1, so 1 shows the level's start value; with a start of 3, number 2
        // shows 4.
        if (u < 9) {
            const LevelRecord& of = levels[u];
            const uint32_t n = number + static_cast<uint32_t>(of.lvlf.iStartAt) - 1;
            OSTX_TRY(
                DAutoNumberUtils::ConcatOneAutoNumber(n, static_cast<int8_t>(of.lvlf.nfc), text));
        } else {
            OSTX_TRY(text->Concat(u, VString::kEncodeUTF16LE));
        }
    }
    return kResultOk;
}

// Steps over one level from the current position and stops at the next. Each part is checked
// against the bytes left before the move, and kErrListLevelsShort is the one code that makes
// StoreLVLFOffsets fall back to default levels.
ResultCode SkipLevel(DStreamBuffer* b) {
    if (Remaining(b) < LevelRecord::kLvlfSize)
        return kErrListLevelsShort;
    uint8_t lvlf[LevelRecord::kLvlfSize];
    OSTX_TRY(b->ReadData(reinterpret_cast<char*>(lvlf), LevelRecord::kLvlfSize));
    const unsigned grpprls = unsigned(lvlf[24]) + lvlf[25];
    // The extra 2 is the text's count word. With a papx of 16 bytes, no chpx and two text units,
    // the level takes 16 + 2 + 4 = 22 bytes after its fixed part.
    if (Remaining(b) < grpprls + 2)
        return kErrListLevelsShort;
    OSTX_TRY(b->SetPosition(DStreamBuffer::kFromCurrent, static_cast<int>(grpprls)));
    uint16_t cch = 0;
    OSTX_TRY(b->ReadWord(&cch));
    if (Remaining(b) < 2u * cch)
        return kErrListLevelsShort;
    return b->SetPosition(DStreamBuffer::kFromCurrent, 2 * cch);
}

// Follows the same layout and checks as SkipLevel but keeps the contents, and also ends at the
// next level, so that calls in a row read consecutive levels. After an error the record may be
// partly filled.
ResultCode ReadLevel(DStreamBuffer* b, LevelRecord* level) {
    if (Remaining(b) < LevelRecord::kLvlfSize)
        return kErrListLevelsShort;
    uint8_t v[LevelRecord::kLvlfSize];
    OSTX_TRY(b->ReadData(reinterpret_cast<char*>(v), LevelRecord::kLvlfSize));
    wdLVLF& f = level->lvlf;
    f.iStartAt = static_cast<int32_t>(get_ule32(v));
    f.nfc = v[4];
    f.flags = v[5];
    std::memcpy(f.rgbxchNums, v + 6, 9);
    f.ixchFollow = v[15];
    f.dxaIndentSav = static_cast<int32_t>(get_ule32(v + 16));
    f.reserved = get_ule32(v + 20);
    f.cbGrpprlChpx = v[24];
    f.cbGrpprlPapx = v[25];
    f.restartAndGrfhic = get_ule16(v + 26);
    if (Remaining(b) < unsigned(f.cbGrpprlPapx) + f.cbGrpprlChpx + 2)
        return kErrListLevelsShort;
    level->papx.resize(f.cbGrpprlPapx);
    level->chpx.resize(f.cbGrpprlChpx);
    // Empty lists are not read, since data() of an empty vector may be null.
    if (!level->papx.empty())
        OSTX_TRY(b->ReadData(reinterpret_cast<char*>(level->papx.data()), f.cbGrpprlPapx));
    if (!level->chpx.empty())
        OSTX_TRY(b->ReadData(reinterpret_cast<char*>(level->chpx.data()), f.cbGrpprlChpx));
    uint16_t cch = 0;
    OSTX_TRY(b->ReadWord(&cch));
    if (Remaining(b) < 2u * cch)
        return kErrListLevelsShort;
    // The text is read as bytes and decoded unit by unit, so the result does not depend on the
    // byte order of the machine.
    std::vector<uint8_t> raw(2u * cch);
    if (cch)
        OSTX_TRY(b->ReadData(reinterpret_cast<char*>(raw.data()), 2u * cch));
    level->text.resize(cch);
    for (unsigned i = 0; i < cch; ++i)
        level->text[i] = get_ule16(raw.data() + 2 * i);
    return kResultOk;
}

// ---- DLst ----

DLst::DLst() = default;
DLst::~DLst() = default;
// The tables object is kept as a plain pointer and must outlive this one: through it the levels
// reach the list table and the overrides on nearly every lookup.
DLvl::DLvl(IListTables* tables) : m_tables(tables) {}
DLvl::~DLvl() = default;
DLfo::DLfo(IListTables* tables) : m_tables(tables) {}
DLfo::~DLfo() = default;

ResultCode DLst::Load(DataLoadParams* params) {
    m_indexed = false;
    OSTX_TRY(DListObject::Load(params, IFib::kPlfLst));
    if (!params->fib || !params->tableStream)
        return kErrBadArgument;
    m_fib = params->fib;
    m_tableStream = params->tableStream;
    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, IFib::kPlfLst, m_tableStream, &fc, &lcb));
    if (lcb != 0 && lcb <= 2) {
        // A list table without lists counts as absent.
        m_fib->SetDataPos(IFib::kPlfLst, 0);
        m_fib->SetDataLength(IFib::kPlfLst, 0);
        fc = 0;
        lcb = 0;
    }
    OSTX_TRY(LoadBuffer(&m_buffer, params, IFib::kPlfLst, fc, lcb));
    if (lcb != 0) {
        uint8_t count[2];
        OSTX_TRY(ReadAt(m_buffer.get(), 0, 2, count));
        m_count = get_ule16(count);
        // The count word plus one fixed-size entry for each list. The product is formed in 64 bits
        // and compared with the stored length, so that later reads by index stay inside the block.
        const uint64_t need = 2 + uint64_t(kLstfSize) * m_count;
        if (need > lcb)
            return kErrListMalformed;
        // When the overrides begin exactly where this range ends, the bytes beyond the entries are
        // levels. With fc 1000, lcb 600 and need 58, the length becomes 58, and DLvl::Load, which
        // starts behind the list table, finds the levels at 1058.
        if (m_fib->GetDataPos(IFib::kPlfLfo) == fc + lcb && need < lcb) {
            // The length counted the levels in as well.
            m_fib->SetDataLength(IFib::kPlfLst, static_cast<uint32_t>(need));
            OSTX_TRY(m_buffer->SetEndFileOffset(fc + static_cast<unsigned>(need)));
        }
    }
    return LoadChangeFile(params->changeNumber);
}

// Insertion and removal both end here. The lsid lookup is dropped first, because an entry that
// went in or out shifts the positions of those after it.
ResultCode DLst::SetCount(uint16_t n) {
    m_indexed = false;
    OSTX_TRY(Seek(m_buffer.get(), 0));
    OSTX_TRY(m_buffer->WriteWord(n));
    m_count = n;
    return kResultOk;
}

ResultCode DLst::GetList(uint32_t index, wdLSTF* lstf) {
    if (!lstf)
        return kErrBadArgument;
    // An index past the end leaves lstf untouched and is not reported, so callers keep it below
    // GetCount().
    if (index >= m_count)
        return kResultOk;
    uint8_t v[kLstfSize];
    OSTX_TRY(ReadAt(m_buffer.get(), 2 + kLstfSize * index, kLstfSize, v));
    lstf->lsid = get_ule32(v);
    lstf->tplc = get_ule32(v + 4);
    for (unsigned i = 0; i < 9; ++i)
        lstf->rgistdPara[i] = get_ule16(v + 8 + 2 * i);
    lstf->flags = v[26];
    lstf->grfhic = v[27];
    return kResultOk;
}

ResultCode DLst::PutList(uint32_t index, const wdLSTF& lstf) {
    if (index >= m_count)
        return kErrListIndex;
    // Writing starts 8 bytes into the entry, behind lsid and tplc, and ends with the flags.
    // Because the lsid cannot change here, the lookup built by FindListByLsid stays valid.
    OSTX_TRY(Seek(m_buffer.get(), 2 + kLstfSize * index + 8));
    for (uint16_t istd : lstf.rgistdPara)
        OSTX_TRY(m_buffer->WriteWord(istd));
    return m_buffer->WriteByte(lstf.flags);
}

// Finds the entry through a lookup that is rebuilt on the first call after the table changed. On
// success the buffer is also left at the entry; a caller that wants only that, or only the answer,
// passes a null offset.
ResultCode DLst::FindListByLsid(uint32_t lsid, unsigned* offset) {
    if (!m_indexed) {
        // One read of the whole table: each lookup used to walk it entry by entry, so reading
        // every list of a document took time in the square of its lists.
        m_byLsid.clear();
        if (m_count != 0) {
            std::vector<uint8_t> table(size_t(kLstfSize) * m_count);
            OSTX_TRY(ReadAt(m_buffer.get(), 2, static_cast<unsigned>(table.size()), table.data()));
            m_byLsid.reserve(m_count);
            for (unsigned i = 0; i < m_count; ++i)
                m_byLsid.emplace(get_ule32(table.data() + size_t(kLstfSize) * i),
                                 static_cast<uint16_t>(i));
        }
        // Set only after the whole table was read, so a failed read is tried again on the next
        // call.
        m_indexed = true;
    }
    const auto it = m_byLsid.find(lsid);
    if (it == m_byLsid.end())
        return kErrListNoLsid;
    const unsigned at = 2 + kLstfSize * unsigned(it->second);
    if (offset)
        *offset = at;
    return Seek(m_buffer.get(), at);
}

ResultCode DLst::GetLinkedStyle(uint32_t lsid, uint8_t level, uint16_t* istd) {
    if (level > 8 || !istd)
        return kErrListIndex;
    unsigned offset = 0;
    OSTX_TRY(FindListByLsid(lsid, &offset));
    uint8_t v[2];
    // The nine style numbers start 8 bytes into the entry and take 2 bytes each, so level 3 is
    // read at offset + 14.
    OSTX_TRY(ReadAt(m_buffer.get(), offset + 8 + 2u * level, 2, v));
    *istd = get_ule16(v);
    return kResultOk;
}

ResultCode DLst::WriteNewLst(const uint16_t linkedStyles[9], uint32_t* lsid) {
    if (!lsid || !linkedStyles)
        return kErrBadArgument;
    if (m_count == 0xFFFF)
        return kErrListIndex;
    if (m_buffer->GetLength() == 0)
        OSTX_TRY(Create());
    // The new lsid is the last list's plus one, going from 0xFFFFFFFF to 1 so that 0 is not given
    // out. If the last list has 4 and an earlier one 5, the loop below moves on to 6. It may test
    // m_count + 1 values, one more than the lists can occupy.
    uint32_t next = 1;
    if (m_count != 0) {
        wdLSTF last;
        OSTX_TRY(GetList(m_count - 1u, &last));
        next = last.lsid == 0xFFFFFFFFu ? 1 : last.lsid + 1;
    }
    // An lsid that another list already holds would hide the new list's levels.
    for (unsigned tries = 0; tries <= m_count && FindListByLsid(next, nullptr) == kResultOk;
         ++tries)
        next = next == 0xFFFFFFFFu ? 1 : next + 1;
    std::vector<uint8_t> v(kLstfSize, 0);
    put_le32(next, v.data());
    for (unsigned i = 0; i < 9; ++i)
        put_le16(linkedStyles[i], v.data() + 8 + 2 * i);
    const unsigned offset = 2 + kLstfSize * m_count;
    // Recorded before the table changes, so an entry that cannot be recorded is not inserted.
    // InsertEntryAtOffset records nothing itself, which lets undo and redo use it as well.
    OSTX_TRY(UpdateActiveChange(kEntryInserted, offset, kLstfSize,
                                reinterpret_cast<const char*>(v.data())));
    OSTX_TRY(InsertEntryAtOffset(offset, kLstfSize, reinterpret_cast<const char*>(v.data())));
    *lsid = next;
    return kResultOk;
}

ResultCode DLst::Create() {
    unsigned position = 0;
    // A list table is never shorter than its 2-byte count. The fib gets the new place and length,
    // and SetCount then writes the zero into the reserved bytes.
    OSTX_TRY(MakeBlockAtEnd(m_buffer.get(), m_tableStream, 2, &position));
    m_fib->SetDataPos(IFib::kPlfLst, position);
    m_fib->SetDataLength(IFib::kPlfLst, 2);
    return SetCount(0);
}

ResultCode DLst::Clear() {
    m_indexed = false;
    OSTX_TRY(ClearBlock(m_buffer.get()));
    m_count = 0;
    return kResultOk;
}

// The type is ignored, since a list table has only one form. A block that is already there is left
// as it is.
ResultCode DLst::UnClear(ChangeType) {
    return m_buffer && m_buffer->GetLength() == 0 ? Create() : kResultOk;
}

ResultCode DLst::InsertEntryAtOffset(unsigned offset, uint16_t size, const char* data) {
    // Offsets 0 and 1 belong to the count word. The count grows by one whatever the size, so the
    // caller has to pass exactly one entry.
    if (offset < 2 || offset > m_buffer->GetLength() || m_count == 0xFFFF)
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    OSTX_TRY(m_buffer->InsertData(size, data));
    return SetCount(static_cast<uint16_t>(m_count + 1));
}

ResultCode DLst::RemoveEntryAtOffset(unsigned offset, uint16_t size) {
    if (m_count == 0 || offset < 2 || uint64_t(offset) + size > m_buffer->GetLength())
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    OSTX_TRY(m_buffer->RemoveData(size));
    // The count word is rewritten after the bytes are gone. When it reaches 0 the 2-byte block
    // remains, and it is ApplyEntry that then calls Clear.
    return SetCount(static_cast<uint16_t>(m_count - 1));
}

ResultCode DLst::Flush() {
    if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

ResultCode DLst::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    // Positions in another stream do not concern this block, so such shifts are ignored.
    if (m_buffer && stream == m_buffer->GetStream())
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}

// ---- DLvl ----

ResultCode DLvl::GetDefaultLVLF(uint32_t first, uint32_t count, std::vector<uint8_t>* levels) {
    // Testing first before the subtraction keeps 9 - first from wrapping. First 1 with count 8 is
    // the largest request that starts at level 1.
    if (!levels || first > 8 || count > 9 - first)
        return kErrListIndex;
    levels->clear();
    for (uint32_t level = first; level < first + count; ++level) {
        LevelRecord r;
        r.lvlf.iStartAt = 1;
        // Formats repeat every three levels: 0, 3 and 6 get nfc 0; 1, 4 and 7 get nfc 4; 2, 5 and
        // 8 get nfc 2 with right alignment.
        switch (level % 3) {
        case 0:
            r.lvlf.nfc = 0;
            break;
        case 1:
            r.lvlf.nfc = 4;
            break;
        default:
            r.lvlf.nfc = 2;
            r.lvlf.flags = 2; // right-aligned
            break;
        }
        // Positions in this array count from 1: the number placeholder is the first unit of the
        // text built below.
        r.lvlf.rgbxchNums[0] = 1;
        const int32_t left = 720 * static_cast<int32_t>(level + 1);
        const int32_t firstLine = level % 3 == 2 ? -180 : -360;
        // Four properties, each a 2-byte code with a 2-byte operand, make a papx of 16 bytes.
        // Codes 0x840F and 0x845E take the left indent, the other two the first-line indent; level
        // 2 gets 2160 and -180.
        for (unsigned sprm : {0x840Fu, 0x8411u, 0x845Eu, 0x8460u}) {
            PushLe16(r.papx, sprm);
            PushLe16(r.papx,
                     static_cast<uint16_t>(sprm == 0x840F || sprm == 0x845E ? left : firstLine));
        }
        r.text = {static_cast<uint16_t>(level), '.'};
        const std::vector<uint8_t> bytes = r.Serialize();
        levels->insert(levels->end(), bytes.begin(), bytes.end());
    }
    return kResultOk;
}

ResultCode DLvl::Load(DataLoadParams* params) {
    OSTX_TRY(DListObject::Load(params, IFib::kListLevels));
    if (!params->fib || !params->tableStream || !m_tables || !m_tables->GetListTable())
        return kErrBadArgument;
    m_fib = params->fib;
    m_tableStream = params->tableStream;
    // The levels have no length of their own in the fib: they lie between the end of the list
    // table and the start of the overrides. The list table must therefore be loaded first, as
    // DLst::Load may correct the length used here.
    const uint32_t start = m_fib->GetDataPos(IFib::kPlfLst) + m_fib->GetDataLength(IFib::kPlfLst);
    const uint32_t lfo = m_fib->GetDataPos(IFib::kPlfLfo);
    // Without overrides behind the list table the block is empty here; lists that need levels
    // get the default ones below.
    uint32_t end = start;
    if (m_fib->GetDataLength(IFib::kPlfLfo) != 0 && lfo >= start)
        end = lfo;
    unsigned streamSize = 0;
    OSTX_TRY(m_tableStream->GetSize(&streamSize));
    if (end > streamSize || start > streamSize)
        return kErrListMalformed;
    OSTX_TRY(LoadBuffer(&m_buffer, params, IFib::kListLevels, start, end - start));
    // The number of lists comes from the list table, since nothing in the block itself tells where
    // one list's levels end and the next begin.
    m_count = static_cast<uint16_t>(m_tables->GetListTable()->GetCount());
    if (m_count != 0)
        OSTX_TRY(StoreLVLFOffsets());
    return LoadChangeFile(params->changeNumber);
}

// Goes through the block in list-table order, because each list's levels start where the previous
// list's end. It notes every start under its lsid and widens one-level lists on the way, so that
// afterwards each list has nine levels.
ResultCode DLvl::Walk() {
    DLst* lst = m_tables->GetListTable();
    m_index.clear();
    unsigned pos = 0;
    const unsigned n = lst->GetCount();
    for (unsigned i = 0; i < n; ++i) {
        wdLSTF lstf;
        OSTX_TRY(lst->GetList(i, &lstf));
        const std::pair<uint32_t, uint32_t> entry{lstf.lsid, pos};
        // Kept sorted by lsid for the binary search in FindLevels. A repeated lsid goes behind the
        // earlier one, so the first list with that lsid is the one found.
        m_index.insert(
            std::upper_bound(m_index.begin(), m_index.end(), entry,
                             [](const auto& a, const auto& b) { return a.first < b.first; }),
            entry);
        OSTX_TRY(Seek(m_buffer.get(), pos));
        if (lstf.flags & 0x01) {
            // A one-level list becomes a nine-level list: levels 1 to 8 are the defaults.
            lstf.flags &= ~0x01;
            for (unsigned k = 1; k < 9; ++k)
                lstf.rgistdPara[k] = lstf.rgistdPara[0];
            // Storing the cleared flag matters as much as adding the levels: the block is walked
            // again after each insertion, and a flag still set would add eight more levels every
            // time.
            OSTX_TRY(lst->PutList(i, lstf));
            OSTX_TRY(Seek(m_buffer.get(), pos));
            OSTX_TRY(SkipLevel(m_buffer.get()));
            std::vector<uint8_t> defaults;
            OSTX_TRY(GetDefaultLVLF(1, 8, &defaults));
            OSTX_TRY(m_buffer->InsertData(static_cast<unsigned>(defaults.size()), defaults.data()));
        } else {
            for (unsigned k = 0; k < 9; ++k)
                OSTX_TRY(SkipLevel(m_buffer.get()));
        }
        pos = m_buffer->GetPosition();
    }
    return kResultOk;
}

ResultCode DLvl::RebuildWithDefaults() {
    DLst* lst = m_tables->GetListTable();
    m_index.clear();
    const unsigned n = lst->GetCount();
    for (unsigned i = 0; i < n; ++i) {
        wdLSTF lstf;
        OSTX_TRY(lst->GetList(i, &lstf));
        // Every list is about to get nine levels, so the one-level flag has to go here as well, or
        // the following walk would widen those lists again.
        if (lstf.flags & 0x01) {
            lstf.flags &= ~0x01;
            for (unsigned k = 1; k < 9; ++k)
                lstf.rgistdPara[k] = lstf.rgistdPara[0];
            OSTX_TRY(lst->PutList(i, lstf));
        }
    }
    std::vector<uint8_t> defaults;
    OSTX_TRY(GetDefaultLVLF(0, 9, &defaults));
    const uint64_t need = uint64_t(n) * defaults.size();
    const unsigned length = m_buffer->GetLength();
    // The block is first padded to full size, then overwritten from the start. If the defaults of
    // one list take 450 bytes, two lists need 900, and a block of 300 gains 600 zeros. A longer
    // block keeps its surplus at the end.
    if (need > length) {
        OSTX_TRY(Seek(m_buffer.get(), length));
        const std::vector<uint8_t> zeros(static_cast<size_t>(need - length), 0);
        OSTX_TRY(m_buffer->InsertData(static_cast<unsigned>(zeros.size()), zeros.data()));
    }
    OSTX_TRY(Seek(m_buffer.get(), 0));
    for (unsigned i = 0; i < n; ++i)
        OSTX_TRY(m_buffer->WriteData(reinterpret_cast<const char*>(defaults.data()),
                                     static_cast<unsigned>(defaults.size())));
    return kResultOk;
}

ResultCode DLvl::StoreLVLFOffsets() {
    const ResultCode rc = Walk();
    // Only levels that are too short lead to a rebuild; read errors and the like go back to the
    // caller and leave the block alone.
    if (rc != kErrListLevelsShort)
        return rc;
    // Levels that run past their block: every list gets the nine default levels.
    OSTX_TRY(RebuildWithDefaults());
    return Walk();
}

ResultCode DLvl::FindLevels(uint32_t lsid, unsigned* offset) const {
    // Relies on the order Walk keeps. The search stops at the first entry not below lsid, so the
    // comparison that follows is needed to tell a match from the next larger lsid.
    const auto it = std::lower_bound(
        m_index.begin(), m_index.end(), lsid,
        [](const std::pair<uint32_t, uint32_t>& a, uint32_t key) { return a.first < key; });
    if (it == m_index.end() || it->first != lsid)
        return kErrListNoLsid;
    *offset = it->second;
    return kResultOk;
}

ResultCode DLvl::ReadListLevels(uint32_t lsid, std::vector<LevelRecord>* levels) {
    unsigned offset = 0;
    OSTX_TRY(FindLevels(lsid, &offset));
    OSTX_TRY(Seek(m_buffer.get(), offset));
    // Nine reads in a row suffice because Walk has given every list nine levels. The assignment
    // also drops whatever the caller's vector held.
    levels->assign(9, LevelRecord());
    for (LevelRecord& l : *levels)
        OSTX_TRY(ReadLevel(m_buffer.get(), &l));
    return kResultOk;
}

// Goes from the override number to its lsid, from there to the start of the list's levels, and
// then over the levels before the wanted one. Levels vary in length, so their places cannot be
// computed.
ResultCode DLvl::SeekToLVLF(uint16_t ilfo, uint8_t level) {
    if (level > 8)
        return kErrListIndex;
    DLfo* lfo = m_tables->GetListOverrides();
    if (!lfo)
        return kErrListIndex;
    uint32_t lsid = 0;
    OSTX_TRY(lfo->GetLsid(ilfo, &lsid));
    unsigned offset = 0;
    OSTX_TRY(FindLevels(lsid, &offset));
    OSTX_TRY(Seek(m_buffer.get(), offset));
    for (unsigned i = 0; i < level; ++i)
        OSTX_TRY(SkipLevel(m_buffer.get()));
    return kResultOk;
}

ResultCode DLvl::GetFullLevelData(uint16_t ilfo, uint8_t level, LevelRecord* record,
                                  bool* overridden) {
    if (!record)
        return kErrBadArgument;
    OSTX_TRY(SeekToLVLF(ilfo, level));
    OSTX_TRY(ReadLevel(m_buffer.get(), record));
    bool has = false;
    // Not null here, because SeekToLVLF above has already failed without an override table.
    DLfo* lfo = m_tables->GetListOverrides();
    OSTX_TRY(lfo->IsOverridden(ilfo, level, &has));
    bool start = false;
    if (has)
        OSTX_TRY(lfo->ApplyLFOLVLData(ilfo, level, record, &start));
    // Reports only whether the start value is overridden. An override that replaces the rest of
    // the level but keeps the start gives false.
    if (overridden)
        *overridden = start;
    return kResultOk;
}

ResultCode DLvl::GetGrpprlPapx(uint16_t ilfo, uint8_t level, std::vector<uint8_t>* papx) {
    LevelRecord r;
    OSTX_TRY(GetFullLevelData(ilfo, level, &r, nullptr));
    *papx = std::move(r.papx);
    return kResultOk;
}

ResultCode DLvl::GetGrpprlChpx(uint16_t ilfo, uint8_t level, std::vector<uint8_t>* chpx) {
    LevelRecord r;
    OSTX_TRY(GetFullLevelData(ilfo, level, &r, nullptr));
    *chpx = std::move(r.chpx);
    return kResultOk;
}

ResultCode DLvl::GetBasicLevelData(uint16_t ilfo, uint8_t level, BasicAutoNumberData* data) {
    if (!data)
        return kErrBadArgument;
    LevelRecord r;
    bool overridden = false;
    OSTX_TRY(GetFullLevelData(ilfo, level, &r, &overridden));
    data->iStartAt = static_cast<uint32_t>(r.lvlf.iStartAt);
    data->nfc = r.lvlf.nfc;
    data->flags = r.lvlf.flags;
    // One 16-bit field holds both values: 0x0503 gives a restart limit of 3 and a grfhic of 5.
    data->ilvlRestartLim = static_cast<uint8_t>(r.lvlf.restartAndGrfhic);
    data->grfhic = static_cast<uint8_t>(r.lvlf.restartAndGrfhic >> 8);
    data->overridden = overridden;
    return kResultOk;
}

uint8_t DLvl::GetRestartAfterLevel(uint8_t level, const BasicAutoNumberData& data) {
    if (level == 0)
        return 0;
    if ((data.flags & 0x08) == 0)
        return level;
    // With flag 0x08 set, the low four bits name the level to restart after. At level 3 a limit of
    // 2 gives 2, while a limit of 5 lies above the level and gives 0; without the flag the result
    // is 3.
    const uint8_t r = data.ilvlRestartLim & 0x0F;
    return level >= r ? r : 0;
}

ResultCode DLvl::Create() {
    unsigned position = 0;
    OSTX_TRY(MakeBlockAtEnd(m_buffer.get(), m_tableStream, 4, &position));
    // The 4 reserved bytes hold no level yet. The flag tells WriteNewLvl and InsertEntryAtOffset
    // that the first levels replace them instead of going in front of them.
    m_placeholder = true;
    return Seek(m_buffer.get(), 0);
}

ResultCode DLvl::WriteNewLvl(const std::vector<uint8_t>& levels) {
    if (levels.empty() || levels.size() > kMaxEntryLength)
        return kErrBadArgument;
    if (m_buffer->GetLength() == 0)
        OSTX_TRY(Create());
    // New levels go to the end, so their list must already be the last entry of the list table:
    // the walk after the insertion pairs lists and levels by order.
    const unsigned offset = m_placeholder ? 0 : m_buffer->GetLength();
    OSTX_TRY(UpdateActiveChange(kEntryInserted, offset, static_cast<unsigned>(levels.size()),
                                reinterpret_cast<const char*>(levels.data())));
    return InsertEntryAtOffset(offset, static_cast<uint16_t>(levels.size()),
                               reinterpret_cast<const char*>(levels.data()));
}

ResultCode DLvl::InsertEntryAtOffset(unsigned offset, uint16_t size, const char* data) {
    if (offset > m_buffer->GetLength())
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    if (m_placeholder && offset == 0) {
        // The first list's levels take the place of the 4 bytes Create reserved.
        OSTX_TRY(m_buffer->WriteData(data, size));
        // With 3 bytes of data, one reserved byte is left behind them and removed; 4 or more cover
        // the placeholder completely.
        if (size < 4)
            OSTX_TRY(m_buffer->RemoveData(4 - size));
        m_placeholder = false;
    } else {
        OSTX_TRY(m_buffer->InsertData(size, data));
    }
    ++m_count;
    return StoreLVLFOffsets();
}

ResultCode DLvl::RemoveEntryAtOffset(unsigned offset, uint16_t size) {
    if (m_count == 0 || uint64_t(offset) + size > m_buffer->GetLength())
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    OSTX_TRY(m_buffer->RemoveData(size));
    --m_count;
    // Without lists there is nothing to walk, and the index is simply emptied. Otherwise every
    // list behind the removed bytes has moved, so all offsets are worked out again.
    if (m_count != 0)
        return StoreLVLFOffsets();
    m_index.clear();
    return kResultOk;
}

ResultCode DLvl::Clear() {
    OSTX_TRY(ClearBlock(m_buffer.get()));
    // The reserved bytes went with the block. A flag left set would make the next insertion at 0
    // overwrite real levels.
    m_placeholder = false;
    m_count = 0;
    m_index.clear();
    return Seek(m_buffer.get(), 0);
}

// After Create the placeholder is in place again, so a replayed entry recorded at offset 0
// replaces it just as the first insertion did.
ResultCode DLvl::UnClear(ChangeType) {
    return m_buffer && m_buffer->GetLength() == 0 ? Create() : kResultOk;
}

ResultCode DLvl::Flush() {
    if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

ResultCode DLvl::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_buffer && stream == m_buffer->GetStream())
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}

// ---- DLfo ----

ResultCode DLfo::Load(DataLoadParams* params) {
    OSTX_TRY(DListObject::Load(params, IFib::kPlfLfo));
    if (!params->fib || !params->tableStream)
        return kErrBadArgument;
    m_fib = params->fib;
    m_tableStream = params->tableStream;
    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, IFib::kPlfLfo, m_tableStream, &fc, &lcb));
    // Four bytes hold only the count, so a table this short has no overrides and is treated as
    // absent.
    if (lcb != 0 && lcb <= 4) {
        m_fib->SetDataPos(IFib::kPlfLfo, 0);
        m_fib->SetDataLength(IFib::kPlfLfo, 0);
        fc = 0;
        lcb = 0;
    }
    OSTX_TRY(LoadBuffer(&m_buffer, params, IFib::kPlfLfo, fc, lcb));
    if (lcb != 0) {
        uint8_t v[4];
        OSTX_TRY(ReadAt(m_buffer.get(), 0, 4, v));
        m_count = static_cast<uint16_t>(get_ule32(v));
        if (4 + uint64_t(kLfoSize) * m_count > lcb)
            return kErrListMalformed;
        if (m_count != 0) {
            // The order matters: the second call uses the counts of the first to know how many
            // level overrides follow each entry's cp.
            OSTX_TRY(StoreOverrideCounts());
            OSTX_TRY(StoreLFOLVLFOffsets());
        }
    }
    return LoadChangeFile(params->changeNumber);
}

ResultCode DLfo::SetCount(uint16_t n) {
    // Only the low half of the 4-byte count is written; Create has set all four bytes to zero
    // before.
    OSTX_TRY(Seek(m_buffer.get(), 0));
    OSTX_TRY(m_buffer->WriteWord(n));
    m_count = n;
    return kResultOk;
}

ResultCode DLfo::StoreOverrideCounts() {
    m_overrideCounts.assign(m_count, 0);
    for (unsigned i = 0; i < m_count; ++i)
        OSTX_TRY(ReadAt(m_buffer.get(), 4 + kLfoSize * i + 12, 1, &m_overrideCounts[i]));
    return kResultOk;
}

ResultCode DLfo::StoreLFOLVLFOffsets() {
    m_lfolvls.clear();
    // Behind the array of entries comes one variable-length part for each override, in the same
    // order. With two overrides that have no levels, these parts are 4 bytes each and begin at 4 +
    // 2 * kLfoSize.
    unsigned pos = 4 + kLfoSize * m_count;
    for (unsigned o = 0; o < m_count; ++o) {
        if (uint64_t(pos) + 4 > m_buffer->GetLength())
            return kErrListMalformed;
        pos += 4; // the cp
        for (unsigned j = 0; j < m_overrideCounts[o]; ++j) {
            uint8_t v[8];
            OSTX_TRY(ReadAt(m_buffer.get(), pos, 8, v));
            m_lfolvls.push_back({pos, static_cast<uint16_t>(o), v[4]});
            pos += 8;
            // Flag 0x20 means that a complete level follows the 8 fixed bytes. Its length is known
            // only by stepping over it, and the next part starts there.
            if (v[4] & 0x20) {
                OSTX_TRY(Seek(m_buffer.get(), pos));
                OSTX_TRY(SkipLevel(m_buffer.get()));
                pos = m_buffer->GetPosition();
            }
        }
    }
    return kResultOk;
}

ResultCode DLfo::GetLsid(uint16_t ilfo, uint32_t* lsid) {
    if (!lsid)
        return kErrBadArgument;
    // Override numbers count from 1, so 1 reads the first entry and 0 is refused.
    // GetOverrideCount, in contrast, takes an index from 0.
    if (ilfo == 0 || ilfo > m_count)
        return kErrListIndex;
    uint8_t v[4];
    OSTX_TRY(ReadAt(m_buffer.get(), 4 + kLfoSize * (ilfo - 1u), 4, v));
    *lsid = get_ule32(v);
    return kResultOk;
}

ResultCode DLfo::GetOverrideCount(uint16_t override, uint8_t* count) const {
    if (!count)
        return kErrBadArgument;
    if (override >= m_overrideCounts.size())
        return kErrListIndex;
    *count = m_overrideCounts[override];
    return kResultOk;
}

const DLfo::lfolvl_info* DLfo::FindLFOLVL(uint16_t ilfo, uint8_t level) const {
    if (ilfo == 0 || ilfo > m_count)
        return nullptr;
    // The low four bits of the flags are the level, and the first match wins. The pointer leads
    // into m_lfolvls, so it is good only until the offsets are stored again.
    for (const lfolvl_info& i : m_lfolvls)
        if (i.override == ilfo - 1u && (i.flags & 0x0F) == level)
            return &i;
    return nullptr;
}

ResultCode DLfo::IsOverridden(uint16_t ilfo, uint8_t level, bool* overridden) const {
    if (!overridden)
        return kErrBadArgument;
    if (ilfo == 0 || ilfo > m_count)
        return kErrListIndex;
    *overridden = FindLFOLVL(ilfo, level) != nullptr;
    return kResultOk;
}

ResultCode DLfo::ApplyLFOLVLData(uint16_t ilfo, uint8_t level, LevelRecord* record,
                                 bool* startOverridden) {
    const lfolvl_info* info = FindLFOLVL(ilfo, level);
    if (!info || !record)
        return kErrListIndex;
    uint8_t v[8];
    OSTX_TRY(ReadAt(m_buffer.get(), info->offset, 8, v));
    const auto iStartAt = static_cast<int32_t>(get_ule32(v));
    const bool fStartAt = (v[4] & 0x10) != 0;
    // A complete level replaces the record, but its start value counts only when 0x10 is set too.
    // With a base start of 1 and 5 in the new level, 0x20 alone keeps 1 and 0x30 gives 5; 0x10
    // alone takes the start from the first four bytes.
    if (v[4] & 0x20) {
        const int32_t kept = record->lvlf.iStartAt;
        OSTX_TRY(Seek(m_buffer.get(), info->offset + 8));
        OSTX_TRY(ReadLevel(m_buffer.get(), record));
        if (!fStartAt)
            record->lvlf.iStartAt = kept;
    } else if (fStartAt) {
        record->lvlf.iStartAt = iStartAt;
    }
    if (startOverridden)
        *startOverridden = fStartAt;
    return kResultOk;
}

ResultCode DLfo::Create() {
    unsigned position = 0;
    OSTX_TRY(MakeBlockAtEnd(m_buffer.get(), m_tableStream, 4, &position));
    m_fib->SetDataPos(IFib::kPlfLfo, position);
    m_fib->SetDataLength(IFib::kPlfLfo, 4);
    OSTX_TRY(Seek(m_buffer.get(), 0));
    OSTX_TRY(m_buffer->WriteLong(0));
    m_count = 0;
    m_overrideCounts.clear();
    m_lfolvls.clear();
    return kResultOk;
}

ResultCode DLfo::WriteNewLfo(uint32_t lsid, uint16_t* ilfo) {
    if (!ilfo)
        return kErrBadArgument;
    if (m_count == 0xFFFF)
        return kErrListIndex;
    if (m_buffer->GetLength() == 0)
        OSTX_TRY(Create());
    std::vector<uint8_t> v(kLfoSize, 0);
    put_le32(lsid, v.data());
    // The end of the entry array, not of the block: the variable parts of the existing overrides
    // stay behind the new entry. Its count of level overrides is zero, as only the lsid is filled
    // in.
    const unsigned offset = 4 + kLfoSize * m_count;
    OSTX_TRY(UpdateActiveChange(kEntryInserted, offset, kLfoSize,
                                reinterpret_cast<const char*>(v.data())));
    OSTX_TRY(InsertEntryAtOffset(offset, kLfoSize, reinterpret_cast<const char*>(v.data())));
    *ilfo = m_count;
    return kResultOk;
}

ResultCode DLfo::InsertEntryAtOffset(unsigned offset, uint16_t size, const char* data) {
    if (offset < 4 || offset > m_buffer->GetLength() || m_count == 0xFFFF)
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    OSTX_TRY(m_buffer->InsertData(size, data));
    // The new override's LFODATA: a cp of 0xFFFFFFFF and no level overrides.
    OSTX_TRY(Seek(m_buffer.get(), m_buffer->GetLength()));
    OSTX_TRY(m_buffer->WriteLong(0xFFFFFFFFu));
    OSTX_TRY(SetCount(static_cast<uint16_t>(m_count + 1)));
    OSTX_TRY(StoreOverrideCounts());
    return StoreLFOLVLFOffsets();
}

ResultCode DLfo::RemoveEntryAtOffset(unsigned offset, uint16_t size) {
    const unsigned length = m_buffer->GetLength();
    if (m_count == 0 || offset < 4 || uint64_t(offset) + size + 4 > length)
        return kErrListIndex;
    OSTX_TRY(Seek(m_buffer.get(), offset));
    OSTX_TRY(m_buffer->RemoveData(size));
    // Takes away the 4 bytes that the insertion added at the end. The block has already shrunk by
    // size: from 44 bytes, removing 16 leaves 28, and the last part starts at 24.
    OSTX_TRY(Seek(m_buffer.get(), length - size - 4));
    OSTX_TRY(m_buffer->RemoveData(4));
    OSTX_TRY(SetCount(static_cast<uint16_t>(m_count - 1)));
    if (m_count == 0) {
        m_overrideCounts.clear();
        m_lfolvls.clear();
        return kResultOk;
    }
    OSTX_TRY(StoreOverrideCounts());
    return StoreLFOLVLFOffsets();
}

ResultCode DLfo::Clear() {
    OSTX_TRY(ClearBlock(m_buffer.get()));
    m_count = 0;
    // Both lists describe the block that has just gone; FindLFOLVL and GetOverrideCount answer
    // from them without reading the buffer.
    m_overrideCounts.clear();
    m_lfolvls.clear();
    return kResultOk;
}

ResultCode DLfo::UnClear(ChangeType) {
    return m_buffer && m_buffer->GetLength() == 0 ? Create() : kResultOk;
}

ResultCode DLfo::Flush() {
    // The buffer does not exist until Load has made it, so flushing before that touches only the
    // change file.
    if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

ResultCode DLfo::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_buffer && stream == m_buffer->GetStream())
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}
