/*
 * Finds function numbers by name in a hash table with linear probing. Adding and finding both fold
 * the text, hash it and probe through the same lookup, which answers either the matching slot or
 * the empty slot where the name would go. Slots hold offsets into one shared string, so growing
 * the table moves slots without touching text. The function table's own index is filled once, on
 * first use.
 */
#include "sheet/core/base/func-name-index.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/base/ucs2-string.h"

#include <cstring>

// Named rather than anonymous: the library is built as unity sources.
namespace funcnames {

// Function names are ASCII in the table and mostly so in the localizations.
inline uint16_t Fold(uint16_t c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? uint16_t(c - 'a' + 'A') : c;
    return ucs2_toupper(c);
}

// FNV-1a over the folded units.
inline uint32_t Hash(const uint16_t* folded, uint32_t length) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < length; ++i) {
        h ^= folded[i];
        h *= 16777619u;
    }
    return h;
}

// A text folded into a buffer on the stack, or on the heap when it is long.
class Folded {
public:
    Folded(const uint16_t* text, uint32_t length) : m_length(length) {
        uint16_t* out = m_inline;
        if (length > std::size(m_inline)) {
            m_long.resize(length);
            out = m_long.data();
        }
        for (uint32_t i = 0; i < length; ++i)
            out[i] = Fold(text[i]);
        m_units = out;
    }
    const uint16_t* units() const { return m_units; }
    uint32_t length() const { return m_length; }

private:
    uint16_t m_inline[64];
    std::vector<uint16_t> m_long;
    // Points into this object for up to 64 units, so a copy would still refer to the original's
    // buffer.
    const uint16_t* m_units;
    uint32_t m_length;
};

} // namespace funcnames

// The size must stay a power of two, because probing wraps with size - 1 as a mask.
XlsFuncNameIndex::XlsFuncNameIndex() : m_slots(1024, Slot{0, -1, 0, 0}) {}

const XlsFuncNameIndex::Slot* XlsFuncNameIndex::Lookup(const uint16_t* folded, uint32_t length,
                                                       uint32_t hash) const {
    const size_t mask = m_slots.size() - 1;
    // Ends only at a match or an empty slot, so it relies on Add keeping empty slots.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.number < 0)
            return &slot;
        if (slot.hash == hash && slot.length == length &&
            std::memcmp(m_text.data() + slot.offset, folded, length * sizeof(uint16_t)) == 0)
            return &slot;
    }
}

void XlsFuncNameIndex::Add(const uint16_t* name, int number) {
    // A negative number would mark the slot as empty.
    if (!name || number < 0)
        return;
    const funcnames::Folded folded(name, uint32_t(ucs2_len(name)));
    // Kept at most half full, so that a probe ends soon at an empty slot.
    if (2 * (m_count + 1) > m_slots.size()) {
        // With 1024 slots, 512 names fit and the next Add doubles to 2048. This comes before
        // Lookup, whose answer points into m_slots.
        std::vector<Slot> old(2 * m_slots.size(), Slot{0, -1, 0, 0});
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.number < 0)
                continue;
            size_t i = s.hash & mask;
            // Stored names are already distinct, so rehashing needs only a free slot, no text
            // comparison.
            while (m_slots[i].number >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    const uint32_t hash = funcnames::Hash(folded.units(), folded.length());
    const Slot* found = Lookup(folded.units(), folded.length(), hash);
    if (found->number >= 0)
        return;
    Slot& slot = m_slots[size_t(found - m_slots.data())];
    // The offset is the text's length before the append below.
    slot = Slot{hash, number, uint32_t(m_text.size()), folded.length()};
    m_text.append(reinterpret_cast<const char16_t*>(folded.units()), folded.length());
    ++m_count;
}

int XlsFuncNameIndex::Find(const uint16_t* text, int32_t length) const {
    if (!text || length < 0)
        return -1;
    const funcnames::Folded folded(text, uint32_t(length));
    const uint32_t hash = funcnames::Hash(folded.units(), folded.length());
    return Lookup(folded.units(), folded.length(), hash)->number;
}

const XlsFuncNameIndex& xls_func_table_index() {
    static const XlsFuncNameIndex* const index = [] {
        auto* made = new XlsFuncNameIndex();
        // Ascending order gives a repeated name its lowest number.
        for (int i = 0; i < xls_func_table_count; ++i)
            made->Add(xls_func_table[i].name, i);
        return made;
    }();
    return *index;
}
