/*
 * Computes edits to formula text as values: text views go in, new strings with ranges and carets
 * come out, and nothing is kept between calls. The character classes at the top feed the two tests
 * that look back from a position, and those, with the parenthesis count, decide which separator
 * the two insertion functions put in front of what they add. The caret scan is a separate single
 * pass that uses the letter class alone. Positions are clamped or checked against the text before
 * it is sliced, since carets and ranges come from the caller.
 */
#include "app/sheet/gridwell-entry-references.h"

#include "app/sheet/grid/header-helper.h"

#include <algorithm>
#include <vector>

namespace gridwell_entry {

bool isWhitespace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
           c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Disjoint from isAlphanumeric: the units left out of 0xA1 to 0xBF are exactly those that function
// accepts below 0xC0. Keep both lists in step, or one character would count as both an operand and
// an operator.
bool isPunctuationOrSymbol(char16_t c) {
    if (c < 0x80)
        return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    // Latin-1 signs, general punctuation, currency, arrows, mathematical and technical signs,
    // box drawing and shapes, CJK punctuation, full-width ASCII punctuation.
    return (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 &&
            c != 0xB9 && c != 0xBA && c != 0xBC && c != 0xBD && c != 0xBE) ||
           c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x2027) ||
           (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20CF) ||
           (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x3001 && c <= 0x3003) ||
           (c >= 0x3008 && c <= 0x3020) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

// From 0xC0 up this answers by exclusion, so a sign missing from isPunctuationOrSymbol counts as a
// letter here and changes where a plus or a comma goes.
bool isAlphanumeric(char16_t c) {
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (c < 0xC0)
        return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA ||
               c == 0xBC || c == 0xBD || c == 0xBE;
    // Letters of the other scripts; the surrogate halves of characters beyond the Basic
    // Multilingual Plane count as letters too, so a name never breaks inside one.
    return !isWhitespace(c) && !isPunctuationOrSymbol(c) && c != 0xFEFF && !(c >= 0x2000 && c <= 0x206F);
}

bool isCharacterPositionInArgumentList(size_t position, std::u16string_view text) {
    const size_t end = std::min(position, text.size());
    // Signed, because an unmatched ")" takes the count below zero, which also reads as outside a
    // list.
    long depth = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == u'(')
            ++depth;
        else if (text[i] == u')')
            --depth;
    }
    return depth > 0;
}

namespace {

/// The index of the last non-blank character before `position`, or none.
std::optional<size_t> LastNonBlank(size_t position, std::u16string_view text) {
    size_t i = std::min(position, text.size());
    while (i > 0) {
        // `i` stands one past the candidate, so stepping down before the read keeps the index in
        // range and the unsigned value from wrapping at 0.
        --i;
        if (!isWhitespace(text[i]))
            return i;
    }
    return std::nullopt;
}

} // namespace

bool characterPositionRequiresComma(size_t position, std::u16string_view text) {
    const std::optional<size_t> b = LastNonBlank(position, text);
    if (!b)
        return false;
    const size_t end = std::min(position, text.size());
    // Searches the same clamped prefix as LastNonBlank. Without a "(" the result is npos, which no
    // index equals.
    const size_t open = text.substr(0, end).rfind(u'(');
    const char16_t c = text[*b];
    return c != u'=' && *b != open && !isPunctuationOrSymbol(c);
}

bool characterPositionRequiresPlus(size_t position, std::u16string_view text) {
    const std::optional<size_t> b = LastNonBlank(position, text);
    if (!b)
        return false;
    // ")" is in the punctuation class, so it needs its own test. "=A1" at 3 asks for a plus,
    // "=A1*" at 4 does not.
    return isAlphanumeric(text[*b]) || text[*b] == u')';
}

std::u16string referenceText(gdw_cell_reference first, gdw_cell_reference last,
                             bool fullContentHeight, bool fullContentWidth) {
    auto column = [](int32_t c) { return toUtf16(HeaderHelper::columnLabel(c)); };
    // Engine rows count from 0, so row 2 prints as "3". Widening before the addition keeps the
    // largest int32_t from overflowing.
    auto row = [](int32_t r) { return toUtf16(std::to_string(int64_t(r) + 1)); };
    // The order of the cases matters: a single cell keeps its cell form whatever the flags say,
    // and a range with both flags set is written as columns, because height is tested before
    // width.
    if (first.column == last.column && first.row == last.row)
        return column(first.column) + row(first.row);
    if (fullContentHeight)
        return column(first.column) + u":" + column(last.column);
    if (!fullContentWidth)
        return column(first.column) + row(first.row) + u":" + column(last.column) + row(last.row);
    return row(first.row) + u":" + row(last.row);
}

std::optional<TextEdit> insertCellReference(std::u16string_view text, TextRange selection,
                                            std::u16string_view reference,
                                            std::u16string_view delimiter) {
    const size_t at = selection.location;
    if (at == 0 || at == kNotFound || at > text.size())
        return std::nullopt;
    // Compared by subtraction, as location plus length could wrap; `at` is already known to lie
    // within the text.
    const size_t length = std::min(selection.length, text.size() - at);
    std::u16string inserted;
    if (isCharacterPositionInArgumentList(at, text)) {
        if (characterPositionRequiresComma(at, text))
            inserted = std::u16string(delimiter);
    } else if (characterPositionRequiresPlus(at, text)) {
        inserted = u"+";
    }
    inserted += reference;
    TextEdit edit;
    edit.text = std::u16string(text.substr(0, at)) + inserted + std::u16string(text.substr(at + length));
    // The range takes in the separator, so removeRange on it drops both together. Picking B2 at 7
    // in "=SUM(A1" with "," inserts ",B2": the range is {7, 3} and the caret 10.
    edit.inserted = {at, inserted.size()};
    edit.caret = at + inserted.size();
    return edit;
}

std::optional<std::u16string> removeRange(std::u16string_view text, TextRange range) {
    // The location is tested first so that the subtraction cannot wrap. An empty range at the very
    // end passes and gives the text back unchanged.
    if (!range.found() || range.location > text.size() ||
        range.length > text.size() - range.location)
        return std::nullopt;
    return std::u16string(text.substr(0, range.location)) +
           std::u16string(text.substr(range.location + range.length));
}

FunctionInsertion insertFunctionText(std::u16string_view text, TextRange range,
                                     bool editorFocused, std::u16string_view signature) {
    const size_t open = signature.find(u'(');
    // Keeps the "(" and drops the argument names: "SUM(number1,number2,...)" becomes "SUM(" and
    // then "SUM()". A signature without a parenthesis gets both added.
    std::u16string call(signature.substr(0, open == std::u16string_view::npos ? signature.size()
                                                                              : open + 1));
    if (open == std::u16string_view::npos)
        call += u'(';
    call += u')';
    FunctionInsertion out;
    if (editorFocused && !text.empty() && text[0] == u'=') {
        size_t at = range.location;
        size_t length = range.length;
        if (at == kNotFound || at > text.size()) {
            at = text.size();
            length = 0;
        }
        length = std::min(length, text.size() - at);
        if (isCharacterPositionInArgumentList(at, text)) {
            if (characterPositionRequiresComma(at, text))
                call = u", " + call;
        } else if (characterPositionRequiresPlus(at, text)) {
            call = u"+" + call;
        }
        out.formula = true;
        out.range = {at, length};
        out.inserted = call;
        out.text = std::u16string(text.substr(0, at)) + call + std::u16string(text.substr(at + length));
        // One unit back from the end, before the closing ")". SUM inserted at 3 in "=A1" gives
        // "=A1+SUM()" with the caret at 3 + 6 - 1 = 8.
        out.caret = at + call.size() - 1;
        return out;
    }
    out.range = {0, text.size()};
    out.inserted = u"=" + call;
    out.text = out.inserted;
    out.caret = out.text.size() - 1;
    return out;
}

// The stack holds the open calls from outermost to innermost, each with its own argument count.
// With the caret at the end of "=IF(A1,SUM(B1," the answer is SUM with argument 1; a ")" in place
// of the last comma brings back IF, still at argument 1.
std::optional<OpenFunction> functionAtCaret(std::u16string_view text, size_t caret) {
    const size_t end = std::min(caret, text.size());
    std::vector<OpenFunction> stack;
    std::u16string name;
    // Only the parity counts: a doubled quote inside a string flips it twice, so the scan stays
    // inside the string.
    unsigned quotes = 0;
    for (size_t i = 0; i < end; ++i) {
        const char16_t c = text[i];
        if (c == u'"') {
            ++quotes;
            continue;
        }
        if (quotes % 2 == 1)
            continue;
        if (c == u')') {
            if (!stack.empty())
                stack.pop_back();
            name.clear();
        } else if (c == u',') {
            if (!stack.empty())
                ++stack.back().argument;
            name.clear();
        } else if (c == u'(') {
            if (!name.empty())
                stack.push_back({name, 0});
            name.clear();
        } else if (isAlphanumeric(c)) {
            name += c;
        } else {
            // Operators, blanks and "=" end the run, so "=A1+SUM(" opens SUM and not A1SUM.
            name.clear();
        }
    }
    if (stack.empty())
        return std::nullopt;
    return stack.back();
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The default stands when no branch matches: a stray byte or a sequence cut off by the end
        // of the input yields one replacement character and advances a single byte, so the loop
        // always moves on.
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((b & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
            cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
            n = 4;
        }
        i += n;
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits
        // into 0xD83D and 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            // Four bytes can encode more than 0x10FFFF; such values become the replacement
            // character as well.
            out += char16_t(cp > 0xFFFF ? 0xFFFD : cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // Joins a high half with the low half after it, reversing the split in toUtf16, so the
        // pair comes out as one four-byte sequence. The extra step of `i` skips the low half
        // already used.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // The lead byte carries the top bits and each following byte six more: 0xE9 becomes
            // 0xC3 0xA9.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace gridwell_entry
