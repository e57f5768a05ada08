// The rules of formula entry that need no toolkit: where a separator goes before a picked
// reference or an inserted function, the text of a picked reference, the insertion and removal
// of references and functions, and which function's argument list the caret stands in. Texts
// are UTF-16, positions and ranges count UTF-16 units, as the editors and the engine do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/engine/gdw.h"

namespace gridwell_entry {

/// The platform's not-found location.
inline constexpr size_t kNotFound = SIZE_MAX;

struct TextRange {
    size_t location = kNotFound;
    size_t length = 0;
    bool found() const { return location != kNotFound; }
    bool operator==(const TextRange&) const = default;
};

/// The characters before `position` open more "(" than they close (quotes not considered).
bool isCharacterPositionInArgumentList(size_t position, std::u16string_view text);
/// An argument separator must precede what is inserted at `position`: the last non-blank
/// character before it is neither "=", nor the last "(" before it, nor punctuation or a symbol.
bool characterPositionRequiresComma(size_t position, std::u16string_view text);
/// A plus must precede what is inserted at `position`: the last non-blank character before it
/// is a letter, a digit or ")".
bool characterPositionRequiresPlus(size_t position, std::u16string_view text);

/// The text of a picked range in A1 style: one cell "B3"; as tall as the content "B:D"; not as
/// wide as the content "B3:D7"; else whole rows "3:7".
std::u16string referenceText(gdw_cell_reference first, gdw_cell_reference last,
                             bool fullContentHeight, bool fullContentWidth);

/// An edit of the formula text: the new text, the range the edit inserted, the caret after it.
struct TextEdit {
    std::u16string text;
    TextRange inserted;
    size_t caret = 0;
};

/// Replaces `selection` of `text` by `reference`, preceded by `delimiter` inside an argument
/// list where a separator is needed, or by "+" outside one where a plus is. None with the caret
/// before the "=" (location 0) or a selection outside the text.
std::optional<TextEdit> insertCellReference(std::u16string_view text, TextRange selection,
                                            std::u16string_view reference,
                                            std::u16string_view delimiter);

/// `text` without `range`; none when the range reaches past its end or is not found.
std::optional<std::u16string> removeRange(std::u16string_view text, TextRange range);

/// Inserting a catalogue signature ("SUM(number1,number2,...)") as "SUM()".
struct FunctionInsertion {
    /// The formula case: the range of the text is replaced by `inserted`; otherwise the whole
    /// text is replaced (`range` 0 to the old length) by "=" and the function.
    bool formula = false;
    TextRange range;
    std::u16string inserted;
    std::u16string text;
    /// Between the parentheses.
    size_t caret = 0;
};
/// `editorFocused`: one of the bar's editors had the focus. In a formula the function takes
/// ", " before it inside an argument list where a separator is needed (whatever the locale),
/// "+" outside one where a plus is. A range outside the text is taken as the caret at its end.
FunctionInsertion insertFunctionText(std::u16string_view text, TextRange range,
                                     bool editorFocused, std::u16string_view signature);

/// The innermost function whose argument list holds the caret, and the argument's index.
struct OpenFunction {
    std::u16string name;
    int argument = 0;
    bool operator==(const OpenFunction&) const = default;
};
/// Scans the text before `caret`: names are runs of letters and digits, a "(" after a name
/// opens it, "," moves to the next argument, ")" closes; text inside double quotes is skipped.
std::optional<OpenFunction> functionAtCaret(std::u16string_view text, size_t caret);

// Character classes, as the platform's character sets answer them for the common scripts.
bool isWhitespace(char16_t c);
bool isAlphanumeric(char16_t c);
bool isPunctuationOrSymbol(char16_t c);

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view text);

} // namespace gridwell_entry
