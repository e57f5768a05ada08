// Reading the formatting of the selection for the user interface: the character, paragraph and
// section formats of every selection, the first run filling the record and each further run
// marking the attributes it differs in as indeterminate. Shared by both document formats; the
// format's model supplies the runs.
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {
// The run and paragraph readers share their names with the selection's format operations.
inline IDataProvider* DataOf(DWordModelBase* model) {
    return model;
}
} // namespace

ResultCode DWordModelBase::ReadSelectionRun(DomainType domain, uint32_t cp, bool /*insertionPoint*/,
                                            uint32_t* runEnd, wdSmallCHP* chp) {
    return DataOf(this)->GetCharacterFormat(domain, cp, nullptr, runEnd, chp);
}

ResultCode DWordModelBase::GetCharacterFormat(DomainType domain, DCharFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    IStyleInfoProvider* styles = GetFormatStyleInfo();
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        if (s.start == s.end) {
            // What is typed at an insertion point takes the character before it, unless the
            // point starts its paragraph.
            uint32_t cp = s.start, paraStart = 0;
            wdSmallPAP pap;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, &paraStart, nullptr, &pap));
            if (cp > paraStart)
                --cp;
            wdSmallCHP chp;
            OSTX_TRY(ReadSelectionRun(domain, cp, true, nullptr, &chp));
            ConvertChpToCharFormat(&chp, format, !first, styles);
            first = false;
            continue;
        }
        for (uint32_t cp = s.start; cp < s.end;) {
            wdSmallCHP chp;
            uint32_t end = 0;
            OSTX_TRY(ReadSelectionRun(domain, cp, false, &end, &chp));
            ConvertChpToCharFormat(&chp, format, !first, styles);
            first = false;
            cp = end > cp ? end : cp + 1;
        }
    }
    return kResultOk;
}

ResultCode DWordModelBase::GetParagraphFormat(DomainType domain, DParaFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    IStyleInfoProvider* styles = GetFormatStyleInfo();
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        // Every paragraph from the one holding the start to the one holding the last character.
        const uint32_t last = s.end > s.start ? s.end - 1 : s.start;
        for (uint32_t cp = s.start;;) {
            wdSmallPAP pap;
            uint32_t end = 0;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, nullptr, &end, &pap));
            ConvertPapToParaFormat(&pap, format, !first, styles);
            first = false;
            if (end <= cp || end > last)
                break;
            cp = end;
        }
    }
    return kResultOk;
}

ResultCode DWordModelBase::GetSectionFormat(DomainType domain, DSectionFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        const uint32_t last = s.end > s.start ? s.end - 1 : s.start;
        for (uint32_t cp = s.start;;) {
            wdSmallSEP sep;
            uint32_t end = 0;
            OSTX_TRY(GetSectionProperties(domain, cp, nullptr, &end, &sep));
            ConvertSepToSectionFormat(&sep, format, !first);
            first = false;
            if (end <= cp || end > last)
                break;
            cp = end;
        }
    }
    return kResultOk;
}
