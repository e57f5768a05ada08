// The text domains of a binary Word document: the main text and the sub-documents that follow
// it in CP order ([MS-DOC] 2.3.1 to 2.3.7).
#pragma once

#include <cstdint>

enum DomainType : uint32_t {
    kDomainMain = 0,
    kDomainFootnotes = 1,
    kDomainHeaders = 2,
    kDomainComments = 3,
    kDomainEndnotes = 4,
    kDomainTextBoxes = 5,
    kDomainHeaderTextBoxes = 6,
};

/// The number of domains; lists kept per domain are indexed 0 to kDomainCount - 1.
constexpr unsigned kDomainCount = 7;
