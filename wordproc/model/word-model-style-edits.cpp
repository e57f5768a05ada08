// Styles over the selection, shared by both document formats: clearing the styles of the
// selection (whole paragraphs go back to style 0, part of a paragraph loses its character
// formatting), the default character style that keeps hyperlink results recognisable, and the
// style that follows a paragraph's style after Return.
#include <algorithm>

#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {

/// The built-in character style of hyperlinks (the binary format's sti 85).
constexpr uint32_t kHyperlinkStyleId = 85;
/// The style index that stands for the default character style when the document has none.
constexpr uint32_t kNoDefaultCharStyle = 0xFFFFFFFD;
/// A hyperlink's result without a hyperlink style: blue and underlined.
constexpr uint32_t kHyperlinkBlue = 0xFF;

} // namespace

ResultCode DWordModelBase::ClearCurrentSelectionParagraphStyle(bool insertionPoint,
                                                               DSelection* range) {
    DParaFormat format;
    format.m_istd = 0;
    format.SetAttributeChange(DParaFormat::kIstd, true);
    if (insertionPoint)
        format.SetAttributeChange(DParaFormat::kKeepCharStyle, true);
    return SetParagraphFormatMultipleSelection(&format, range);
}

ResultCode DWordModelBase::ClearStyles() {
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;
    if (m_selections->GetCount() == 0)
        return kResultOk;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection combined{}, first{};
    OSTX_TRY(m_selections->GetAllCombined(&combined));
    OSTX_TRY(m_selections->GetAt(0, &first, true));
    combined = {std::min(combined.start, combined.end), std::max(combined.start, combined.end)};
    const bool insertionPoint = m_selections->GetCount() == 1 && combined.start == combined.end;
    // Whole paragraphs go back to style 0; part of one paragraph only loses its character
    // formatting.
    bool paragraphs = insertionPoint;
    if (!insertionPoint) {
        uint32_t paraStart = 0, paraEnd = 0;
        wdSmallPAP pap;
        OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, first.start, &paraStart, &paraEnd, &pap));
        paragraphs = combined.end > paraEnd || (first.start == paraStart && first.end == paraEnd);
    }
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    DSelection range{};
    ResultCode rc = kResultOk;
    if (paragraphs) {
        rc = ClearCurrentSelectionParagraphStyle(insertionPoint, &range);
    } else {
        range = combined;
        rc = SetDefaultCharacterStyle(&range);
    }
    if (rc == kResultOk && insertionPoint)
        rc = ClearInsertionPointFormatting();
    if (rc != kResultOk) {
        (void)ConditionallyEndLinkedChange();
        return rc;
    }
    return EndFormatEdit(position, range, true);
}

ResultCode DWordModelBase::SetDefaultCharacterStyle(const DSelection* domRange) {
    if (!domRange || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    uint32_t defaultStyle = kNoDefaultCharStyle;
    if (GetStyleIndexFromLocaleStyleId(PGWLocale::kDefaultParagraphFont, &defaultStyle) !=
        kResultOk)
        defaultStyle = kNoDefaultCharStyle;
    uint32_t linkStyle = 0;
    const bool hasLinkStyle =
        GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId(kHyperlinkStyleId), &linkStyle) ==
        kResultOk;
    const uint32_t start = std::min(domRange->start, domRange->end);
    const uint32_t end = std::max(domRange->start, domRange->end);
    // Field marks split the walk: the runs between them are formatted, the marks are not.
    bool inLink = false, inLinkResult = false;
    uint32_t segment = start;
    auto apply = [&](uint32_t from, uint32_t to) -> ResultCode {
        if (to <= from)
            return kResultOk;
        DCharFormat format;
        if (inLinkResult && !hasLinkStyle) {
            format.m_color = kHyperlinkBlue;
            format.SetAttributeChange(DCharFormat::kColor, true);
            format.m_underline = 1;
            format.SetAttributeChange(DCharFormat::kUnderline, true);
        } else {
            format.m_style = inLinkResult ? linkStyle : defaultStyle;
            format.SetAttributeChange(DCharFormat::kStyle, true);
        }
        DSelection doc{};
        m_domainManager->DomainCP2DocumentCP(from, &doc.start);
        m_domainManager->DomainCP2DocumentCP(to, &doc.end);
        OSTX_TRY(SetCharacterFormatSingleSelection(&format, &doc));
        SetDataDomain(domain);
        return kResultOk;
    };
    for (uint32_t cp = start; cp < end;) {
        uint32_t runEnd = 0;
        wdSmallCHP chp;
        OSTX_TRY(DataOf(this)->GetCharacterFormat(domain, cp, nullptr, &runEnd, &chp));
        runEnd = std::min(std::max(runEnd, cp + 1), end);
        // Field marks are special characters; look at each one of the run.
        for (uint32_t at = cp; at < runEnd; ++at) {
            DCharType type = ctNone;
            uint32_t breakClass = 0;
            OSTX_TRY(GetCharType(domain, at, &type, &breakClass));
            if (type != ctFieldBegin && type != ctFieldSeparator && type != ctFieldEnd)
                continue;
            OSTX_TRY(apply(segment, at));
            segment = at + 1;
            if (type == ctFieldBegin) {
                DFieldInfo info;
                OSTX_TRY(GetFieldInformation(domain, at, &info));
                inLink = info.m_type == DFieldInfo::kExternalHyperlink ||
                         info.m_type == DFieldInfo::kInternalHyperlink;
                inLinkResult = false;
            } else if (type == ctFieldSeparator) {
                inLinkResult = inLink;
            } else {
                inLink = inLinkResult = false;
            }
        }
        cp = runEnd;
    }
    return apply(segment, end);
}

ResultCode DWordModelBase::FollowStyle(uint32_t cp) {
    if (!m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    uint32_t dom = 0;
    m_domainManager->DocumentCP2DomainCP(cp, &dom, false);
    wdSmallPAP pap;
    uint32_t paraStart = 0, paraEnd = 0;
    OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, dom, &paraStart, &paraEnd, &pap));
    const uint16_t istd = uint16_t(pap.istd);
    uint16_t next = istd;
    OSTX_TRY(GetFollowStyle(istd, &next));
    if (next == istd)
        return kResultOk;
    // The new paragraph: its mark is the one the old paragraph had.
    const DSelection newParagraph{dom + 1, dom + 2};
    OSTX_TRY(SetDefaultCharacterStyle(&newParagraph));
    DParaFormat format;
    format.m_istd = next;
    format.SetAttributeChange(DParaFormat::kIstd, true);
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(newParagraph.start, &doc.start);
    m_domainManager->DomainCP2DocumentCP(newParagraph.end, &doc.end);
    OSTX_TRY(SetParagraphFormatSingleSelection(&format, &doc, true, false));
    SetDataDomain(domain);
    return kResultOk;
}
