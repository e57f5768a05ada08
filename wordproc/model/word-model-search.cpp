/*
 * Converts text between VString and plain UTF-16 units, finds a pattern in such units with or
 * without regard to case, and maps story numbers to view modes and back. A pattern goes through
 * SearchPattern once and then to FindUnits, which folds only the text, so both need the same
 * matchCase.
 */
#include "wordproc/model/word-model-search-imp.h"

namespace searchimp {

ResultCode ToUnits(const VString& text, std::u16string* out) {
    out->clear();
    if (text.IsEmpty())
        return kResultOk;
    if (text.GetEncoding() == VString::kEncodeUTF16LE) {
        const uint16_t* wide = text.GetWideStringPointer();
        out->assign(reinterpret_cast<const char16_t*>(wide), text.GetNumBytes() / 2);
        return kResultOk;
    }
    // Convert changes a string in place, so the caller's const text is copied first.
    VString copy;
    OSTX_TRY(copy.Copy(text));
    OSTX_TRY(copy.Convert(VString::kEncodeUTF16LE));
    out->assign(reinterpret_cast<const char16_t*>(copy.GetWideStringPointer()),
                copy.GetNumBytes() / 2);
    return kResultOk;
}

ResultCode FromUnits(const std::u16string& units, VString* out) {
    if (units.empty()) {
        out->Clear();
        return kResultOk;
    }
    return out->SetString(reinterpret_cast<const uint16_t*>(units.data()), unsigned(units.size()),
                          VString::kEncodeUTF16LE);
}

std::u16string SearchPattern(std::u16string_view pattern, bool matchCase) {
    std::u16string out(pattern);
    if (!matchCase)
        for (char16_t& c : out)
            c = char16_t(VString::FoldUnit(uint16_t(c)));
    return out;
}

size_t FindUnits(std::u16string_view text, std::u16string_view pattern, bool matchCase,
                 size_t from) {
    if (pattern.empty() || pattern.size() > text.size())
        return std::u16string_view::npos;
    if (matchCase)
        return text.find(pattern, from);
    // The last start at which the pattern still fits: 10 units of text and a pattern of 3 give 7,
    // so text[i + k] stays inside the text. The size test above keeps the subtraction from
    // wrapping.
    const size_t last = text.size() - pattern.size();
    const char16_t first = pattern[0];
    for (size_t i = from; i <= last; ++i) {
        if (char16_t(VString::FoldUnit(uint16_t(text[i]))) != first)
            continue;
        size_t k = 1;
        while (k < pattern.size() &&
               char16_t(VString::FoldUnit(uint16_t(text[i + k]))) == pattern[k])
            ++k;
        if (k == pattern.size())
            return i;
    }
    return std::u16string_view::npos;
}

} // namespace searchimp

pgw_view_mode MapDomainToViewMode(DomainType domain) {
    switch (uint32_t(domain)) {
    case 0:
        return kPgwViewMain;
    case 1:
        return kPgwViewFootnotes;
    case 3:
        return kPgwViewComments;
    case 4:
        return kPgwViewEndnotes;
    case 5:
        return kPgwViewTextBoxes;
    default:
        return kPgwViewNone;
    }
}

DomainType MapViewModeToDomain(pgw_view_mode view) {
    // Indexed by view: view 2 gives domain 3. A view of 5 or more gives 7, which
    // MapDomainToViewMode answers with kPgwViewNone.
    static constexpr uint32_t kStories[] = {0, 1, 3, 4, 5};
    const uint32_t v = uint32_t(view);
    return DomainType(v < 5 ? kStories[v] : 7);
}
