/*
 * Resets the page-size record to its defaults and switches single indeterminate bits in a mask,
 * leaving the other attribute's bit alone.
 */
#include "wordproc/store/section-format.h"

void DSectionFormat::Clear() {
    m_changed = 0;
    m_indeterminate = 0;
    m_pageWidth = kDefaultPageWidth;
    m_pageHeight = kDefaultPageHeight;
}

void DSectionFormat::SetAttributeIndeterminate(Attribute attribute, bool indeterminate) {
    const uint32_t bit = Bit(attribute);
    m_indeterminate = indeterminate ? (m_indeterminate | bit) : (m_indeterminate & ~bit);
}
