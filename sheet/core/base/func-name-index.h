// Worksheet function names looked up by text without regard to case: the names folded to upper
// case unit by unit (as ucs2_cmpi compares them) in an open-addressing hash table, each name
// answering the first function number added under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class XlsFuncNameIndex {
public:
    XlsFuncNameIndex();
    /// Adds a terminated name for a function number, unless a name that compares equal is
    /// there already: the first number added wins, as in a scan in number order. Null does
    /// nothing.
    void Add(const uint16_t* name, int number);
    /// The number of the name equal to text (length units), or -1.
    int Find(const uint16_t* text, int32_t length) const;

private:
    struct Slot {
        uint32_t hash;
        int32_t number; ///< -1: empty
        uint32_t offset;
        uint32_t length;
    };
    const Slot* Lookup(const uint16_t* folded, uint32_t length, uint32_t hash) const;

    std::vector<Slot> m_slots;
    std::u16string m_text; ///< the folded names end to end
    uint32_t m_count = 0;
};

/// The function table's own names, made once.
const XlsFuncNameIndex& xls_func_table_index();
