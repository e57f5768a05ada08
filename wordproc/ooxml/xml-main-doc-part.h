// The story parts that drive the first pass: the main document part (its body, then the text
// of its text boxes) and the notes and comments parts (their entries, put in the order in which
// the main text references them, so that the engine numbers texts as it numbers references).
#pragma once

#include <string>
#include <vector>

#include "wordproc/ooxml/xml-domain-part.h"

class DXmlMainDocPart : public DXmlDomainPart {
public:
    static constexpr unsigned kWindowSize = 32768;
    static constexpr unsigned kWindowPercent = 80;

    DXmlMainDocPart();

    /// Domain 0 parses the body, 5 the text boxes the body pass found; any other domain does
    /// nothing. 0x07370301 when the part has no `w:document`; 0x07370334 when the text-box
    /// texts do not match their anchors.
    OSTX_NODISCARD ResultCode ParseFile(const ParseDataObjects& objects, uint32_t byteBudget,
                                        bool* reachedEnd, DomainType domain);
};

class DXmlRefDocPart : public DXmlDomainPart {
public:
    static constexpr unsigned kWindowSize = 8192;
    static constexpr unsigned kWindowPercent = 80;

    DXmlRefDocPart();

    /// Domain 1 footnotes, 3 comments, 4 endnotes. 0x07370334 when the part has no root or a
    /// reference finds no text.
    OSTX_NODISCARD ResultCode ParseFile(const ParseDataObjects& objects, uint32_t byteBudget,
                                        bool* reachedEnd, DomainType domain, bool sort);
    /// Puts the entries named `entryName` in the order of `ids`; the bytes between entries stay.
    OSTX_NODISCARD ResultCode SortFileByIDs(const std::vector<std::string>* ids,
                                            const char* entryName);
};
