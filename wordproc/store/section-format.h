// The section format record that the engine exchanges with its views: only the page size is
// modelled, each value with a changed and an indeterminate bit.
#pragma once

#include <cstdint>

class DSectionFormat {
public:
    enum Attribute : uint32_t { kPageWidth = 0, kPageHeight = 1 };
    static constexpr uint32_t kBitPageWidth = 0x1;
    static constexpr uint32_t kBitPageHeight = 0x2;
    /// Letter size, in twips.
    static constexpr int16_t kDefaultPageWidth = 12240;
    static constexpr int16_t kDefaultPageHeight = 15840;

    DSectionFormat() { Clear(); }

    /// No changed or indeterminate bits; the default page size.
    void Clear();
    /// Sets or clears the attribute's indeterminate bit; an attribute without a bit is ignored.
    void SetAttributeIndeterminate(Attribute attribute, bool indeterminate);
    bool IsAttributeIndeterminate(Attribute attribute) const {
        return (m_indeterminate & Bit(attribute)) != 0;
    }
    static uint32_t Bit(Attribute attribute) {
        return attribute == kPageWidth    ? kBitPageWidth
               : attribute == kPageHeight ? kBitPageHeight
                                          : 0;
    }

    uint32_t m_changed = 0;
    uint32_t m_indeterminate = 0;
    int16_t m_pageWidth = kDefaultPageWidth;
    int16_t m_pageHeight = kDefaultPageHeight;
};
