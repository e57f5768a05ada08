// The document's domains (main text, footnotes, headers, comments, endnotes, text boxes, header
// text boxes) follow one another in a single CP space. The domain manager holds the current
// domain and converts CPs between it and the document; the sizes come from the FIB.
#pragma once

#include <cstdint>

#include "wordproc/store/domain-map.h"
#include "wordproc/store/domain-type.h"

class IFib;

class DDomainManager {
public:
    /// Main text current, its size cached. The FIB is not owned.
    explicit DDomainManager(IFib* fib);

    DomainType GetCurrentDomain() const { return m_current; }
    /// The cached size of the current domain.
    uint32_t GetCurrentDomainSize() const { return m_size; }

    /// Makes `domain` current and caches its size (a value above 6 keeps the old size);
    /// `*changed` (may be null) tells whether it differed from the current one.
    void SetCurrentDomain(DomainType domain, bool* changed);
    /// Adds the sizes of the domains before the current one; above 6 the CP is unchanged.
    void DomainCP2DocumentCP(uint32_t cp, uint32_t* documentCp) const;
    /// Subtracts them (a negative result becomes 0); with `restrict` the result is clamped to
    /// the current domain's end.
    void DocumentCP2DomainCP(uint32_t cp, uint32_t* domainCp, bool restrict) const;
    /// Clamps `*cp` to the current domain's end (the end itself allowed); `isDomainCp` tells
    /// whether it counts from the domain's start or the document's.
    void RestrictOffset(uint32_t* cp, bool isDomainCp) const;
    /// Turns document CPs into domain CPs within [0, size]; either pointer may be null.
    void RestrictRangeToDomain(uint32_t* start, uint32_t* end) const;
    /// The domain holding a document CP; a CP past the text boxes counts as header text boxes.
    DomainType GetDomain(uint32_t cp) const;
    /// True for the domains a view shows on their own: main text, notes, comments, text boxes.
    static bool IsDisplayableDomain(DomainType domain);
    /// The document CP where the domain after `domain` begins.
    uint32_t GetNextDomainOffset(DomainType domain) const;
    /// Adds `delta` to the current domain's count in the FIB and to the cached size.
    void UpdateDomainSize(int32_t delta);

private:
    uint32_t SizeOf(DomainType domain) const;
    /// The sum of the sizes of domains 0 to `count` - 1.
    uint32_t SumBefore(unsigned count) const;

    IFib* m_fib;
    DomainType m_current = kDomainMain;
    uint32_t m_size = 0;
};

/// The domain seam of the change log and the saved state (IDomainMap) over a domain manager,
/// which stays the caller's.
class DDomainManagerMap : public IDomainMap {
public:
    explicit DDomainManagerMap(DDomainManager* domains) : m_domains(domains) {}

    DomainType GetCurrentDomain() override { return m_domains->GetCurrentDomain(); }
    void SetCurrentDomain(DomainType domain, bool* changed) override {
        m_domains->SetCurrentDomain(domain, changed);
    }
    unsigned DomainCP2DocumentCP(unsigned cp) override {
        uint32_t documentCp = 0;
        m_domains->DomainCP2DocumentCP(cp, &documentCp);
        return documentCp;
    }
    unsigned DocumentCP2DomainCP(unsigned cp, bool restrict) override {
        uint32_t domainCp = 0;
        m_domains->DocumentCP2DomainCP(cp, &domainCp, restrict);
        return domainCp;
    }
    DomainType GetDomain(unsigned documentCp) override { return m_domains->GetDomain(documentCp); }

private:
    DDomainManager* m_domains;
};
