// The rules the formula bar's two editors apply to every change, free of the toolkit: the
// length limit, Return and Tab (handled, never inserted) and line feeds pasted into the
// one-line text (made spaces). The screen's edit filters (gridwell-entry.h) ask these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gridwell_formula_bar {

/// The most UTF-16 units a change may lengthen the bar's text to.
inline constexpr size_t kFormulaBarLimit = 4095;

enum class EditDecision {
    kAllow,
    /// The change would lengthen the text past the limit; nothing changes.
    kRefuse,
    /// Return or Tab: commit and move; the character is not inserted.
    kReturn,
    kTab,
};

/// What to do with replacing `replacedLength` units of a `currentLength`-unit text by
/// `replacement`. Only a change that lengthens the text past the limit is refused, so that a
/// longer cell read from a file can still be shortened or edited without growing.
EditDecision decideEdit(size_t currentLength, size_t replacedLength, std::u16string_view replacement);

/// `text` with every line feed made a space; whether any was.
bool replaceLineFeeds(std::u16string& text);

/// The keyboard for a text: numbers and punctuation (2) when it is digits only, else default (0).
int keyboardTypeForText(std::u16string_view text);
/// The keyboard after leaving the expanded bar: 2 when the character before the caret is a
/// digit or punctuation, else 0.
int keyboardTypeBeforeCaret(std::u16string_view text, size_t caret);

} // namespace gridwell_formula_bar
