// What the change log, the selections and the saved state ask of the document's domains: the
// current domain and the mapping of CPs between a domain and the whole document. The model
// hands in an adapter over its domain manager; keeping the store's objects on this narrow seam
// lets them be loaded and tested without a FIB.
#pragma once

#include "wordproc/store/domain-type.h"

class IDomainMap {
public:
    virtual ~IDomainMap() = default;
    virtual DomainType GetCurrentDomain() = 0;
    /// Makes `domain` current; `changed` (may be null) tells whether it differed.
    virtual void SetCurrentDomain(DomainType domain, bool* changed) = 0;
    /// A CP of the current domain as a document CP.
    virtual unsigned DomainCP2DocumentCP(unsigned cp) = 0;
    /// A document CP as a CP of the current domain (0 when it lies before the domain); with
    /// `restrict` clamped to the domain's end.
    virtual unsigned DocumentCP2DomainCP(unsigned cp, bool restrict) = 0;
    /// The domain holding a document CP.
    virtual DomainType GetDomain(unsigned documentCp) = 0;
};
