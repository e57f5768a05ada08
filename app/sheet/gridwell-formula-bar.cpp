/*
 * Judges edits to the formula bar's text, turns line feeds into spaces and picks a keyboard type
 * from the whole text or the character before the caret, each from its arguments alone with no
 * state kept.
 */
#include "app/sheet/gridwell-formula-bar.h"

#include "app/sheet/gridwell-entry-references.h"

#include <algorithm>

namespace gridwell_formula_bar {

EditDecision decideEdit(size_t currentLength, size_t replacedLength,
                        std::u16string_view replacement) {
    // Return and Tab are never inserted, so a full text can still be committed with them.
    if (replacement == u"\n")
        return EditDecision::kReturn;
    if (replacement == u"\t")
        return EditDecision::kTab;
    // Capped first, since the unsigned subtraction below would wrap if the range reached past the
    // text.
    replacedLength = std::min(replacedLength, currentLength);
    const size_t newLength = currentLength - replacedLength + replacement.size();
    // With 5000 units present, replacing 10 by 4 gives 4994 and passes, while replacing 4 by 10
    // gives 5006 and is refused.
    if (newLength > kFormulaBarLimit && newLength > currentLength)
        return EditDecision::kRefuse;
    return EditDecision::kAllow;
}

bool replaceLineFeeds(std::u16string& text) {
    bool any = false;
    for (char16_t& c : text) {
        if (c == u'\n') {
            c = u' ';
            any = true;
        }
    }
    return any;
}

int keyboardTypeForText(std::u16string_view text) {
    if (text.empty())
        return 0;
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })
               ? 2
               : 0;
}

int keyboardTypeBeforeCaret(std::u16string_view text, size_t caret) {
    if (caret == 0 || caret > text.size())
        return 0;
    const char16_t c = text[caret - 1];
    return (c >= u'0' && c <= u'9') || gridwell_entry::isPunctuationOrSymbol(c) ? 2 : 0;
}

} // namespace gridwell_formula_bar
