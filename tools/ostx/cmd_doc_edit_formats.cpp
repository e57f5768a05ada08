// ostx doc edit: the format, style and list lines. Character and paragraph attributes, line
// spacing, indents and lists go through the pgw_ functions as the screens call them; paragraph
// styles, which those functions do not carry, through the model.
#include <charconv>
#include <string>

#include "cmd_doc_edit.h"
#include "core/vstring.h"
#include "wordproc/store/para-format.h"

namespace doccmd {
namespace {

/// Reads "on"/"off", "1"/"0" or "true"/"false".
bool ReadSwitch(std::istringstream& in, bool* value) {
    std::string word;
    if (!(in >> word))
        return false;
    // The words match exactly and in lower case, so "On" or "yes" is refused. On a false return
    // `*value` keeps what the caller put there.
    if (word == "on" || word == "1" || word == "true")
        *value = true;
    else if (word == "off" || word == "0" || word == "false")
        *value = false;
    else
        return false;
    return true;
}

/// Reads a whole number (signed with `allowNegative`) and nothing else of its word.
bool ReadNumber(std::istringstream& in, long long* value, bool allowNegative) {
    std::string word;
    if (!(in >> word) || word.empty())
        return false;
    const char* end = word.data() + word.size();
    // from_chars takes a leading minus but no plus sign, so "+5" fails. The test `at == end`
    // refuses a word with a tail: "12pt" parses as 12 but stops at the "p".
    const auto [at, ec] = std::from_chars(word.data(), end, *value);
    // The limits let callers narrow the result to int32_t or uint32_t without losing anything;
    // 2147483647 passes, 2147483648 does not. A number refused here for its sign or size has
    // already been stored in `*value`, so callers must go by the return value and not by the
    // number.
    return ec == std::errc() && at == end && (allowNegative || *value >= 0) &&
           *value <= 0x7FFFFFFF && *value >= -0x7FFFFFFFLL;
}

/// The selection's character format from the engine, one attribute changed, set back.
/// char bold|italic|strike|double-strike|small-caps|caps|superscript|subscript on|off
/// char color|highlight RRGGBB; char size HALF-POINTS; char underline KIND; char font INDEX
ResultCode CharLine(EditSession& s, std::istringstream& in, const std::string&) {
    // One row per attribute. `kind` picks both how the argument is read and which typed setter of
    // the format receives it, so a new row needs the letter that fits the setter its attribute
    // takes.
    static const struct {
        const char* name;
        pgw_char_format_attribute attribute;
        char kind; // b boolean, u unsigned, c colour
    } attributes[] = {
        {"bold", kPgwCharBold, 'b'},
        {"italic", kPgwCharItalic, 'b'},
        {"strike", kPgwCharStrike, 'b'},
        {"double-strike", kPgwCharDoubleStrike, 'b'},
        {"small-caps", kPgwCharSmallCaps, 'b'},
        {"caps", kPgwCharAllCaps, 'b'},
        {"superscript", kPgwCharSuperscript, 'b'},
        {"subscript", kPgwCharSubscript, 'b'},
        {"color", kPgwCharTextColor, 'c'},
        {"highlight", kPgwCharHighlightColor, 'c'},
        {"font", kPgwCharFont, 'u'},
        {"size", kPgwCharFontSize, 'u'},
        {"underline", kPgwCharUnderline, 'u'},
    };
    std::string name;
    in >> name;
    // The matching row handles the line and returns from inside the loop; only a name that matches
    // no row reaches the error at the end.
    for (const auto& a : attributes) {
        if (name != a.name)
            continue;
        bool on = false;
        long long number = 0;
        std::string hex;
        // The argument is read and checked before a format is fetched from the engine, so a bad
        // word can return at once with nothing to release and the selection unchanged.
        if (a.kind == 'b' && !ReadSwitch(in, &on))
            return kErrBadArgument;
        if (a.kind == 'u' && !ReadNumber(in, &number, false))
            return kErrBadArgument;
        uint32_t rgb = 0;
        if (a.kind == 'c') {
            // The length and the digit set are tested first because from_chars would accept a
            // shorter number or stop quietly at the first foreign character.
            if (!(in >> hex) || hex.size() != 6 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return kErrBadArgument;
            // The conversion can't fail after the check above: six hex digits fit in 32 bits. Red
            // and blue then change places while green stays. For FF8000, red FF moves down to the
            // low byte, green 80 keeps the middle and blue 00 goes to the top, which gives
            // 0x0080FF.
            uint32_t value = 0;
            (void)std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            // Written as RRGGBB; the interface takes red in the low byte.
            rgb = (value >> 16 & 0xFF) | (value & 0xFF00) | (value & 0xFF) << 16;
        }
        pgw_char_format* format = nullptr;
        OSTX_TRY(pgw_file_get_character_format(s.engine, &format));
        // Once the format is held, failures are kept in `rc` instead of being returned, so that
        // the release below runs on each path.
        ResultCode rc = kResultOk;
        if (a.kind == 'b')
            rc = pgw_char_format_set_boolean_value(format, a.attribute, on);
        else if (a.kind == 'u')
            rc = pgw_char_format_set_uint_value(format, a.attribute, uint32_t(number));
        else
            rc = pgw_char_format_set_rgb_value(format, a.attribute, rgb);
        // The format goes back to the selection only if the attribute was accepted; the release
        // then follows either way, and its own result is dropped so that it can't hide the first
        // failure.
        if (rc == kResultOk)
            rc = pgw_file_set_character_format(s.engine, format);
        (void)pgw_release_character_format(&format);
        return rc;
    }
    return kErrBadArgument;
}

/// para alignment left|center|right|justify; para left-indent|right-indent TWIPS (signed);
/// para first-line-indent|hanging-indent|space-before|space-after TWIPS
ResultCode ParaLine(EditSession& s, std::istringstream& in, const std::string&) {
    // `isSigned` decides two things for a row: whether ReadNumber lets a minus through, and
    // whether the int or the uint setter is used. The two must agree, or a negative number would
    // be cast to a huge unsigned one.
    static const struct {
        const char* name;
        pgw_para_format_attribute attribute;
        bool isSigned;
    } attributes[] = {
        {"left-indent", kPgwParaLeftIndent, true},
        {"right-indent", kPgwParaRightIndent, true},
        {"first-line-indent", kPgwParaFirstLineIndent, false},
        {"hanging-indent", kPgwParaHangingIndent, false},
        {"space-before", kPgwParaSpaceBefore, false},
        {"space-after", kPgwParaSpaceAfter, false},
    };
    static const char* const alignments[] = {"left", "center", "right", "justify"};
    std::string name;
    in >> name;
    bool isSigned = false, found = false;
    // The starting value serves the alignment branch, which sets only `value` and `found`; the
    // other branch replaces it from the table.
    pgw_para_format_attribute attribute = kPgwParaAlignment;
    long long value = 0;
    if (name == "alignment") {
        std::string word;
        in >> word;
        // The position in `alignments` is the number handed to the engine, so the order of that
        // array matters: "left" gives 0 and "justify" gives 3. The limit of 4 must follow its
        // length.
        for (uint32_t i = 0; i < 4; ++i)
            if (word == alignments[i]) {
                value = i;
                found = true;
            }
    } else {
        // The loop runs on after a match, which is harmless while the names differ: the number is
        // read from the stream once. A repeated name would try to read a second word.
        for (const auto& a : attributes)
            if (name == a.name) {
                attribute = a.attribute;
                isSigned = a.isSigned;
                found = ReadNumber(in, &value, isSigned);
            }
    }
    // An unknown attribute name, an unknown alignment word and a number that is missing or
    // malformed all end here, before the engine is touched.
    if (!found)
        return kErrBadArgument;
    pgw_para_format* format = nullptr;
    OSTX_TRY(pgw_file_get_paragraph_format(s.engine, &format));
    // For example, "left-indent -720" goes through the int setter as -720, while
    // "first-line-indent -720" never gets this far, since ReadNumber refused the minus.
    ResultCode rc = isSigned ? pgw_para_format_set_int_value(format, attribute, int32_t(value))
                             : pgw_para_format_set_uint_value(format, attribute, uint32_t(value));
    if (rc == kResultOk)
        rc = pgw_file_set_paragraph_format(s.engine, format);
    (void)pgw_release_paragraph_format(&format);
    return rc;
}

/// line-spacing VALUE [exact|at-least]: VALUE in 240ths of a line, or twips with a kind.
ResultCode LineSpacingLine(EditSession& s, std::istringstream& in, const std::string&) {
    long long value = 0;
    // Without a kind, 240 is single spacing and 360 is one and a half lines. With "exact" or
    // "at-least" the same number is in twips, so 240 means 12 points.
    if (!ReadNumber(in, &value, false))
        return kErrBadArgument;
    std::string kind;
    in >> kind;
    // When the line ends after the number, `kind` stays empty, and that is the valid plain form.
    if (!kind.empty() && kind != "exact" && kind != "at-least")
        return kErrBadArgument;
    pgw_para_format* format = nullptr;
    OSTX_TRY(pgw_file_get_paragraph_format(s.engine, &format));
    // The two flags are at-least first, then exact. At most one is true because they test the same
    // word; with both false the value counts as a multiple of a line.
    ResultCode rc = pgw_para_format_set_line_spacing(format, uint32_t(value), kind == "at-least",
                                                     kind == "exact");
    if (rc == kResultOk)
        rc = pgw_file_set_paragraph_format(s.engine, format);
    (void)pgw_release_paragraph_format(&format);
    return rc;
}

/// list bullet|number [continue]: the first preset of that kind; list none removes lists.
ResultCode ListLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string kind, option;
    in >> kind >> option;
    // The option is checked before the kind and for each kind alike, so any other second word is
    // refused even after "none".
    if (!option.empty() && option != "continue")
        return kErrBadArgument;
    // -1 stands for "none"; 0 and 1 are passed to the engine as its list type.
    int type = -1;
    if (kind == "bullet")
        type = 0;
    else if (kind == "number")
        type = 1;
    else if (kind != "none")
        return kErrBadArgument;
    pgw_list_manager* manager = nullptr;
    OSTX_TRY(pgw_file_get_list_manager(s.engine, &manager));
    pgw_list_format* format = nullptr;
    ResultCode rc = kResultOk;
    // For "none" no preset is looked up and `format` stays null. Setting a null list format is how
    // the list is removed.
    if (type >= 0) {
        rc = pgw_list_manager_get_unique_list_format(manager, pgw_list_format_type(type), 0,
                                                     &format);
        // A success without a format must become an error here. Otherwise the null would go on to
        // the set call, and asking for bullets would remove the list instead.
        if (rc == kResultOk && format == nullptr)
            rc = kErrBadArgument; // no preset of that kind
    }
    if (rc == kResultOk)
        rc = pgw_file_set_list_format(s.engine, format, manager, option == "continue");
    // The format exists only if a preset was found, whereas the manager is held on each path that
    // gets this far. Both are released after the set call, which uses them.
    if (format)
        (void)pgw_release_list_format(&format);
    (void)pgw_release_list_manager(&manager);
    return rc;
}

/// style NAME: the paragraph style of that name (as the style list shows it) on the selection's
/// paragraphs.
ResultCode StyleLine(EditSession& s, std::istringstream&, const std::string& line) {
    // The name is taken from the whole line and not from the word stream, which would cut "Heading
    // 1" at the space.
    const std::u16string wanted = EditLineText(line);
    // An empty name is refused up front so that it can't match a style whose name is empty.
    if (wanted.empty())
        return kErrBadArgument;
    uint32_t count = 0;
    OSTX_TRY(s.model->GetNumStyles(&count));
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        pgw_style_type type{};
        if (s.model->GetStyleInformation(i, &name, &type) != kResultOk)
            continue; // an empty slot of the style sheet
        // The stored name is copied out one UTF-16 unit at a time so that it can be compared with
        // the wanted text. The comparison is exact, including upper and lower case.
        std::u16string have;
        for (unsigned c = 0; c < name.GetNumChars(); ++c)
            have.push_back(char16_t(name.GetUCharAt(c)));
        if (have != wanted)
            continue;
        // The style's index in the sheet is what a paragraph format refers to. Only the style is
        // marked as changed, so the other members of this fresh format aren't meant to be applied.
        // The first style with the name wins.
        DParaFormat format;
        format.m_style = i;
        format.SetAttributeChange(DParaFormat::kStyle, true);
        return s.model->SetParagraphFormat(&format);
    }
    return kErrBadArgument;
}

// clear-styles: takes no arguments, and words after it are not read. It goes to the model
// directly, like the style line.
ResultCode ClearStylesLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->ClearStyles();
}

// indent: one step further in, with the size of the step left to the engine; for an indent in
// twips there is the para line.
ResultCode IndentLine(EditSession& s, std::istringstream&, const std::string&) {
    return pgw_file_increase_indent(s.engine);
}

// outdent: the reverse step of indent, also through the engine.
ResultCode OutdentLine(EditSession& s, std::istringstream&, const std::string&) {
    return pgw_file_decrease_indent(s.engine);
}

// The first word of an edit line beside its handler. The handlers share one signature so that they
// fit in this table, which is why several leave the stream or the line unnamed.
const EditLine kFormatLines[] = {
    {"char", CharLine},     {"para", ParaLine},       {"line-spacing", LineSpacingLine},
    {"list", ListLine},     {"style", StyleLine},     {"clear-styles", ClearStylesLine},
    {"indent", IndentLine}, {"outdent", OutdentLine},
};

} // namespace

// The span points at an array that lives as long as the program, so the caller may keep it.
std::span<const EditLine> EditFormatLines() {
    return kFormatLines;
}

} // namespace doccmd
