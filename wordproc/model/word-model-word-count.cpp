// The word count: words, characters, characters with spaces and paragraphs of the selection, or
// of the main text when nothing (or only a caret) is selected. Only what is shown counts; a
// list paragraph's number counts as one word.
#include <algorithm>

#include "wordproc/model/word-model-base.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/selection.h"

namespace {

/// The counters and the two flags of the walk.
struct Counter {
    WordCountInfo* info;
    bool inWord = false;
    bool paragraphHasText = false;

    void Count(IDataProvider::DCharType type) {
        switch (type) {
        case IDataProvider::ctNormal:
        case IDataProvider::ctNonBreakingHyphen:
            if (!inWord)
                ++info->words;
            ++info->characters;
            ++info->charactersWithSpaces;
            inWord = true;
            paragraphHasText = true;
            break;
        case IDataProvider::ctSpace:
        case IDataProvider::ctLineBreak:
        case IDataProvider::ctTab:
        case IDataProvider::ctAbsoluteTab:
        case IDataProvider::ctNonBreakingSpace:
            ++info->charactersWithSpaces;
            inWord = false;
            break;
        case IDataProvider::ctParagraphEnd:
        case IDataProvider::ctCellEnd:
        case IDataProvider::ctPageBreak:
        case IDataProvider::ctColumnBreak:
            if (paragraphHasText)
                ++info->paragraphs;
            inWord = false;
            break;
        case IDataProvider::ctEmDash:
        case IDataProvider::ctEnDash:
        case IDataProvider::ctFootnoteReference:
        case IDataProvider::ctEndnoteReference:
            ++info->characters;
            ++info->charactersWithSpaces;
            inWord = false;
            break;
        default:
            break; // pictures, fields' marks, optional hyphens, generated items: not counted
        }
    }
};

/// The list follow codes that put a character between the number and the text.
constexpr uint32_t kFollowTab = 0;
constexpr uint32_t kFollowSpace = 1;

} // namespace

ResultCode DWordModelBase::GetWordCount(WordCountInfo* info) {
    if (!info)
        return kErrBadArgument;
    *info = WordCountInfo{};
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;

    DomainType domain = kDomainMain;
    uint32_t from = 0, to = 0;
    DSelection only{};
    if (m_selections->GetCount() == 1 && m_selections->GetAt(0, &only, true) == kResultOk &&
        only.start != only.end) {
        domain = m_selections->GetDomain();
        from = only.start;
        to = only.end;
    } else {
        uint32_t s = 0, e = 0;
        OSTX_TRY(GetDomainRange(kDomainMain, &s, &e));
        to = e - s;
    }
    SetDataDomain(domain);
    to = std::min(to, m_domainManager->GetCurrentDomainSize());

    Counter counter{info};
    VString number;
    VString levelText;
    for (uint32_t cp = from; cp < to;) {
        uint32_t paraStart = 0, paraEnd = 0;
        OSTX_TRY(GetVisibleParagraphBounds(domain, cp, &paraStart, &paraEnd));
        // A paragraph that does not move the walk on would repeat forever.
        const uint32_t paragraphEnd = std::min(to, std::max(paraEnd, cp + 1));
        counter.inWord = false;
        counter.paragraphHasText = false;
        for (uint32_t at = cp; at < paragraphEnd;) {
            uint32_t runStart = 0, runEnd = 0, reasons = 0;
            uint8_t displayable = 1;
            OSTX_TRY(GetDisplayableRange(domain, at, &runStart, &runEnd, &displayable, &reasons));
            const uint32_t runLimit = std::min(paragraphEnd, std::max(runEnd, at + 1));
            if (displayable && at == paraStart) {
                uint32_t alignment = 0, follow = 0;
                int8_t style = 0;
                OSTX_TRY(
                    GetAutoNumber(domain, at, &number, &alignment, &follow, &style, &levelText));
                if (!number.IsEmpty()) {
                    const uint32_t length = number.GetNumChars();
                    ++info->words;
                    info->characters += length;
                    info->charactersWithSpaces += length;
                    if (follow == kFollowTab || follow == kFollowSpace)
                        ++info->charactersWithSpaces;
                }
            }
            if (displayable) {
                for (uint32_t c = at; c < runLimit; ++c) {
                    DCharType type = ctNone;
                    uint32_t breakClass = 0;
                    OSTX_TRY(GetCharType(domain, c, &type, &breakClass));
                    counter.Count(type);
                }
            }
            at = runLimit;
        }
        cp = paragraphEnd;
    }
    return kResultOk;
}
