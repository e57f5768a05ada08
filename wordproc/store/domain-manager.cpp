// Domain arithmetic is unsigned and wraps like the FIB's counts; clamping keeps results within
// the current domain where the callers ask for it.
#include "domain-manager.h"

#include "wordproc/store/fib.h"

DDomainManager::DDomainManager(IFib* fib) : m_fib(fib) {
    m_size = m_fib ? m_fib->GetMainTextCount() : 0;
}

uint32_t DDomainManager::SizeOf(DomainType domain) const {
    if (!m_fib)
        return 0;
    switch (domain) {
    case kDomainMain:
        return m_fib->GetMainTextCount();
    case kDomainFootnotes:
        return m_fib->GetFootnoteTextCount();
    case kDomainHeaders:
        return m_fib->GetHeaderTextCount();
    case kDomainComments:
        return m_fib->GetCommentTextCount();
    case kDomainEndnotes:
        return m_fib->GetEndnoteTextCount();
    case kDomainTextBoxes:
        return m_fib->GetTextboxTextCount();
    case kDomainHeaderTextBoxes:
        return m_fib->GetHeaderTextboxTextCount();
    }
    return 0;
}

// Walks the domains in enum order, which is also their CP order. With sizes 100, 20 and 5, a count
// of 2 gives 120; a count above kDomainCount gives the total of all domains.
uint32_t DDomainManager::SumBefore(unsigned count) const {
    uint32_t sum = 0;
    for (unsigned d = 0; d < count && d < kDomainCount; ++d)
        sum += SizeOf(static_cast<DomainType>(d));
    return sum;
}

void DDomainManager::SetCurrentDomain(DomainType domain, bool* changed) {
    const bool differs = domain != m_current;
    if (differs) {
        m_current = domain;
        if (domain < kDomainCount)
            m_size = SizeOf(domain);
    }
    if (changed)
        *changed = differs;
}

void DDomainManager::DomainCP2DocumentCP(uint32_t cp, uint32_t* documentCp) const {
    if (!documentCp)
        return;
    *documentCp = m_current < kDomainCount ? cp + SumBefore(m_current) : cp;
}

void DDomainManager::DocumentCP2DomainCP(uint32_t cp, uint32_t* domainCp, bool restrict) const {
    if (!domainCp)
        return;
    const uint32_t before = m_current < kDomainCount ? SumBefore(m_current) : 0;
    // The wrapped difference is read as signed, so a CP before the domain shows up as negative: 90
    // - 100 becomes -10 and then 0.
    const auto result = static_cast<int32_t>(cp - before);
    uint32_t out = result < 0 ? 0 : static_cast<uint32_t>(result);
    if (restrict)
        RestrictOffset(&out, true);
    *domainCp = out;
}

void DDomainManager::RestrictOffset(uint32_t* cp, bool isDomainCp) const {
    if (!cp)
        return;
    uint32_t limit = m_size;
    if (!isDomainCp)
        DomainCP2DocumentCP(m_size, &limit);
    if (*cp > limit)
        *cp = limit;
}

void DDomainManager::RestrictRangeToDomain(uint32_t* start, uint32_t* end) const {
    if (end) {
        // The end is clamped while it is still a document CP. With the domain at 100 and a size of
        // 20, the range 90 to 130 becomes 0 to 20: the end first stops at 120, and the start falls
        // to 0.
        RestrictOffset(end, false);
        DocumentCP2DomainCP(*end, end, true);
    }
    if (start)
        DocumentCP2DomainCP(*start, start, true);
}

DomainType DDomainManager::GetDomain(uint32_t cp) const {
    uint32_t sum = 0;
    for (unsigned d = 0; d < kDomainHeaderTextBoxes; ++d) {
        // `sum` is now the end of domain d, and the strict comparison gives a CP on a boundary to
        // the next domain that has text. With sizes 100, 0 and 5, CP 100 passes the empty
        // footnotes and lands in the headers.
        sum += SizeOf(static_cast<DomainType>(d));
        if (cp < sum)
            return static_cast<DomainType>(d);
    }
    return kDomainHeaderTextBoxes;
}

bool DDomainManager::IsDisplayableDomain(DomainType domain) {
    // 0x3B is binary 111011, so bit 2, the headers, is clear. The comparison comes first because
    // it also keeps the shift count below the width of the mask.
    return domain <= kDomainTextBoxes && ((0x3Bu >> domain) & 1u) != 0;
}

uint32_t DDomainManager::GetNextDomainOffset(DomainType domain) const {
    return SumBefore(domain < kDomainCount ? domain + 1u : kDomainCount);
}

void DDomainManager::UpdateDomainSize(int32_t delta) {
    if (m_fib) {
        switch (m_current) {
        case kDomainMain:
            m_fib->AdjustMainTextCount(delta);
            break;
        case kDomainFootnotes:
            m_fib->AdjustFootnoteTextCount(delta);
            break;
        case kDomainHeaders:
            m_fib->AdjustHeaderTextCount(delta);
            break;
        case kDomainComments:
            m_fib->AdjustCommentTextCount(delta);
            break;
        case kDomainEndnotes:
            m_fib->AdjustEndnoteTextCount(delta);
            break;
        case kDomainTextBoxes:
            m_fib->AdjustTextboxTextCount(delta);
            break;
        case kDomainHeaderTextBoxes:
            m_fib->AdjustHeaderTextboxTextCount(delta);
            break;
        }
    }
    // The cached size has to move with the FIB's count, or clamping would use the old end. A
    // negative delta works by wrapping: 50 plus the unsigned form of -3 is 47.
    m_size += static_cast<uint32_t>(delta);
}
