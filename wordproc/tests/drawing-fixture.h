// Builders of office drawing records ([MS-ODRAW]) for the tests, and a memory stream that a
// DStreamBuffer can be laid over.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/byte-order.h"
#include "core/stream.h"
#include "wordproc/store/drawing-records.h"

namespace drawtest {

using Bytes = std::vector<uint8_t>;

/// A growable stream in memory; lives on the stack (never released to 0).
class MemoryStream : public IZuvShiftStream {
public:
    // Takes over the given bytes as the starting content, with the position at 0, so a test can
    // lay out records first and read them from the start.
    explicit MemoryStream(Bytes bytes = {}) : m_bytes(std::move(bytes)) {}
    // The reference counts are constants, so a holder that adds and releases references never
    // brings about a deletion of this stack object. The stream must therefore outlive whatever
    // reads through it.
    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        // SetSize can leave the position beyond the end, where the plain subtraction would wrap to
        // a huge count. A read there, or one that crosses the end, succeeds with fewer bytes, so
        // callers have to look at `*read`.
        const size_t left = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
        const size_t n = count < left ? count : left;
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        *read = unsigned(n);
        return kResultOk;
    }
    ResultCode Write(unsigned count, const void* data, unsigned* written) override {
        // Overwrites in place and grows only for the part beyond the end: 4 bytes written at
        // position 6 of an 8-byte stream replace two and append two, giving 10.
        if (m_pos + count > m_bytes.size())
            m_bytes.resize(m_pos + count);
        if (count)
            std::memcpy(m_bytes.data() + m_pos, data, count);
        m_pos += count;
        *written = count;
        return kResultOk;
    }
    ResultCode Seek(unsigned position, SeekMode mode) override {
        // For the two relative modes the unsigned argument is read as a signed distance, so
        // 0xFFFFFFFC steps back 4 bytes.
        size_t target = position;
        if (mode == kFromCurrent)
            target = m_pos + int(position);
        else if (mode == kFromEnd)
            target = m_bytes.size() + int(position);
        // Seeking beyond the end grows the stream with zero bytes, so the position is never past
        // the content after a seek.
        if (target > m_bytes.size())
            m_bytes.resize(target);
        m_pos = target;
        return kResultOk;
    }
    ResultCode Tell(unsigned* position) override {
        *position = unsigned(m_pos);
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = unsigned(m_bytes.size());
        return kResultOk;
    }
    ResultCode SetSize(unsigned size) override {
        // The position stays where it was, even when the content now ends before it.
        m_bytes.resize(size);
        return kResultOk;
    }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    ResultCode Insert(unsigned count, const void* data) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // Opens a zeroed gap first, so null `data` still inserts `count` zero bytes. The position
        // must not lie beyond the content, and it ends up after the gap.
        m_bytes.insert(m_bytes.begin() + long(m_pos), count, 0);
        if (p)
            std::memcpy(m_bytes.data() + m_pos, p, count);
        m_pos += count;
        return kResultOk;
    }
    ResultCode Delete(unsigned count) override {
        // Refuses a range that runs over the end as a whole, removing nothing. On success the
        // position stays, and the bytes that followed the range are next to be read.
        if (m_pos + count > m_bytes.size())
            return kErrBadArgument;
        m_bytes.erase(m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos + count));
        return kResultOk;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    size_t m_pos = 0;
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Rec(unsigned type, unsigned instance, const Bytes& data, unsigned ver = 0) {
    Bytes out(8);
    // The length field counts the data without this 8-byte header: a record around one U32 takes
    // 12 bytes and stores 4.
    const wdMSOFBH h = wdMSOFBH::Make(type, instance, uint32_t(data.size()), ver);
    put_le32(h.first, out.data());
    put_le32(h.recLen, out.data() + 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes Container(unsigned type, std::initializer_list<Bytes> children) {
    // Version 0xF is what marks a record whose data is a run of child records.
    return Rec(type, 0, Cat(children), 0xF);
}

inline Bytes U32(uint32_t v) {
    Bytes b(4);
    put_le32(v, b.data());
    return b;
}

/// OfficeArtFSP: spid, flags.
inline Bytes Fsp(uint32_t spid) {
    // Groups' own shapes get these same flags through Shape, so only their place in the group
    // container tells them apart.
    return Rec(kDrawingFSP, 0, Cat({U32(spid), U32(0xA00)}), 2);
}

/// OfficeArtFOPT with the given (id, value) properties.
inline Bytes Opt(const std::vector<std::pair<uint16_t, uint32_t>>& props) {
    // Each property takes 6 bytes, a little-endian id and then its value: (0x0080, 7) becomes 80
    // 00 07 00 00 00. The record's instance carries the number of properties.
    Bytes data;
    for (auto [id, value] : props) {
        data.push_back(uint8_t(id));
        data.push_back(uint8_t(id >> 8));
        const Bytes v = U32(value);
        data.insert(data.end(), v.begin(), v.end());
    }
    return Rec(kDrawingFOPT, unsigned(props.size()), data, 3);
}

inline Bytes ChildAnchor(int32_t l, int32_t t, int32_t r, int32_t b) {
    return Rec(kDrawingChildAnchor, 0,
               Cat({U32(uint32_t(l)), U32(uint32_t(t)), U32(uint32_t(r)), U32(uint32_t(b))}));
}

inline Bytes ClientTextbox(uint32_t txid = 0x10000) {
    return Rec(kDrawingClientTextbox, 0, U32(txid));
}
/// A client anchor and client data, as real shapes carry (types the readers skip).
inline Bytes ClientRecords() {
    return Cat({Rec(0xF010, 0, U32(0)), Rec(0xF011, 0, U32(1))});
}

/// An OfficeArtFBSE whose foDelay is `offset`, followed by a blip header word.
inline Bytes Fbse(uint32_t offset, uint32_t blipHeader = 0x46A00000) {
    Bytes data(wdFBSE::kSize, 0);
    put_le32(offset, data.data() + 28);
    const Bytes word = U32(blipHeader);
    // The word lies after the fixed part but inside the record, so the stored length is kSize + 4.
    data.insert(data.end(), word.begin(), word.end());
    return Rec(kDrawingFBSE, 5, data, 2);
}

struct ShapeSpec {
    uint32_t spid;
    uint32_t pib = kDrawingNone; ///< kDrawingNone: no picture property
    bool textbox = false;
    bool anchor = false;
    // Position and size, written only when `anchor` is set.
    DRect rect{0, 0, 0, 0};
};

inline Bytes Shape(const ShapeSpec& s) {
    Bytes body = Fsp(s.spid);
    // This entry is there for every shape, so the property table is not empty even without a
    // picture.
    std::vector<std::pair<uint16_t, uint32_t>> props = {{0x0080, 7}};
    if (s.pib != kDrawingNone)
        props.push_back({uint16_t(0x4000 | DOPTShape::kPropPib), s.pib});
    body = Cat({body, Opt(props)});
    // The record stores edges, not a size: x 10, y 20, width 30, height 40 is written as 10, 20,
    // 40, 60.
    if (s.anchor)
        body = Cat({body, ChildAnchor(s.rect.x, s.rect.y, s.rect.x + s.rect.width,
                                      s.rect.y + s.rect.height)});
    body = Cat({body, ClientRecords()});
    if (s.textbox)
        body = Cat({body, ClientTextbox()});
    return Rec(kDrawingSpContainer, 0, body, 0xF);
}

/// A group: its own shape (spid `groupSpid`) first, then the members.
inline Bytes Group(uint32_t groupSpid, std::initializer_list<Bytes> members) {
    // Members are whole records, so another Group can stand among them and nest.
    Bytes body = Shape({groupSpid});
    for (const Bytes& m : members)
        body.insert(body.end(), m.begin(), m.end());
    return Rec(kDrawingSpgrContainer, 0, body, 0xF);
}

/// A drawing: its FDG, then a patriarch group of `members`.
inline Bytes Drawing(uint32_t patriarch, std::initializer_list<Bytes> members) {
    // Both words are fixed by the patriarch's id and are not counted from `members`.
    Bytes fdg = Rec(0xF008, 1, Cat({U32(2), U32(patriarch + 1)}));
    return Cat({Rec(kDrawingDgContainer, 0, Cat({fdg, Group(patriarch, members)}), 0xF)});
}

/// A drawing group with a picture store of entries at the given offsets.
inline Bytes DrawingGroup(const std::vector<uint32_t>& offsets) {
    // Entries keep the order of `offsets`, and the store's instance is their number; an empty list
    // still yields a store, with no data.
    Bytes store;
    for (uint32_t o : offsets)
        store = Cat({store, Fbse(o)});
    return Container(kDrawingDggContainer,
                     {Rec(0xF006, 0, Bytes(16, 0)),
                      Rec(kDrawingBStoreContainer, unsigned(offsets.size()), store, 0xF)});
}

} // namespace drawtest
