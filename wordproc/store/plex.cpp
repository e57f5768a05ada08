/*
 * Holds one PLC in memory as two parallel arrays, n + 1 CPs and n fixed-size records kept in file
 * form, and writes them back to the table stream on a flush. A move of the text behind an edit is
 * kept as one pending shift, an index and a delta, which is added to the stored CPs later. Edits
 * between StartChange and EndChange append entries to the plex's change file, framed by change
 * number and entry count. Undo and redo look that record up by the log's change number, then
 * replay its entries backwards or forwards together with the move of the CPs.
 */
#include "wordproc/store/plex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/change-replay.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/working-file.h"

namespace {

/// The change file's buffer.
constexpr unsigned kPlexChangeBufferSize = 512;
/// Header and trailer of a change record: two u32 each.
constexpr unsigned kFrameSize = 8;

/// One field of a record: its size (1, 2, 4, or a byte string of `raw` bytes) and where it lies
/// in the file form. Fields are listed in memory order.
struct Field {
    uint8_t size;
    uint8_t fileOffset;
    // A raw field is copied byte for byte and gets alignment 1 in memory, whatever its size.
    bool raw;
};

// One row per kind of plex: how its records are laid out, what its change file is called and which
// CPs it counts in.
struct Structure {
    // Also the index under which the FIB keeps the plex's position and length, since Load and
    // WriteBack cast it to FcLcbDefined.
    unsigned id;
    const char* base;
    // Bytes of one record in the file, without its CP; 0 where the plex has CPs alone. It must
    // equal the sum of the field sizes, because records are stored at this stride and converted
    // field by field.
    unsigned cbData;
    // The CPs count from the start of a subdocument. Such a plex needs its id in kDomains too, or
    // TakesPart keeps it out of undo and redo.
    bool domainRelative;
    const Field* fields;
    unsigned fieldCount;
};

constexpr Field kOneWord[] = {{2, 0, false}};
constexpr Field kAtrd[] = {
    {20, 0, true}, {2, 20, false}, {2, 22, false}, {2, 24, false}, {4, 26, false}};
// Shows why two forms exist: the file packs these fields at 0, 2, 6 and 8 (12 bytes), while in
// memory they lie at 0, 4, 8 and 12 (16 bytes).
constexpr Field kSed[] = {{2, 0, false}, {4, 2, false}, {2, 6, false}, {4, 8, false}};
constexpr Field kFld[] = {{2, 0, true}};
constexpr Field kBkf[] = {{2, 0, false}, {2, 2, false}};
constexpr Field kSpa[] = {{4, 0, false},  {4, 4, false},  {4, 8, false}, {4, 12, false},
                          {4, 16, false}, {2, 20, false}, {4, 22, false}};
constexpr Field kTxbx[] = {{4, 0, false},  {4, 4, false},  {2, 8, false},
                           {4, 10, false}, {4, 14, false}, {4, 18, false}};
constexpr Field kTbkd[] = {{2, 0, false}, {2, 2, false}, {2, 4, false}};
constexpr Field kOneLong[] = {{4, 0, false}};
// The list-and-table cache: in memory the 16-bit field comes before the 32-bit one.
constexpr Field kLvc[] = {{1, 0, false}, {1, 1, false}, {2, 6, false}, {4, 2, false}};
constexpr Field kTwoLongs[] = {{4, 0, false}, {4, 4, false}};

#define OSTX_FIELDS(f) f, sizeof(f) / sizeof(f[0])

// An id must be unique, as Find takes the first match. The base name plus ".zuv" and its
// terminating zero has to fit the 32 bytes OpenChangeFile provides.
constexpr Structure kStructures[] = {
    {2, "fndRef", 2, false, OSTX_FIELDS(kOneWord)},
    {3, "fndTxt", 0, true, nullptr, 0},
    {4, "andRef", 30, false, OSTX_FIELDS(kAtrd)},
    {5, "andTxt", 0, true, nullptr, 0},
    {6, "sed", 12, false, OSTX_FIELDS(kSed)},
    {11, "hdd", 0, true, nullptr, 0},
    {16, "fldMom", 2, false, OSTX_FIELDS(kFld)},
    {17, "fldHdr", 2, true, OSTX_FIELDS(kFld)},
    {18, "fldFtn", 2, true, OSTX_FIELDS(kFld)},
    {19, "fldAtn", 2, true, OSTX_FIELDS(kFld)},
    {22, "bkf", 4, false, OSTX_FIELDS(kBkf)},
    {23, "bkl", 0, false, nullptr, 0},
    {40, "spaMom", 26, false, OSTX_FIELDS(kSpa)},
    {41, "spaHdr", 26, true, OSTX_FIELDS(kSpa)},
    {42, "atnbkf", 4, false, OSTX_FIELDS(kBkf)},
    {43, "atnbkl", 0, false, nullptr, 0},
    {46, "endRef", 2, false, OSTX_FIELDS(kOneWord)},
    {47, "endTxt", 0, true, nullptr, 0},
    {48, "fldEdn", 2, true, OSTX_FIELDS(kFld)},
    {55, "spl", 2, false, OSTX_FIELDS(kOneWord)},
    {56, "txbxTxt", 22, true, OSTX_FIELDS(kTxbx)},
    {57, "fldTxbx", 2, true, OSTX_FIELDS(kFld)},
    {58, "hdrtxbxTxt", 22, true, OSTX_FIELDS(kTxbx)},
    {59, "fldHdrTxbx", 2, true, OSTX_FIELDS(kFld)},
    {75, "txbxBkd", 6, true, OSTX_FIELDS(kTbkd)},
    {76, "txbxHdrBkd", 6, true, OSTX_FIELDS(kTbkd)},
    {89, "asumy", 4, false, OSTX_FIELDS(kOneLong)},
    {90, "gram", 2, false, OSTX_FIELDS(kOneWord)},
    {95, "lvc", 8, false, OSTX_FIELDS(kLvc)},
    {96, "trackInsert", 8, false, OSTX_FIELDS(kTwoLongs)},
    {97, "trackDelete", 8, false, OSTX_FIELDS(kTwoLongs)},
    // The Open XML document model's plexes share the code.
    {98, "xmlLvc", 8, false, OSTX_FIELDS(kLvc)},
    {99, "xmlEditable", 2, false, OSTX_FIELDS(kOneWord)},
    {100, "xmlFootnoteRef", 0, false, nullptr, 0},
    {101, "xmlFootnoteTxt", 0, true, nullptr, 0},
    {102, "xmlEndnoteRef", 0, false, nullptr, 0},
    {103, "xmlEndnoteTxt", 0, true, nullptr, 0},
    {104, "xmlCommentRef", 30, false, OSTX_FIELDS(kAtrd)},
    {105, "xmlCommentTxt", 0, true, nullptr, 0},
    {106, "xmlCommentStart", 4, false, OSTX_FIELDS(kBkf)},
    {107, "xmlCommentEnd", 0, false, nullptr, 0},
    {108, "xmlTextboxRef", 0, false, nullptr, 0},
    {109, "xmlTextboxTxt", 22, true, OSTX_FIELDS(kTxbx)},
    {110, "xmlBookmarkF", 4, false, OSTX_FIELDS(kBkf)},
    {111, "xmlBookmarkL", 0, false, nullptr, 0},
    {114, "xmlMainDocField", 2, true, OSTX_FIELDS(kFld)},
    {115, "xmlTextboxField", 2, true, OSTX_FIELDS(kFld)},
    {116, "xmlFootnoteField", 2, true, OSTX_FIELDS(kFld)},
    {117, "xmlEndnoteField", 2, true, OSTX_FIELDS(kFld)},
    {118, "xmlCommentField", 2, true, OSTX_FIELDS(kFld)},
    {119, "xmlSections", 0, true, nullptr, 0},
};
#undef OSTX_FIELDS

// Null for an id not in the table; the callers turn that into a default name, size 0 or false.
const Structure* Find(unsigned id) {
    for (const Structure& s : kStructures)
        if (s.id == id)
            return &s;
    return nullptr;
}

/// Memory offsets of a structure's fields at natural alignment, and the padded total size.
unsigned Layout(const Structure* s, unsigned* offsets) {
    unsigned at = 0;
    unsigned maxAlign = 1;
    for (unsigned i = 0; i < (s ? s->fieldCount : 0); ++i) {
        const Field& f = s->fields[i];
        const unsigned align = f.raw ? 1u : f.size;
        maxAlign = std::max(maxAlign, align);
        // Rounds up to the field's alignment. For kLvc the two bytes land at 0 and 1, the 16-bit
        // field at 2 and the 32-bit one at 4, so 8 bytes in all.
        at = (at + align - 1) / align * align;
        if (offsets)
            offsets[i] = at;
        at += f.size;
    }
    // Padding the end to the largest alignment makes the size usable as an array stride, as
    // AppendRawData does. A null structure or one without fields gives 0.
    return (at + maxAlign - 1) / maxAlign * maxAlign;
}

struct DomainList {
    DomainType domain;
    // Unused slots are zero, which is why the lookup skips id 0.
    unsigned ids[6];
};
constexpr DomainList kDomains[] = {
    {kDomainMain, {114, 119}},
    {kDomainFootnotes, {3, 18, 101, 116}},
    {kDomainHeaders, {11, 17, 41}},
    {kDomainComments, {5, 19, 105, 118}},
    {kDomainEndnotes, {47, 48, 103, 117}},
    {kDomainTextBoxes, {56, 57, 75, 109, 115}},
    {kDomainHeaderTextBoxes, {58, 59, 76}},
};

} // namespace

// ---- The table of structures ----

const char* DPlex::ChangeFileBaseName(unsigned structure) {
    const Structure* s = Find(structure);
    return s ? s->base : "unkChange";
}

unsigned DPlex::FileRecordSize(unsigned structure) {
    const Structure* s = Find(structure);
    return s ? s->cbData : 0;
}

unsigned DPlex::MemoryRecordSize(unsigned structure) {
    return Layout(Find(structure), nullptr);
}

bool DPlex::IsDomainRelative(unsigned structure) {
    const Structure* s = Find(structure);
    return s && s->domainRelative;
}

bool DPlex::MapViewModeToDomain(unsigned structure, DomainType* domain) {
    // Main-document plexes such as 2 or 16 are not listed and give false, with `domain` left as
    // the caller set it.
    for (const DomainList& d : kDomains)
        for (unsigned id : d.ids)
            if (id != 0 && id == structure) {
                if (domain)
                    *domain = d.domain;
                return true;
            }
    return false;
}

void DPlex::RecordToMemory(unsigned structure, const uint8_t* file, void* memory) {
    const Structure* s = Find(structure);
    // Eight slots are enough for the longest field list, the seven of kSpa; a longer list needs a
    // larger array here and in RecordToFile.
    unsigned offsets[8] = {};
    const unsigned size = Layout(s, offsets);
    auto* out = static_cast<uint8_t*>(memory);
    // Clears the padding between fields as well, so the memory form has no undefined bytes.
    // `memory` must have room for MemoryRecordSize bytes.
    std::memset(out, 0, size);
    for (unsigned i = 0; s && i < s->fieldCount; ++i) {
        const Field& f = s->fields[i];
        const uint8_t* from = file + f.fileOffset;
        uint8_t* to = out + offsets[i];
        if (f.raw || f.size == 1) {
            std::memcpy(to, from, f.size);
        } else if (f.size == 2) {
            // The file value is little-endian at a possibly odd offset, so it is read bytewise and
            // then copied in native order.
            const uint16_t v = get_ule16(from);
            std::memcpy(to, &v, 2);
        } else {
            const uint32_t v = get_ule32(from);
            std::memcpy(to, &v, 4);
        }
    }
}

// The inverse of RecordToMemory: padding is dropped and each field goes to its file offset. `file`
// must have room for cbData bytes.
void DPlex::RecordToFile(unsigned structure, const void* memory, uint8_t* file) {
    const Structure* s = Find(structure);
    unsigned offsets[8] = {};
    (void)Layout(s, offsets);
    const auto* in = static_cast<const uint8_t*>(memory);
    for (unsigned i = 0; s && i < s->fieldCount; ++i) {
        const Field& f = s->fields[i];
        const uint8_t* from = in + offsets[i];
        uint8_t* to = file + f.fileOffset;
        if (f.raw || f.size == 1) {
            std::memcpy(to, from, f.size);
        } else if (f.size == 2) {
            uint16_t v;
            std::memcpy(&v, from, 2);
            put_le16(v, to);
        } else {
            uint32_t v;
            std::memcpy(&v, from, 4);
            put_le32(v, to);
        }
    }
}

void DPlex::ComputeChangeFileName(char* name) const {
    const char* base = ChangeFileBaseName(m_structure);
    const size_t len = std::strlen(base);
    std::memcpy(name, base, len);
    // Five bytes: the four characters of the suffix and the terminating zero.
    std::memcpy(name + len, ".zuv", 5);
}

// ---- Loading ----

DPlex::DPlex() = default;
DPlex::~DPlex() = default;

// Reads the PLC whole into m_cps and m_records, then opens the change file if there is one. The
// params' pointers are kept as given, so what they point to has to outlive the plex's use of them.
ResultCode DPlex::Load(DataLoadParams* params, unsigned structure) {
    if (!params || !params->fib || !params->tableStream)
        return kErrBadArgument;
    m_listeners = params->listenerManager;
    m_domains = params->domainManager;
    m_log = params->genericChange;
    m_fib = params->fib;
    m_dataChange = params->dataChangeMessage;
    m_extender = params->platformExtender;
    m_prefix = params->namePrefix;
    m_tableStream = params->tableStream;
    // Kept because the change file is positioned by this number when OpenChangeFile finds it.
    m_loadChangeNumber = params->changeNumber;
    // A plex loaded again (a suspended document resumed) starts from the files alone.
    m_changeOpen = false;
    m_entriesInChange = 0;
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    m_undoShift = 0;
    m_structure = structure;
    m_cbData = FileRecordSize(structure);
    m_memSize = MemoryRecordSize(structure);
    m_domainRelative = IsDomainRelative(structure);

    uint32_t fc = 0;
    uint32_t lcb = 0;
    // A structure of no bytes may carry any position (0xFFFFFFFF is common): it has no place.
    const auto id = static_cast<IFib::FcLcbDefined>(structure);
    if (m_fib->GetDataLength(id) != 0)
        OSTX_TRY(GetCheckedDataRange(m_fib, id, m_tableStream, &fc, &lcb));
    // Fewer than 4 bytes cannot hold even the final CP: no plex.
    const uint32_t used = lcb < 4 ? 0 : lcb;
    // A PLC of n entries takes 4 + n * (cbData + 4) bytes. With 2-byte records, 22 bytes give (22
    // - 4) / 6 = 3 entries; 25 bytes also give 3, and the 3 odd bytes are dropped at the next
    // write back.
    const uint32_t n = used == 0 ? 0 : (used - 4) / (m_cbData + 4);
    m_buffer.reset(new (std::nothrow) DStreamBuffer());
    if (!m_buffer)
        return kErrWordStoreNoMemory;
    const unsigned bufferSize =
        structure == IFib::kParaListCache ? DStreamBuffer::kMaxBufferSize : used + used / 2;
    OSTX_TRY(m_buffer->Load(m_tableStream, m_listeners, structure, fc, used, bufferSize, 75));

    m_cps.clear();
    m_records.clear();
    // Without data m_cps stays empty, which differs from a plex of no entries: that one still has
    // its final CP.
    if (used != 0) {
        std::vector<uint8_t> bytes(used);
        OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        OSTX_TRY(m_buffer->ReadData(reinterpret_cast<char*>(bytes.data()), used));
        ByteReader r(bytes.data(), bytes.size());
        // One CP more than records: entry i runs from CP i to CP i + 1, and the last CP closes the
        // last entry.
        m_cps.resize(n + 1);
        for (uint32_t i = 0; i <= n; ++i)
            m_cps[i] = r.U32LE();
        m_records.resize(size_t(n) * m_cbData);
        r.Read(m_records.data(), m_records.size());
        if (!r.ok())
            return kErrFibMalformed;
    }
    m_count = n;
    // A length that is not of the PLC's form is kept as its whole entries.
    m_dirty = used != 4 + n * (m_cbData + 4) && used != 0;
    return OpenChangeFile(false);
}

// With `create` false a missing change file is no error: m_changeOpen stays false, and
// OpenChangeRecord calls again with `create` true when the first entry is written.
ResultCode DPlex::OpenChangeFile(bool create) {
    if (m_changeOpen)
        return kResultOk;
    // Without a binding or name prefix a plex can still be read, but it cannot record changes.
    if (!m_extender || !m_prefix)
        return create ? kErrBadArgument : kResultOk;
    if (!m_changeFile) {
        m_changeFile.reset(new (std::nothrow) VFile());
        if (!m_changeFile)
            return kErrWordStoreNoMemory;
    }
    // The package model's base names run to 16 characters ("xmlFootnoteField").
    char name[32];
    ComputeChangeFileName(name);
    OSTX_TRY(OpenWorkingFile(m_extender, m_changeFile.get(), name, m_prefix, create));
    bool exists = false;
    OSTX_TRY(m_changeFile->Exists(&exists));
    bool open = false;
    OSTX_TRY(m_changeFile->IsOpen(&open));
    if (!exists || !open)
        return kResultOk;
    m_changeOpen = true;
    OSTX_TRY(m_changeFile->SetBufferSize(kPlexChangeBufferSize));
    if (create)
        return kResultOk;
    // Continues behind the records of the changes the document already contains, so that the next
    // record or a redo starts at the right place.
    return SeekToChange(m_loadChangeNumber);
}

ResultCode DPlex::ReadU32At(unsigned position, uint32_t* value) {
    OSTX_TRY(m_changeFile->Seek(position));
    uint8_t b[4];
    unsigned got = 0;
    // The byte count is checked before the result code, so a read cut short by the end of the file
    // is reported as a damaged file.
    const ResultCode rc = m_changeFile->Read(4, b, &got);
    if (got != 4)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(rc);
    *value = get_ule32(b);
    return kResultOk;
}

// Gives the bytes between an entry's two type bytes, which the type alone determines for a given
// plex. The Add functions must write exactly these sizes, or SeekToChange and the replay lose
// their place. With 2-byte records an insertion has 6 bytes, or 10 when the index is carried.
bool DPlex::PayloadSize(uint8_t type, unsigned* size) const {
    switch (type) {
    case kInserted:
    case kDeleted:
        *size = (m_carryIndex ? 4 : 0) + 4 + m_cbData;
        return true;
    case kDataBefore:
    case kDataAfter:
        *size = 4 + 2 * m_cbData;
        return true;
    case kOffsetBefore:
        *size = 12;
        return true;
    case kSubclass:
    case kShift:
        *size = 8;
        return true;
    default:
        return false;
    }
}

// Walks the records from the start and stops before the first whose change number is not below
// `changeNumber`. A change that did not touch this plex has no record, so the numbers may have
// gaps: with records for changes 0, 2 and 5, asking for 3 stops before 5.
ResultCode DPlex::SeekToChange(unsigned changeNumber) {
    unsigned size = 0;
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    unsigned pos = 0;
    while (pos + kFrameSize <= size) {
        uint32_t number = 0;
        uint32_t count = 0;
        OSTX_TRY(ReadU32At(pos, &number));
        if (number >= changeNumber)
            break;
        OSTX_TRY(ReadU32At(pos + 4, &count));
        // Every entry takes at least its two type bytes.
        if (count > (size - pos) / 2)
            return kErrWordChangeFileDamaged;
        // Records carry no byte length, so the entries have to be stepped over one at a time to
        // reach the trailer.
        unsigned at = pos + kFrameSize;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t type = 0;
            OSTX_TRY(m_changeFile->Seek(at));
            unsigned got = 0;
            OSTX_TRY(m_changeFile->Read(1, &type, &got));
            unsigned payload = 0;
            if (got != 1 || !PayloadSize(type, &payload) || at + 2 + payload > size)
                return kErrWordChangeFileDamaged;
            // Two type bytes enclose the payload.
            at += 2 + payload;
        }
        if (at + kFrameSize > size)
            return kErrWordChangeFileDamaged;
        pos = at + kFrameSize;
    }
    if (pos > size)
        pos = size;
    return m_changeFile->Seek(std::min(pos, size));
}

// ---- The PLC in memory ----

ResultCode DPlex::GetRawCp(unsigned index, unsigned* cp) const {
    // The stored value, without the pending shift; the final CP, at index m_count, is a valid
    // index too.
    if (index >= m_cps.size())
        return kErrPlexIndex;
    if (cp)
        *cp = m_cps[index];
    return kResultOk;
}

// The CPs come out with the pending shift added and the records in file form; either pointer may
// be null.
void DPlex::Snapshot(std::vector<uint32_t>* cps, std::vector<uint8_t>* records) const {
    if (cps) {
        cps->resize(m_cps.size());
        for (unsigned i = 0; i < m_cps.size(); ++i)
            (*cps)[i] = Cp(i);
    }
    if (records)
        *records = m_records;
}

// Turns the pending shift into stored values: CPs {0, 5, 9} with +3 pending from index 1 become
// {0, 8, 12}. A negative delta works through unsigned wrap-around.
void DPlex::ApplyShiftNow() {
    if (m_shiftIndex == kUnset)
        return;
    for (size_t i = m_shiftIndex; i < m_cps.size(); ++i)
        m_cps[i] += static_cast<uint32_t>(m_shiftDelta);
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    m_dirty = true;
}

ResultCode DPlex::ShiftOffsets() {
    ApplyShiftNow();
    return kResultOk;
}

// Notes that the CPs from `cpIndex` on move by `delta`, without touching the array. Repeated
// shifts at one index, as in typing, add up and cost a single pass later; a shift at another index
// first applies the old one, since there is room for just one.
void DPlex::StoreShiftAtCp(unsigned cpIndex, int delta) {
    // During a replay the shift must not be recorded again, as the change file is then being read.
    if (delta != 0 && !m_replaying && m_log && m_log->IsRecordOpen() && RecordsOwnShifts())
        RecordShift(cpIndex, delta);
    if (m_shiftIndex == cpIndex) {
        m_shiftDelta += delta;
        return;
    }
    ApplyShiftNow();
    m_shiftIndex = cpIndex;
    m_shiftDelta = delta;
}

// Moves the CPs at once and records nothing, which is what replaying a recorded shift needs.
void DPlex::ShiftFromIndex(unsigned cpIndex, int delta) {
    ApplyShiftNow();
    for (size_t i = cpIndex; i < m_cps.size(); ++i)
        m_cps[i] += static_cast<uint32_t>(delta);
    m_dirty = true;
}

// Writes a shift into the change file or merges it with the entry before it. It returns nothing,
// so a failure is kept in m_shiftRecordError, stops further shift recording and is reported by
// EndChange.
void DPlex::RecordShift(unsigned cpIndex, int delta) {
    if (m_shiftRecordError != kResultOk)
        return;
    ResultCode rc = kResultOk;
    // Merging needs the shift to be the last entry still: the entry count is equal only if nothing
    // was written after it.
    if (m_lastShift.valid && m_lastShift.index == cpIndex &&
        m_lastShift.entries == m_entriesInChange && m_changeOpen) {
        // Typing on: the entry just written takes the further delta.
        unsigned end = 0;
        m_lastShift.delta += delta;
        if (m_lastShift.delta == 0) {
            // Taken back within the change (a paragraph typed and deleted): the entry goes,
            // and with the last entry the record's opening marker.
            --m_entriesInChange;
            m_lastShift.valid = false;
            // The delta lies 5 bytes into the entry, behind the type byte and the index: an entry
            // at byte 108 has its delta at 113, and 113 - 5 leads back to 108.
            rc =
                m_changeFile->Seek(m_entriesInChange == 0 ? m_headerPos : m_lastShift.deltaPos - 5);
            if (rc == kResultOk)
                rc = TruncateFile(m_changeFile.get());
            if (rc != kResultOk)
                m_shiftRecordError = rc;
            return;
        }
        // The end is remembered because rewriting the delta moves the file position, and the next
        // entry has to be appended.
        rc = m_changeFile->Tell(&end);
        if (rc == kResultOk)
            rc = m_changeFile->Seek(m_lastShift.deltaPos);
        if (rc == kResultOk)
            rc = m_changeFile->WriteUInt32(static_cast<uint32_t>(m_lastShift.delta));
        if (rc == kResultOk)
            rc = m_changeFile->Seek(end);
    } else {
        uint8_t payload[8];
        put_le32(cpIndex, payload);
        put_le32(static_cast<uint32_t>(delta), payload + 4);
        rc = StartExtendedEntry(kShift);
        unsigned at = 0;
        if (rc == kResultOk)
            rc = m_changeFile->Tell(&at);
        if (rc == kResultOk)
            rc = WriteExtendedPayload(payload, 8);
        if (rc == kResultOk)
            rc = EndExtendedEntry(kShift);
        // `at` is just behind the type byte, so the delta follows the 4-byte index at `at + 4`.
        // The entry count already includes this entry.
        if (rc == kResultOk)
            m_lastShift = {true, at + 4, cpIndex, delta, m_entriesInChange};
    }
    if (rc != kResultOk) {
        m_lastShift.valid = false;
        m_shiftRecordError = rc;
    }
}

// `cp` is the real position. A pending shift that covers entry i is applied first, or it would be
// added to the new value too: with +3 pending, a CP written as 20 would read as 23.
void DPlex::WriteCp(unsigned i, unsigned cp) {
    if (m_shiftIndex != kUnset && m_shiftIndex <= i)
        ApplyShiftNow();
    m_cps[i] = cp;
    m_dirty = true;
}

// Converts record i to its memory form; `i` is not checked and must be below m_count.
void DPlex::ReadRecord(unsigned i, void* memory) const {
    if (!memory)
        return;
    if (m_cbData == 0) {
        std::memset(memory, 0, m_memSize);
        return;
    }
    RecordToMemory(m_structure, m_records.data() + size_t(i) * m_cbData, memory);
}

// A null `memory` clears the record to zeros.
void DPlex::WriteRecord(unsigned i, const void* memory) {
    if (m_cbData == 0)
        return;
    uint8_t* at = m_records.data() + size_t(i) * m_cbData;
    if (memory)
        RecordToFile(m_structure, memory, at);
    else
        std::memset(at, 0, m_cbData);
    m_dirty = true;
}

// The CP and the record have separate indices because the two arrays differ in length. `cp` is the
// real position, and neither index is checked.
void DPlex::InsertEntry(unsigned cpIndex, unsigned cp, unsigned recordIndex, const void* memory) {
    // A CP inserted at or before the pending index pushes it up; one behind it is written
    // after the shift it would otherwise miss.
    if (m_shiftIndex != kUnset) {
        // Equality counts as before: with a shift pending from index 2, a CP inserted at 2 stays
        // as given and the shift now starts at 3, where the old CP went.
        if (cpIndex <= m_shiftIndex)
            ++m_shiftIndex;
        else
            ApplyShiftNow();
    }
    m_cps.insert(m_cps.begin() + cpIndex, cp);
    m_records.insert(m_records.begin() + size_t(recordIndex) * m_cbData, m_cbData, 0);
    ++m_count;
    WriteRecord(recordIndex, memory);
    m_dirty = true;
}

// Takes out one CP and one record. Removing CP 2 while a shift is pending from 4 leaves it pending
// from 3; removing a CP inside the shifted range applies the shift first.
void DPlex::RemoveEntry(unsigned cpIndex, unsigned recordIndex) {
    if (m_shiftIndex != kUnset) {
        if (cpIndex < m_shiftIndex)
            --m_shiftIndex;
        else
            ApplyShiftNow();
    }
    m_cps.erase(m_cps.begin() + cpIndex);
    auto at = m_records.begin() + size_t(recordIndex) * m_cbData;
    m_records.erase(at, at + m_cbData);
    --m_count;
    m_dirty = true;
}

// `cps` holds count + 1 values, the first of which replaces the present final CP: {0, 10} with
// {10, 20, 30} and a count of 2 becomes {0, 10, 20, 30}. Records are in memory form, one after
// another; null gives zeroed ones.
ResultCode DPlex::AppendRawData(unsigned count, const unsigned* cps, const void* records) {
    if (count == 0)
        return kResultOk;
    if (!cps)
        return kErrBadArgument;
    ApplyShiftNow();
    // An empty plex gets a CP here so that the removal below has something to remove.
    if (m_cps.empty())
        m_cps.push_back(cps[0]);
    m_cps.pop_back();
    for (unsigned i = 0; i <= count; ++i)
        m_cps.push_back(cps[i]);
    const auto* in = static_cast<const uint8_t*>(records);
    for (unsigned i = 0; i < count; ++i) {
        m_records.insert(m_records.end(), m_cbData, 0);
        ++m_count;
        WriteRecord(m_count - 1, in ? in + size_t(i) * m_memSize : nullptr);
    }
    m_dirty = true;
    return kResultOk;
}

// Writes CPs and records over the plex's region of the table stream, resizes the region to fit and
// then updates the FIB.
ResultCode DPlex::WriteBack() {
    if (!m_buffer)
        return kResultOk;
    std::vector<uint8_t> bytes(m_cps.size() * 4 + m_records.size());
    // The pending shift is added to the bytes written but stays pending in memory.
    for (size_t i = 0; i < m_cps.size(); ++i)
        put_le32(m_cps[i] + (i >= m_shiftIndex ? uint32_t(m_shiftDelta) : 0u), &bytes[i * 4]);
    if (!m_records.empty())
        std::memcpy(&bytes[m_cps.size() * 4], m_records.data(), m_records.size());
    const auto size = static_cast<unsigned>(bytes.size());
    unsigned old = m_buffer->GetLength();
    if (old == 0 && size != 0) {
        // No region yet: take space of the table stream for it.
        auto* stream = dynamic_cast<DStream*>(m_tableStream);
        if (!stream)
            return kErrNotImplemented;
        // The region is set to the full size before writing, so the data below counts as
        // overwriting and nothing is inserted.
        unsigned position = 0;
        OSTX_TRY(stream->RequestSpace(size, false, false, &position));
        OSTX_TRY(m_buffer->SetFileOffset(position));
        OSTX_TRY(m_buffer->SetEndFileOffset(position + size));
        old = size;
    }
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    // The common part is overwritten in place and the difference follows from there: going from 22
    // to 28 bytes writes 22 and then 6 more, going from 22 to 16 writes 16 and removes the 6
    // behind them.
    const unsigned overwrite = std::min(old, size);
    if (overwrite)
        OSTX_TRY(m_buffer->WriteData(reinterpret_cast<const char*>(bytes.data()), overwrite));
    if (size > old)
        OSTX_TRY(
            m_buffer->WriteData(reinterpret_cast<const char*>(bytes.data()) + old, size - old));
    else if (size < old)
        OSTX_TRY(m_buffer->RemoveData(old - size));
    OSTX_TRY(m_buffer->Flush());
    const auto id = static_cast<IFib::FcLcbDefined>(m_structure);
    // The FIB takes the region's place and size from the buffer last, once space has been found
    // and the data written. After Clear the length becomes 0.
    m_fib->SetDataPos(id, m_buffer->GetOrigin());
    m_fib->SetDataLength(id, size);
    m_dirty = false;
    return kResultOk;
}

// Drops even the final CP, so the plex has no CPs at all rather than no entries. Nothing is
// recorded in the change file.
ResultCode DPlex::Clear() {
    m_cps.clear();
    m_records.clear();
    m_count = 0;
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    // The bytes leave the table stream when the plex is next written back.
    m_dirty = true;
    return kResultOk;
}

// Brings a cleared plex back in its starting form, not with its former entries; a plex that was
// not loaded is left alone.
ResultCode DPlex::UnClear() {
    return m_buffer ? Create() : kResultOk;
}

// Builds the starting form of a plex from the text counts in the FIB: for most kinds a final CP
// alone, for some a first entry with a zeroed record.
ResultCode DPlex::Create() {
    if (!m_fib)
        return kErrNotInitialised;
    const unsigned total = m_fib->GetTotalTextCount();
    const unsigned main = m_fib->GetMainTextCount();
    unsigned domain = 0;
    DomainType d = kDomainMain;
    if (MapViewModeToDomain(m_structure, &d)) {
        switch (d) {
        case kDomainMain:
            domain = main;
            break;
        case kDomainFootnotes:
            domain = m_fib->GetFootnoteTextCount();
            break;
        case kDomainHeaders:
            domain = m_fib->GetHeaderTextCount();
            break;
        case kDomainComments:
            domain = m_fib->GetCommentTextCount();
            break;
        case kDomainEndnotes:
            domain = m_fib->GetEndnoteTextCount();
            break;
        case kDomainTextBoxes:
            domain = m_fib->GetTextboxTextCount();
            break;
        case kDomainHeaderTextBoxes:
            domain = m_fib->GetHeaderTextboxTextCount();
            break;
        }
    }
    // Set during undo, when a plex is rebuilt while its counts have to be moved by the change
    // being undone. A negative shift wraps as unsigned and still adds up correctly.
    const auto p = static_cast<unsigned>(m_undoShift);
    std::vector<uint32_t> cps;
    switch (m_structure) {
    case 2:
    case 4:
    case 46:
    case 100:
    case 102:
    case 104:
    case 108:
        cps = {total + 1 + p};
        break;
    case 3:
    case 5:
    case 47:
    case 101:
    case 103:
    case 105:
        // One entry over the whole subdocument, with an end of at least 3 before the undo shift is
        // added: no text gives {0, 3}, 10 characters give {0, 11}.
        cps = {0, std::max(domain + 1, 3u) + p};
        break;
    case 16:
    case 114:
        cps = {m_fib->HasSubDocuments() ? total + 1 + p : main + p};
        break;
    case 17:
    case 18:
    case 19:
    case 41:
    case 48:
    case 57:
    case 59:
    case 115:
    case 116:
    case 117:
    case 118:
        cps = {domain + 2 + p};
        break;
    case 22:
    case 23:
    case 106:
    case 107:
    case 110:
    case 111:
        cps = {total + 2 + p};
        break;
    case 40:
        cps = {total == main ? total + p : total + 1 + p};
        break;
    case 42:
    case 43:
        cps = {main + 2 + p};
        break;
    case 96:
    case 97:
    case 99:
        // One entry with a zeroed record covers the whole text.
        cps = {0, total + p};
        break;
    case 119:
        cps = {main + p};
        break;
    default:
        // Kinds not listed have no starting form here; what the plex holds stays as it is.
        return kResultOk;
    }
    m_cps = cps;
    // One entry fewer than there are CPs, so a lone final CP means no entries.
    m_count = static_cast<unsigned>(cps.size() - 1);
    m_records.assign(size_t(m_count) * m_cbData, 0);
    m_shiftIndex = kUnset;
    m_shiftDelta = 0;
    m_dirty = true;
    // Space is taken now so that the FIB knows where the plex lies.
    if (m_buffer && m_buffer->GetLength() != 0) {
        std::vector<uint32_t> keep;
        keep.swap(m_cps);
        OSTX_TRY(WriteBack()); // empties the old region first
        keep.swap(m_cps);
        m_dirty = true;
    }
    return WriteBack();
}

// ---- Change file ----

ResultCode DPlex::OpenChangeRecord() {
    // The change file is created with the first entry, so a plex that is never edited needs none.
    if (!m_changeOpen)
        OSTX_TRY(OpenChangeFile(true));
    if (!m_changeOpen)
        return kErrNotInitialised;
    // The first entry of a change puts 8 placeholder bytes in front of it. The count is not known
    // yet, so EndChange returns to m_headerPos to fill them in.
    if (m_entriesInChange == 0) {
        OSTX_TRY(m_changeFile->Tell(&m_headerPos));
        OSTX_TRY(m_changeFile->WriteUInt32(kUnset));
        OSTX_TRY(m_changeFile->WriteUInt32(kUnset));
    }
    return kResultOk;
}

// An entry is type byte, payload, type byte. Start, payload and end are separate calls so that a
// payload can be written in parts; their sizes must add up to what PayloadSize gives for the type.
ResultCode DPlex::StartExtendedEntry(ChangeType type) {
    OSTX_TRY(OpenChangeRecord());
    return m_changeFile->WriteUInt8(type);
}

ResultCode DPlex::WriteExtendedPayload(const uint8_t* payload, unsigned size) {
    if (!m_changeOpen)
        return kErrNotInitialised;
    return size ? m_changeFile->Write(size, payload) : kResultOk;
}

ResultCode DPlex::EndExtendedEntry(ChangeType type) {
    if (!m_changeOpen)
        return kErrNotInitialised;
    // The repeated type byte lets a backward walk learn the entry's type, and so its size, from
    // its end.
    OSTX_TRY(m_changeFile->WriteUInt8(type));
    ++m_entriesInChange;
    return kResultOk;
}

// Writes a whole entry whose payload is already in one piece.
ResultCode DPlex::WriteEntry(ChangeType type, const uint8_t* payload, unsigned size) {
    OSTX_TRY(StartExtendedEntry(type));
    OSTX_TRY(WriteExtendedPayload(payload, size));
    return EndExtendedEntry(type);
}

// The payload is the index if carried, the CP, then the record in file form. With 12-byte records
// and an index that is 4 + 4 + 12 = 20 bytes. A null record is stored as zeros.
ResultCode DPlex::AddInsertChange(unsigned index, unsigned cp, const void* record) {
    uint8_t payload[8 + kMaxRecordSize] = {};
    unsigned at = 0;
    if (m_carryIndex) {
        put_le32(index, payload);
        at = 4;
    }
    put_le32(cp, payload + at);
    if (m_cbData && record)
        RecordToFile(m_structure, record, payload + at + 4);
    return WriteEntry(kInserted, payload, at + 4 + m_cbData);
}

// Has the same layout as an insertion, so that ReplayEntry can use one as the reverse of the
// other.
ResultCode DPlex::AddDeleteChange(unsigned index, unsigned cp, const void* record) {
    uint8_t payload[8 + kMaxRecordSize] = {};
    unsigned at = 0;
    if (m_carryIndex) {
        put_le32(index, payload);
        at = 4;
    }
    put_le32(cp, payload + at);
    if (m_cbData && record)
        RecordToFile(m_structure, record, payload + at + 4);
    return WriteEntry(kDeleted, payload, at + 4 + m_cbData);
}

// Stores both versions of the record, old before new, so that undo and redo each find theirs.
ResultCode DPlex::AddDataChange(unsigned index, const void* oldRecord, const void* newRecord,
                                bool afterShift) {
    uint8_t payload[4 + 2 * kMaxRecordSize] = {};
    put_le32(index, payload);
    if (m_cbData) {
        if (oldRecord)
            RecordToFile(m_structure, oldRecord, payload + 4);
        if (newRecord)
            RecordToFile(m_structure, newRecord, payload + 4 + m_cbData);
    }
    // The type tells Replay on which side of the text shift the change belongs.
    return WriteEntry(afterShift ? kDataAfter : kDataBefore, payload, 4 + 2 * m_cbData);
}

// Two values that this class stores without interpreting; replay hands them to UndoSubclass or
// RedoSubclass.
ResultCode DPlex::AddSubclassChange(uint32_t first, uint32_t second) {
    uint8_t payload[8];
    put_le32(first, payload);
    put_le32(second, payload + 4);
    return WriteEntry(kSubclass, payload, 8);
}

// `type` must be one with a 12-byte payload, which PayloadSize gives for kOffsetBefore alone.
ResultCode DPlex::AddOffsetChange(ChangeType type, unsigned index, unsigned oldCp, unsigned newCp) {
    uint8_t payload[12];
    put_le32(index, payload);
    put_le32(oldCp, payload + 4);
    put_le32(newCp, payload + 8);
    return WriteEntry(type, payload, 12);
}

// Has to come before the first edit of a change: it resets the entry count on which the record
// header depends.
ResultCode DPlex::StartChange() {
    m_entriesInChange = 0;
    m_lastShift.valid = false;
    m_shiftRecordError = kResultOk;
    // The numbers differ when changes have been undone: with 5 recorded and 2 undone the current
    // number is 3. A new change makes those 2 unreachable, so the file is cut where undo left it.
    if (m_changeOpen && m_log &&
        m_log->GetCurrentChangeNumber() != m_log->GetNumberOfChangesRecorded())
        return TruncateFile(m_changeFile.get());
    return kResultOk;
}

// Closes the change's record, or leaves no record if the plex was not touched.
ResultCode DPlex::EndChange() {
    ApplyShiftNow();
    m_lastShift.valid = false;
    // The kept error is cleared before it is returned, so that it does not reappear in the next
    // change.
    const ResultCode recorded = m_shiftRecordError;
    m_shiftRecordError = kResultOk;
    OSTX_TRY(recorded);
    if (m_entriesInChange == 0 || !m_changeOpen)
        return kResultOk;
    const unsigned number = m_log ? m_log->GetCurrentChangeNumber() : 0;
    unsigned end = 0;
    OSTX_TRY(m_changeFile->Tell(&end));
    OSTX_TRY(m_changeFile->Seek(m_headerPos));
    OSTX_TRY(m_changeFile->WriteUInt32(number));
    OSTX_TRY(m_changeFile->WriteUInt32(m_entriesInChange));
    OSTX_TRY(m_changeFile->Seek(end));
    // The trailer mirrors the header: change 7 with 2 entries has 7, 2 in front and 2, 7 behind,
    // so a backward reader meets the number first.
    OSTX_TRY(m_changeFile->WriteUInt32(m_entriesInChange));
    OSTX_TRY(m_changeFile->WriteUInt32(number));
    m_entriesInChange = 0;
    return kResultOk;
}

ResultCode DPlex::FlushChangeFile() {
    return m_changeOpen ? m_changeFile->FlushBuffer() : kResultOk;
}

// Empties the file but keeps it open, and the next record starts at byte 0.
ResultCode DPlex::ResetChangeFile() {
    if (!m_changeOpen)
        return kResultOk;
    OSTX_TRY(m_changeFile->SetFileSize(0));
    return m_changeFile->Seek(0);
}

// Cuts the change file at its present position, dropping what could still be redone.
ResultCode DPlex::TruncateChangeFile() {
    return m_changeOpen ? TruncateFile(m_changeFile.get()) : kResultOk;
}

// Writes the PLC back only if it changed; otherwise just the buffer's own data goes out. The
// change file is flushed last.
ResultCode DPlex::Flush() {
    if (m_dirty)
        OSTX_TRY(WriteBack());
    else if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

// Closes the change file or deletes it. The PLC in memory is not written here, so Flush has to
// come first if changes are to be kept.
ResultCode DPlex::UnLoad(bool deleteFiles) {
    if (!m_changeFile)
        return kResultOk;
    m_changeOpen = false;
    return CloseWorkingFile(m_extender, m_changeFile.get(), deleteFiles);
}

// Bytes put in or taken out elsewhere in the table stream move this plex's region; shifts of other
// streams do not concern it.
ResultCode DPlex::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_buffer && stream == m_tableStream)
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}

// ---- Undo and redo ----

bool DPlex::TakesPart() const {
    // A plex in document CPs joins in whichever domain was edited. One in subdocument CPs does so
    // only if its own domain is current, as the change's CPs mean nothing to it otherwise.
    if (!m_domainRelative)
        return true;
    DomainType mine = kDomainMain;
    if (!MapViewModeToDomain(m_structure, &mine) || !m_domains)
        return false;
    return m_domains->GetCurrentDomain() == mine;
}

// The log gives document CPs, while a domain-relative plex counts from the start of its
// subdocument.
unsigned DPlex::ToPlexCp(unsigned documentCp) const {
    if (!m_domainRelative || !m_domains)
        return documentCp;
    uint32_t cp = 0;
    m_domains->DocumentCP2DomainCP(documentCp, &cp, false);
    return cp;
}

ResultCode DPlex::ReadEntry(const DChangeEntry& entry, Entry* e) const {
    // Skips the type byte at either end.
    ByteReader r(entry.bytes + 1, entry.size - 2);
    e->type = static_cast<ChangeType>(entry.type);
    switch (entry.type) {
    case kInserted:
    case kDeleted:
        // kUnset tells the undo functions that the entry names a CP but no index.
        e->index = m_carryIndex ? r.U32LE() : kUnset;
        e->cp = r.U32LE();
        r.Read(e->oldRecord, m_cbData);
        break;
    case kDataBefore:
    case kDataAfter:
        e->index = r.U32LE();
        r.Read(e->oldRecord, m_cbData);
        r.Read(e->newRecord, m_cbData);
        break;
    case kOffsetBefore:
        e->index = r.U32LE();
        e->cp = r.U32LE();
        e->cp2 = r.U32LE();
        break;
    default:
        // Subclass and shift entries: two values go into `index` and `cp`. For a shift the second
        // is the signed delta in unsigned form.
        e->index = r.U32LE();
        e->cp = r.U32LE();
        break;
    }
    return r.ok() ? kResultOk : kErrWordChangeFileDamaged;
}

// Applies one entry in the given direction. Records are stored in file form and converted to
// memory form before they are handed on.
ResultCode DPlex::ReplayEntry(const DChangeEntry& entry, ReplayDirection direction) {
    Entry e;
    OSTX_TRY(ReadEntry(entry, &e));
    const bool undo = direction == ReplayDirection::kBackward;
    uint8_t record[kMaxRecordSize] = {};
    // An insertion undone is a deletion redone, and the reverse: the same primitives serve.
    switch (e.type) {
    case kInserted:
        if (undo)
            return UndoInsert(e.index, e.cp);
        RecordToMemory(m_structure, e.oldRecord, record);
        return UndoDelete(e.index, e.cp, record);
    case kDeleted:
        if (!undo)
            return UndoInsert(e.index, e.cp);
        RecordToMemory(m_structure, e.oldRecord, record);
        return UndoDelete(e.index, e.cp, record);
    case kDataBefore:
    case kDataAfter:
        RecordToMemory(m_structure, undo ? e.oldRecord : e.newRecord, record);
        return UndoData(e.index, record);
    case kOffsetBefore:
        return UndoOffset(e.index, undo ? e.cp : e.cp2);
    case kSubclass:
        return undo ? UndoSubclass(e.index, e.cp) : RedoSubclass(e.index, e.cp);
    case kShift:
        // A plex emptied later in the change has no CPs to move back.
        if (!HasCps())
            return kResultOk;
        // The final CP, at index m_count, can be shifted too, so equality is allowed.
        if (e.index > m_count)
            return kErrWordChangeFileDamaged;
        // A recorded delta of -3 is stored as 0xFFFFFFFD; redo moves the CPs by -3 and undo by +3.
        ShiftFromIndex(e.index, undo ? -static_cast<int>(e.cp) : static_cast<int>(e.cp));
        return kResultOk;
    default:
        return kResultOk;
    }
}

// Replays the log's present change for this plex: the entries on one side of the text shift, the
// shift itself, then the other entries. The shift comes from the log's counts and is carried out
// even if the plex has no record of its own.
ResultCode DPlex::Replay(ReplayDirection direction) {
    if (RecordsOwnShifts())
        return ReplayOwnShifts(direction);
    if (!TakesPart())
        return kResultOk;
    const bool undo = direction == ReplayDirection::kBackward;
    const unsigned first = m_log ? m_log->GetFirstCp() : DGenericChange::kNoFirstCp;
    const unsigned added = m_log ? m_log->GetAddedCount() : 0;
    const unsigned removed = m_log ? m_log->GetRemovedCount() : 0;
    const bool formatting = m_log && DGenericChange::IsFormattingKind(m_log->GetKind());
    // Where the text behind the change begins once it is made. With first 100, 5 added and 2
    // removed this is 103; a formatting change moves no text.
    const unsigned after = formatting ? first : first + added - removed;

    DChangeReplay::Rules rules;
    rules.closing = DChangeReplay::ClosingCheck::kNone;
    DChangeReplay walk(m_changeFile.get(), direction, rules,
                       [this](ReplayDirection, uint8_t type, unsigned, unsigned* size) {
                           unsigned payload = 0;
                           if (!PayloadSize(type, &payload))
                               return kErrWordChangeFileDamaged;
                           *size = payload + 2;
                           return kResultOk;
                       });
    const auto apply = [this, direction](const DChangeEntry& e) {
        return ReplayEntry(e, direction);
    };
    bool has = false;
    if (m_changeOpen && m_log) {
        const unsigned current = m_log->GetCurrentChangeNumber();
        // The current number counts the changes in effect, so undo takes record current - 1 and
        // redo takes record current. At 0 there is nothing to undo.
        if (!undo || current != 0)
            OSTX_TRY(walk.Open(undo ? current - 1 : current, &has));
    }
    // The entries recorded after the text moved (insertions, data changes after the shift) are
    // undone before the shift is, and redone after it.
    const auto afterShift = [](uint8_t type) { return type == kInserted || type == kDataAfter; };
    // The condition tells the walk where to stop. Undo reads backwards and stops at the first
    // entry made before the shift; redo reads forwards and stops at the first one made after it.
    if (has)
        OSTX_TRY(walk.Run(apply, [&](uint8_t type) { return afterShift(type) != undo; }));
    ResultCode rc = kResultOk;
    if (first != DGenericChange::kNoFirstCp) {
        // In the example of 100 and 103, redo moves the CPs from 100 by +3 and undo moves those
        // from 103 by -3.
        const int shift = undo ? static_cast<int>(first - after) : static_cast<int>(after - first);
        if (undo)
            m_undoShift = shift;
        if (shift != 0)
            rc = UndoShift(ToPlexCp(undo ? after : first), shift);
    }
    // The walk goes on with the entry it stopped at. From here failures are carried in `rc`, not
    // returned at once, so that m_undoShift is reset below.
    if (rc == kResultOk && has)
        rc = walk.Run(apply);
    if (rc == kResultOk && has)
        rc = walk.Close();
    m_undoShift = 0;
    return rc;
}

// For plexes whose change file holds the shifts themselves. Each shift sits at its exact place
// among the entries, so a single pass in order is enough and the log's counts are not used to move
// CPs.
ResultCode DPlex::ReplayOwnShifts(ReplayDirection direction) {
    const bool undo = direction == ReplayDirection::kBackward;
    ApplyShiftNow();
    // A plex emptied by the change is made again from the text counts, moved by what the
    // change removed.
    if (undo && m_log && m_log->GetFirstCp() != DGenericChange::kNoFirstCp &&
        !DGenericChange::IsFormattingKind(m_log->GetKind()))
        m_undoShift =
            static_cast<int>(m_log->GetRemovedCount()) - static_cast<int>(m_log->GetAddedCount());
    DChangeReplay::Rules rules;
    rules.closing = DChangeReplay::ClosingCheck::kNone;
    DChangeReplay walk(m_changeFile.get(), direction, rules,
                       [this](ReplayDirection, uint8_t type, unsigned, unsigned* size) {
                           unsigned payload = 0;
                           if (!PayloadSize(type, &payload))
                               return kErrWordChangeFileDamaged;
                           *size = payload + 2;
                           return kResultOk;
                       });
    bool has = false;
    ResultCode rc = kResultOk;
    if (m_changeOpen && m_log) {
        const unsigned current = m_log->GetCurrentChangeNumber();
        if (!undo || current != 0)
            rc = walk.Open(undo ? current - 1 : current, &has);
    }
    if (rc == kResultOk && has) {
        // Keeps StoreShiftAtCp from writing new shift entries into the file being read; it is
        // cleared again even if the pass fails.
        m_replaying = true;
        rc = walk.Run(
            [this, direction](const DChangeEntry& e) { return ReplayEntry(e, direction); });
        m_replaying = false;
        // A shift left pending by the replayed entries is applied now, before another edit or
        // replay builds on the CPs.
        ApplyShiftNow();
        if (rc == kResultOk)
            rc = walk.Close();
    }
    m_undoShift = 0;
    return rc;
}

// The log's current number must still include the change being undone, as the record sought is the
// one before that number.
ResultCode DPlex::Undo() {
    return Replay(ReplayDirection::kBackward);
}

// The log's current number must still be that of the change being redone, so it may be raised only
// afterwards.
ResultCode DPlex::Redo() {
    return Replay(ReplayDirection::kForward);
}
