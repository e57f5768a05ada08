/*
 * Turns a region of drawing records into a tree of readers and answers questions about its shapes:
 * which container carries an id, whether it shows a picture or a textbox, and where the picture
 * lies. DEscherLayer::Load starts the walk, and DContainer::Populate creates a reader per known
 * record and recurses through Init. Plain records keep just their position and header and fetch
 * their bytes on demand through ReadAt. All readers share one stream buffer, which must stay
 * usable while they are queried, so each read seeks first. The layer's id lookups use a sorted
 * index built on the first request.
 */
#include "wordproc/store/drawing-records.h"

#include <algorithm>
#include <new>

#include "core/byte-order.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// The deepest level at which each container is read. Everything deeper is skipped whole, so a
// tree is never more than five readers deep however the records nest.
constexpr unsigned kDrawingTopDepth = 0;
// A drawing sits at depth 0, its group at 1 and a group nested in that at 2. A group one level
// further down is skipped together with its shapes.
constexpr unsigned kGroupMaxDepth = 2;
// One more than the group limit, so the innermost group can still hold shapes; their own records
// are then read at depth 4.
constexpr unsigned kShapeMaxDepth = 3;
// The picture store belongs in the drawing group (depth 1); stores nested in stores are skipped
// instead of read level by level.
constexpr unsigned kStoreMaxDepth = 1;

// A null result can mean a record that is not read or a failed allocation. Populate asks
// IsKnownReader first, so there it stands for lack of memory.
DShape* NewReader(unsigned type, unsigned depth) {
    switch (type) {
    case kDrawingDggContainer:
        return depth == kDrawingTopDepth ? new (std::nothrow) DDggContainer : nullptr;
    case kDrawingDgContainer:
        return depth == kDrawingTopDepth ? new (std::nothrow) DDgContainer : nullptr;
    case kDrawingSpgrContainer:
        return depth <= kGroupMaxDepth ? new (std::nothrow) DSpgrContainer : nullptr;
    case kDrawingSpContainer:
        return depth <= kShapeMaxDepth ? new (std::nothrow) DSpContainer : nullptr;
    case kDrawingBStoreContainer:
        return depth <= kStoreMaxDepth ? new (std::nothrow) DBstoreContainer : nullptr;
    case kDrawingFBSE:
        return new (std::nothrow) DBSEShape;
    case kDrawingFSP:
        return new (std::nothrow) DSpShape;
    case kDrawingFOPT:
        return new (std::nothrow) DOPTShape;
    case kDrawingClientTextbox:
        // IsTextbox tests just the presence of this record, so the plain base reader is enough.
        return new (std::nothrow) DShape;
    case kDrawingChildAnchor:
        return new (std::nothrow) DChildAnchorShape;
    default:
        return nullptr;
    }
}

// Must accept the same types and depths as NewReader. A type accepted here but not there would be
// reported as out of memory; one missing here would be skipped.
bool IsKnownReader(unsigned type, unsigned depth) {
    switch (type) {
    case kDrawingDggContainer:
    case kDrawingDgContainer:
        return depth == kDrawingTopDepth;
    case kDrawingSpgrContainer:
        return depth <= kGroupMaxDepth;
    case kDrawingSpContainer:
        return depth <= kShapeMaxDepth;
    case kDrawingBStoreContainer:
        return depth <= kStoreMaxDepth;
    case kDrawingFBSE:
    case kDrawingFSP:
    case kDrawingFOPT:
    case kDrawingClientTextbox:
    case kDrawingChildAnchor:
        return true;
    default:
        return false;
    }
}

} // namespace

bool wdSPA::Parse(const void* data, unsigned size, wdSPA* out) {
    ByteReader r(static_cast<const uint8_t*>(data), size);
    wdSPA spa;
    spa.lid = r.I32LE();
    spa.xaLeft = r.I32LE();
    spa.yaTop = r.I32LE();
    spa.xaRight = r.I32LE();
    spa.yaBottom = r.I32LE();
    spa.flags = r.U16LE();
    spa.cTxbx = r.I32LE();
    // One check covers all the reads: input shorter than the 26 bytes of the fields returns false
    // and leaves `*out` untouched.
    if (!r.ok())
        return false;
    *out = spa;
    return true;
}

// The mirror of Parse: writes 26 bytes, which the caller must provide. `flags` takes two bytes, so
// the last field starts at 22.
void wdSPA::Store(void* out) const {
    auto* p = static_cast<uint8_t*>(out);
    put_le32(uint32_t(lid), p);
    put_le32(uint32_t(xaLeft), p + 4);
    put_le32(uint32_t(yaTop), p + 8);
    put_le32(uint32_t(xaRight), p + 12);
    put_le32(uint32_t(yaBottom), p + 16);
    put_le16(flags, p + 20);
    put_le32(uint32_t(cTxbx), p + 22);
}

// ---- DShape ----

ResultCode DShape::Init(DStreamBuffer* buffer, unsigned position, unsigned /*depth*/,
                        const wdMSOFBH& header) {
    if (!buffer)
        return kErrBadArgument;
    m_buffer = buffer;
    // The position is that of the record's data, just after its header, counted from the region's
    // start.
    m_position = position;
    m_header = header;
    return kResultOk;
}

ResultCode DShape::Reset() {
    if (!m_buffer)
        return kErrNotInitialised;
    return m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(m_position));
}

// A range that does not lie wholly within the record is no error: the result is kResultOk with
// `*inside` false, and nothing is read. Callers must test both.
ResultCode DShape::ReadAt(unsigned offset, void* out, unsigned count, bool* inside) {
    *inside = false;
    if (!m_buffer)
        return kErrNotInitialised;
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With a length of 10, offset 8 and count 4 fail because 4 exceeds 2.
    if (offset > m_header.recLen || count > m_header.recLen - offset)
        return kResultOk;
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(m_position + offset)));
    OSTX_TRY(m_buffer->ReadData(static_cast<char*>(out), count));
    *inside = true;
    return kResultOk;
}

// ---- DContainer ----

DContainer::~DContainer() {
    // The container owns its children, including one whose Init failed, because Populate stores a
    // child before initialising it.
    for (DShape* child : m_children)
        delete child;
    m_children.clear();
}

ResultCode DContainer::Init(DStreamBuffer* buffer, unsigned position, unsigned depth,
                            const wdMSOFBH& header) {
    // The base call comes first: it rejects a null buffer and stores the position and header that
    // Populate works from.
    OSTX_TRY(DShape::Init(buffer, position, depth, header));
    return Populate(depth);
}

ResultCode DContainer::Populate(unsigned depth) {
    const uint64_t regionEnd = m_buffer->GetLength();
    // The sum is taken in 64 bits so that a large length cannot wrap, then cut to what the buffer
    // really holds.
    const uint64_t dataEnd = std::min<uint64_t>(uint64_t(m_position) + m_header.recLen, regionEnd);
    uint64_t pos = m_position;
    ResultCode rc = kResultOk;
    // Remaining bytes too few for a full header end the walk without an error.
    while (pos + wdMSOFBH::kSize <= dataEnd) {
        uint8_t raw[wdMSOFBH::kSize];
        rc = m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(pos));
        if (rc == kResultOk)
            rc = m_buffer->ReadData(reinterpret_cast<char*>(raw), wdMSOFBH::kSize);
        if (rc != kResultOk)
            break;
        ByteReader r(raw, sizeof raw);
        wdMSOFBH header;
        header.first = r.U32LE();
        header.recLen = r.U32LE();
        if (header.RecType() < 0xF000) {
            // Not a record start (the labels between the drawings): step one byte on.
            ++pos;
            continue;
        }
        const uint64_t data = pos + wdMSOFBH::kSize;
        // The limit is the region's end, not this container's. A child may overrun its parent's
        // length, which then simply ends the loop, but not the buffer. The test precedes the type
        // check, so it applies to skipped records as well.
        if (data + header.recLen > regionEnd) {
            rc = kErrDrawingRecordPastEnd;
            break;
        }
        if (IsKnownReader(header.RecType(), depth)) {
            DShape* child = NewReader(header.RecType(), depth);
            if (!child) {
                rc = kErrWordStoreNoMemory;
                break;
            }
            try {
                m_children.push_back(child);
            } catch (const std::bad_alloc&) {
                // The vector did not take the child, so nothing else would free it.
                delete child;
                rc = kErrWordStoreNoMemory;
                break;
            }
            // For a container this reads the whole subtree and moves the shared buffer position,
            // which is why each turn of the loop seeks to its own `pos` again.
            rc = child->Init(m_buffer, unsigned(data), depth + 1, header);
            if (rc != kResultOk)
                break;
        }
        // Steps over the data whether or not a reader was made, so unknown or too deeply nested
        // records are passed whole. With an 8-byte header, a record at 100 with length 20 leads to
        // 128; a length of 0 still moves past the header.
        pos = data + header.recLen;
    }
    m_children.shrink_to_fit();
    return rc;
}

// The default for containers that do not search their children: nothing found, which is not an
// error.
ResultCode DContainer::GetContainerById(uint32_t /*spid*/, DCommonContainer** out) {
    *out = nullptr;
    return kResultOk;
}

// ---- DSpContainer ----

ResultCode DSpContainer::GetSpid(uint32_t* spid) {
    // The id is looked up once, from the first FSP record. A shape without one remembers
    // kDrawingNone, while a failed read returns before the flag is set, so the next call tries
    // again.
    if (!m_spidRead) {
        uint32_t found = kDrawingNone;
        for (DShape* child : m_children) {
            if (child->GetShapeType() == kDrawingFSP) {
                OSTX_TRY(static_cast<DSpShape*>(child)->GetSpid(&found));
                break;
            }
        }
        m_spid = found;
        m_spidRead = true;
    }
    *spid = m_spid;
    return kResultOk;
}

bool DSpContainer::IsTextbox() const {
    for (DShape* child : m_children)
        if (child->GetShapeType() == kDrawingClientTextbox)
            return true;
    return false;
}

// A shape shows a picture when one of its property tables has the pib property, whose value is the
// picture's index. Either output may be null.
ResultCode DSpContainer::IsAPOGraphic(bool* graphic, uint32_t* index) {
    uint32_t pib = kDrawingNone;
    for (DShape* child : m_children) {
        if (child->GetShapeType() != kDrawingFOPT)
            continue;
        bool found = false;
        uint32_t value = 0;
        OSTX_TRY(static_cast<DOPTShape*>(child)->GetProperty(DOPTShape::kPropPib, &found, &value));
        // A table without the property does not end the search; a later one may have it.
        if (found) {
            pib = value;
            break;
        }
    }
    if (graphic)
        *graphic = pib != kDrawingNone;
    if (index)
        *index = pib;
    return kResultOk;
}

ResultCode DSpContainer::ContainsSingleTextbox(bool* single) {
    *single = IsTextbox();
    return kResultOk;
}

ResultCode DSpContainer::GetTextboxId(uint32_t* id) {
    return GetSpid(id);
}

ResultCode DSpContainer::GetAPOGraphicDimensions(DRect* rect) {
    *rect = DRect{0, 0, 0, 0};
    // Without a child anchor the rectangle stays all zero and the result is still kResultOk.
    for (DShape* child : m_children)
        if (child->GetShapeType() == kDrawingChildAnchor)
            return static_cast<DChildAnchorShape*>(child)->GetRect(rect);
    return kResultOk;
}

// ---- DSpgrContainer ----

ResultCode DSpgrContainer::GetContainerById(uint32_t spid, DCommonContainer** out) {
    *out = nullptr;
    // Depth-first search in record order, so a nested group is searched fully before its later
    // siblings. In a group of shapes 1024, 1025 and 1026, the id 1024 returns the group itself and
    // 1025 the shape's own container.
    for (size_t i = 0; i < m_children.size(); ++i) {
        DShape* child = m_children[i];
        if (child->GetShapeType() == kDrawingSpgrContainer) {
            OSTX_TRY(static_cast<DSpgrContainer*>(child)->GetContainerById(spid, out));
            if (*out)
                return kResultOk;
        } else if (child->GetShapeType() == kDrawingSpContainer) {
            uint32_t id = kDrawingNone;
            OSTX_TRY(static_cast<DSpContainer*>(child)->GetSpid(&id));
            if (id == spid) {
                // The first shape of a group is the group's own shape.
                *out = i == 0 ? static_cast<DCommonContainer*>(this)
                              : static_cast<DSpContainer*>(child);
                return kResultOk;
            }
        }
    }
    return kResultOk;
}

// The first direct shape with a picture answers for the group. Nested groups are not searched.
ResultCode DSpgrContainer::IsAPOGraphic(bool* graphic, uint32_t* index) {
    for (DShape* child : m_children) {
        if (child->GetShapeType() != kDrawingSpContainer)
            continue;
        bool shows = false;
        uint32_t pib = kDrawingNone;
        OSTX_TRY(static_cast<DSpContainer*>(child)->IsAPOGraphic(&shows, &pib));
        if (shows) {
            if (graphic)
                *graphic = true;
            if (index)
                *index = pib;
            return kResultOk;
        }
    }
    if (graphic)
        *graphic = false;
    if (index)
        *index = kDrawingNone;
    return kResultOk;
}

ResultCode DSpgrContainer::ContainsSingleTextbox(bool* single) {
    unsigned count = 0;
    for (DShape* child : m_children) {
        // `count` rises just for textbox shapes, thanks to the order of the tests, and the loop
        // stops at two because the answer is then settled: 0 gives false, 1 true, 2 false.
        if (child->GetShapeType() == kDrawingSpContainer &&
            static_cast<DSpContainer*>(child)->IsTextbox() && ++count == 2)
            break;
    }
    *single = count == 1;
    return kResultOk;
}

ResultCode DSpgrContainer::GetTextboxId(uint32_t* id) {
    // With several textboxes the last one wins; with none the id is 0, not kDrawingNone. When
    // ContainsSingleTextbox holds, the last is the sole one.
    uint32_t last = 0;
    for (DShape* child : m_children) {
        if (child->GetShapeType() == kDrawingSpContainer &&
            static_cast<DSpContainer*>(child)->IsTextbox())
            OSTX_TRY(static_cast<DSpContainer*>(child)->GetTextboxId(&last));
    }
    *id = last;
    return kResultOk;
}

ResultCode DSpgrContainer::GetAPOGraphicDimensions(DRect* rect) {
    *rect = DRect{0, 0, 0, 0};
    for (DShape* child : m_children) {
        if (child->GetShapeType() != kDrawingSpContainer)
            continue;
        bool shows = false;
        // Picks the same shape as IsAPOGraphic, so the size belongs to the picture whose index
        // that method reports.
        OSTX_TRY(static_cast<DSpContainer*>(child)->IsAPOGraphic(&shows, nullptr));
        if (shows)
            return static_cast<DSpContainer*>(child)->GetAPOGraphicDimensions(rect);
    }
    return kResultOk;
}

// ---- DDgContainer ----

ResultCode DDgContainer::GetContainerById(uint32_t spid, DCommonContainer** out) {
    *out = nullptr;
    // Unlike in a group, a shape lying directly in the drawing answers as itself even when it
    // comes first.
    for (DShape* child : m_children) {
        if (child->GetShapeType() == kDrawingSpgrContainer) {
            OSTX_TRY(static_cast<DSpgrContainer*>(child)->GetContainerById(spid, out));
            if (*out)
                return kResultOk;
        } else if (child->GetShapeType() == kDrawingSpContainer) {
            uint32_t id = kDrawingNone;
            OSTX_TRY(static_cast<DSpContainer*>(child)->GetSpid(&id));
            if (id == spid) {
                *out = static_cast<DSpContainer*>(child);
                return kResultOk;
            }
        }
    }
    return kResultOk;
}

// ---- Picture store ----

ResultCode DBstoreContainer::GetAPOGraphicOffset(uint32_t index, uint32_t* offset) {
    *offset = kDrawingNone;
    // Picture indexes count from 1; 0 stands for no picture.
    if (index == 0)
        return kResultOk;
    uint32_t seen = 0;
    for (DShape* child : m_children) {
        // `seen` counts FBSE records alone, since the type test short-circuits the increment.
        // Index 2 thus means the second FBSE, whatever lies between; an index past the last leaves
        // kDrawingNone.
        if (child->GetShapeType() != kDrawingFBSE || ++seen != index)
            continue;
        wdFBSE fbse;
        OSTX_TRY(static_cast<DBSEShape*>(child)->GetFBSE(&fbse));
        *offset = fbse.foDelay;
        return kResultOk;
    }
    return kResultOk;
}

ResultCode DDggContainer::GetAPOGraphicOffset(uint32_t index, uint32_t* offset) {
    *offset = kDrawingNone;
    for (DShape* child : m_children)
        if (child->GetShapeType() == kDrawingBStoreContainer)
            return static_cast<DBstoreContainer*>(child)->GetAPOGraphicOffset(index, offset);
    return kResultOk;
}

ResultCode DBSEShape::GetFBSE(wdFBSE* out) {
    uint8_t raw[wdFBSE::kSize];
    bool inside = false;
    OSTX_TRY(ReadAt(0, raw, sizeof raw, &inside));
    // A record too short for the fixed part is an error here, whereas GetBlipHeader treats missing
    // bytes as a zero word.
    if (!inside)
        return kErrDrawingRecordPastEnd;
    ByteReader r(raw, sizeof raw);
    wdFBSE f;
    f.btWin32 = r.U8();
    f.btMacOS = r.U8();
    (void)r.Read(f.rgbUid, sizeof f.rgbUid); // the fixed size was checked above
    f.tag = r.U16LE();
    f.size = r.U32LE();
    f.cRef = r.U32LE();
    f.foDelay = r.U32LE();
    f.unused1 = r.U8();
    f.cbName = r.U8();
    f.unused2 = r.U8();
    f.unused3 = r.U8();
    if (!r.ok())
        return kErrDrawingRecordPastEnd;
    *out = f;
    return kResultOk;
}

ResultCode DBSEShape::GetBlipHeader(uint32_t* word) {
    uint8_t raw[4];
    bool inside = false;
    // Reads the four bytes right after the fixed part; 0 tells that the record ends before them.
    OSTX_TRY(ReadAt(wdFBSE::kSize, raw, sizeof raw, &inside));
    *word = inside ? get_ule32(raw) : 0;
    return kResultOk;
}

// ---- Plain records ----

ResultCode DSpShape::GetSpid(uint32_t* spid) {
    // Same caching as in DSpContainer: a record under four bytes is remembered as kDrawingNone, a
    // failed read is not remembered.
    if (!m_spidRead) {
        uint8_t raw[4];
        bool inside = false;
        OSTX_TRY(ReadAt(0, raw, sizeof raw, &inside));
        m_spid = inside ? get_ule32(raw) : kDrawingNone;
        m_spidRead = true;
    }
    *spid = m_spid;
    return kResultOk;
}

ResultCode DOPTShape::GetProperty(unsigned id, bool* found, uint32_t* value) {
    *found = false;
    // The table holds recInstance entries, but never more than its record's length can.
    constexpr unsigned kEntry = 6;
    // With recInstance 10 and a length of 30, only 30 / 6 = 5 entries are looked at.
    const unsigned count = std::min<unsigned>(m_header.RecInstance(), m_header.recLen / kEntry);
    uint8_t raw[kEntry * 32];
    for (unsigned done = 0; done < count;) {
        // Entries are fetched in batches of up to 32 to limit the number of stream reads: 40
        // entries take one batch of 32 and one of 8.
        const unsigned n = std::min(count - done, unsigned(sizeof raw / kEntry));
        bool inside = false;
        OSTX_TRY(ReadAt(done * kEntry, raw, n * kEntry, &inside));
        if (!inside)
            return kResultOk;
        ByteReader r(raw, n * kEntry);
        for (unsigned i = 0; i < n; ++i) {
            // The top two bits are flags beside the property id and must not take part in the
            // comparison: 0x4104 is matched as 0x0104.
            const unsigned pid = r.U16LE() & 0x3FFF;
            // Read before the ids are compared, so that the reader stands at the next entry when
            // this one does not match.
            const uint32_t op = r.U32LE();
            if (pid == id) {
                *found = true;
                *value = op;
                return kResultOk;
            }
        }
        done += n;
    }
    return kResultOk;
}

ResultCode DChildAnchorShape::GetRect(DRect* rect) {
    *rect = DRect{0, 0, 0, 0};
    uint8_t raw[16];
    bool inside = false;
    OSTX_TRY(ReadAt(0, raw, sizeof raw, &inside));
    if (!inside)
        return kResultOk;
    ByteReader r(raw, sizeof raw);
    const int32_t left = r.I32LE(), top = r.I32LE(), right = r.I32LE(), bottom = r.I32LE();
    // Differences in 64 bits: hostile corners must not overflow.
    rect->x = left;
    rect->y = top;
    rect->width = int32_t(int64_t(right) - left);
    rect->height = int32_t(int64_t(bottom) - top);
    return kResultOk;
}

// ---- DEscherLayer ----

ResultCode DEscherLayer::Load(DStreamBuffer* buffer, unsigned length) {
    if (!buffer)
        return kErrBadArgument;
    // The layer acts as the root container: a made-up header gives it the length, and Populate
    // walks the region from 0 as if it were the record's data.
    return Init(buffer, 0, kDrawingTopDepth, wdMSOFBH{0, length});
}

ResultCode DEscherLayer::IndexContainer(DContainer* container) {
    // The first child of a group stands for the whole group, the same rule as in
    // DSpgrContainer::GetContainerById. The two must agree, or an id would give different
    // containers depending on which search is used.
    const bool group = container->GetShapeType() == kDrawingSpgrContainer;
    for (unsigned i = 0; i < container->GetChildCount(); ++i) {
        DShape* child = container->GetChild(i);
        if (child->GetShapeType() == kDrawingSpgrContainer) {
            // Nested groups are indexed in place, which keeps the entries in walk order for the
            // stable sort.
            OSTX_TRY(IndexContainer(static_cast<DContainer*>(child)));
        } else if (child->GetShapeType() == kDrawingSpContainer) {
            auto* shape = static_cast<DSpContainer*>(child);
            uint32_t id = kDrawingNone;
            OSTX_TRY(shape->GetSpid(&id));
            DCommonContainer* answer = shape;
            if (group && i == 0)
                answer = static_cast<DSpgrContainer*>(container);
            m_index.emplace_back(id, answer);
        }
    }
    return kResultOk;
}

ResultCode DEscherLayer::BuildIndex() {
    // An earlier attempt that failed on a stream read may have left entries behind; without this
    // they would be doubled.
    m_index.clear();
    try {
        for (DShape* child : m_children)
            if (child->GetShapeType() == kDrawingDgContainer)
                OSTX_TRY(IndexContainer(static_cast<DContainer*>(child)));
        // Equal ids keep their walk order, so the first found is the walk's first hit.
        std::stable_sort(m_index.begin(), m_index.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        m_index.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        m_index.clear();
        return kErrWordStoreNoMemory;
    }
    // Set only after a complete build, so a failed one is repeated at the next lookup.
    m_indexBuilt = true;
    return kResultOk;
}

ResultCode DEscherLayer::GetContainerById(uint32_t spid, DCommonContainer** out) {
    *out = nullptr;
    if (!m_indexBuilt)
        OSTX_TRY(BuildIndex());
    // Finds the first entry not below the id, so the match still has to be tested. With ids 1024,
    // 1025, 1025 and 1030, looking up 1025 gives the first of the pair, while 1027 lands on 1030
    // and yields null.
    auto it = std::lower_bound(m_index.begin(), m_index.end(), spid,
                               [](const auto& entry, uint32_t id) { return entry.first < id; });
    if (it != m_index.end() && it->first == spid)
        *out = it->second;
    return kResultOk;
}

ResultCode DEscherLayer::GetAPOGraphicIndex(uint32_t spid, uint32_t* index) {
    *index = kDrawingNone;
    DCommonContainer* container = nullptr;
    OSTX_TRY(GetContainerById(spid, &container));
    if (!container)
        return kResultOk;
    return container->IsAPOGraphic(nullptr, index);
}

ResultCode DEscherLayer::GetAPOGraphicOffset(uint32_t index, uint32_t* offset) {
    *offset = kDrawingNone;
    for (DShape* child : m_children)
        if (child->GetShapeType() == kDrawingDggContainer)
            return static_cast<DDggContainer*>(child)->GetAPOGraphicOffset(index, offset);
    return kResultOk;
}

ResultCode DEscherLayer::GetAPOGraphicDimensions(const wdSPA& anchor, DRect* rect) {
    DCommonContainer* container = nullptr;
    OSTX_TRY(GetContainerById(uint32_t(anchor.lid), &container));
    // A group takes the size of its picture shape, and stays all zero if it has none. A single
    // shape or an unknown id falls through to the anchor's rectangle: left 1440 and right 2880
    // give a width of 1440.
    if (container && container->GetShapeType() == kDrawingSpgrContainer)
        return container->GetAPOGraphicDimensions(rect);
    rect->x = anchor.xaLeft;
    rect->y = anchor.yaTop;
    rect->width = int32_t(int64_t(anchor.xaRight) - anchor.xaLeft);
    rect->height = int32_t(int64_t(anchor.yaBottom) - anchor.yaTop);
    return kResultOk;
}

ResultCode DEscherLayer::GetBlipHeader(uint32_t* word) {
    *word = 0;
    bool afterPicture = false;
    for (DShape* child : m_children) {
        const unsigned type = child->GetShapeType();
        // Looks for the first FBSE that follows a shape with a picture, among the layer's direct
        // children. Once `afterPicture` is true, further shapes are passed over; an FBSE before
        // that point is ignored.
        if (!afterPicture && (type == kDrawingSpContainer || type == kDrawingSpgrContainer)) {
            OSTX_TRY(static_cast<DCommonContainer*>(child)->IsAPOGraphic(&afterPicture, nullptr));
        } else if (afterPicture && type == kDrawingFBSE) {
            return static_cast<DBSEShape*>(child)->GetBlipHeader(word);
        }
    }
    return kResultOk;
}

ResultCode DEscherLayer::GetShapeKind(uint32_t spid, DShapeType* kind, bool* reportSpid) {
    *kind = DShapeType::kOther;
    *reportSpid = false;
    DCommonContainer* container = nullptr;
    OSTX_TRY(GetContainerById(spid, &container));
    if (!container)
        return kResultOk;
    bool single = false;
    // The textbox test comes before the picture test, so a container with both is reported as a
    // textbox. A group with two textboxes is not single and can still count as a picture.
    OSTX_TRY(container->ContainsSingleTextbox(&single));
    if (single) {
        *reportSpid = true;
        if (container->GetShapeType() == kDrawingSpgrContainer)
            *kind = DShapeType::kGroupWithTextbox;
        else if (container->GetShapeType() == kDrawingSpContainer)
            *kind = DShapeType::kTextbox;
        return kResultOk;
    }
    bool graphic = false;
    OSTX_TRY(container->IsAPOGraphic(&graphic, nullptr));
    if (graphic) {
        *kind = DShapeType::kPicture;
        *reportSpid = true;
    }
    return kResultOk;
}
