// The word screen's formatting commands: bold, italic and underline, alignment, indent, lists,
// the font and the colours, and the formats behind the toolbar's popup state. Each command
// takes the file lock once and makes all of its engine calls under it.
#include "appbase/console-log.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "app/views/text-attributes-pick.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace pagewell_document_formatting {

/// Releases a character format handle when the command ends, however it ends.
struct CharFormat {
    // The engine fills this field through its address. Declare the holder after the lock guard:
    // locals are destroyed in reverse order, so the handle goes back while the lock is still held.
    // Do not copy a holder, since both copies would release the same handle.
    pgw_char_format* handle = nullptr;
    ~CharFormat() { pgw_release_character_format(&handle); }
};
// The same holder for a paragraph format, released on every way out of the scope that declares it.
struct ParaFormat {
    pgw_para_format* handle = nullptr;
    ~ParaFormat() { pgw_release_paragraph_format(&handle); }
};
// For a list format the handle may rightly stay null: the toggle below reads null as a selection
// that has no list format.
struct ListFormat {
    pgw_list_format* handle = nullptr;
    ~ListFormat() { pgw_release_list_format(&handle); }
};
// Declared before the list formats that are used with it, so it is destroyed after them.
struct ListManager {
    pgw_list_manager* handle = nullptr;
    ~ListManager() { pgw_release_list_manager(&handle); }
};

/// The name of font `index` as UTF-8; empty when the engine has none. The buffer takes names of
/// up to 255 units; a longer one comes back cut there, terminated.
std::string FontName(pgw_file* file, uint32_t index) {
    uint16_t buffer[256] = {};
    int32_t needed = 0;
    // A failed lookup gives an empty string and no error, so a caller filling a list still gets
    // one entry per index.
    if (pgw_file_get_font_name(file, index, buffer, 256, &needed) != kResultOk)
        return {};
    return AttributeUtf16ToUtf8(buffer, 256);
}

/// A colour component from 0 to 1 as a byte, truncated as the palette's values expect (a
/// component read back as byte / 255 gives the same float).
uint32_t ComponentByte(float value) {
    // Written as a negated test so that NaN, which fails every comparison, also ends here as 0 and
    // never reaches the cast below.
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    // The small addend lifts a product that rounding left just under a whole number, so truncation
    // does not lose a step. It is too small to round up an ordinary fraction: 0.5 gives 127.5001
    // and so 127.
    return uint32_t(value * 255.0f + 1e-4f);
}

} // namespace pagewell_document_formatting

// True just for a plain text file; with no file at all the groups count as enabled.
bool PagewellDocumentViewController::formattingGroupsDisabled() const {
    return m_file != nullptr && m_file->fileType() == kPagewellFileText;
}

// Hands the caller a format handle that it owns and must give back through endUpdateOfGroup with
// the same group number. The lock covers only the fetch; the state readers below take it again for
// themselves. Null means no open file, a failed fetch or a group that has no format here.
void* PagewellDocumentViewController::beginUpdateOfGroup(int group) {
    if (m_file == nullptr || !m_file->fileOpen())
        return nullptr;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (group == wordscreen::kCharacterGroup) {
        pgw_char_format* format = nullptr;
        if (pgw_file_get_character_format(m_file->file(), &format) != kResultOk)
            return nullptr;
        return format;
    }
    if (group == wordscreen::kParagraphGroup) {
        pgw_para_format* format = nullptr;
        if (pgw_file_get_paragraph_format(m_file->file(), &format) != kResultOk)
            return nullptr;
        return format;
    }
    return nullptr;
}

// The context carries no type of its own, so the group decides which release function gets it. It
// must be the group that was passed to beginUpdateOfGroup, or the handle goes to the wrong release
// call.
void PagewellDocumentViewController::endUpdateOfGroup(int group, void* context) {
    if (context == nullptr || m_file == nullptr)
        return;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (group == wordscreen::kCharacterGroup) {
        auto* format = static_cast<pgw_char_format*>(context);
        pgw_release_character_format(&format);
    } else if (group == wordscreen::kParagraphGroup) {
        auto* format = static_cast<pgw_para_format*>(context);
        pgw_release_paragraph_format(&format);
    }
}

// Reads the three toggle states from a format the caller keeps. A read that does not succeed shows
// as off, so a partly bold selection, for which the engine returns the mixed code, leaves the bold
// segment unlit.
wordscreen::CharacterSegmentsState
PagewellDocumentViewController::updateBoldItalicUnderlineStateWithCharFormat(
    pgw_char_format* format) {
    wordscreen::CharacterSegmentsState state;
    if (format == nullptr || m_file == nullptr)
        return state;
    std::lock_guard<PagewellFile> hold(*m_file);
    bool value = false;
    state.bold =
        pgw_char_format_get_boolean_value(format, kPgwCharBold, &value) == kResultOk && value;
    value = false;
    state.italic =
        pgw_char_format_get_boolean_value(format, kPgwCharItalic, &value) == kResultOk && value;
    uint32_t underline = 0;
    // Underline is a number rather than a flag, so each non-zero kind lights the segment.
    state.underline =
        pgw_char_format_get_uint_value(format, kPgwCharUnderline, &underline) == kResultOk &&
        underline != 0;
    return state;
}

// Returns the engine's alignment number, -1 when the selected paragraphs differ, and 0 when there
// is no format or the read fails in another way.
int PagewellDocumentViewController::updateAlignmentStateWithParaFormat(pgw_para_format* format) {
    if (format == nullptr || m_file == nullptr)
        return 0;
    std::lock_guard<PagewellFile> hold(*m_file);
    uint32_t alignment = 0;
    const ResultCode rc = pgw_para_format_get_uint_value(format, kPgwParaAlignment, &alignment);
    // Tested before the general failure check, which would otherwise turn a mixed selection into
    // alignment 0.
    if (rc == kErrMixedAttribute)
        return -1;
    if (rc != kResultOk)
        return 0;
    return int(alignment);
}

void PagewellDocumentViewController::boldItalicUnderlineSelected(int segment) {
    // The position in this table is the segment number: 0 bold, 1 italic, 2 underline. The range
    // check below must match its length.
    static constexpr pgw_char_format_attribute kBySegment[] = {kPgwCharBold, kPgwCharItalic,
                                                               kPgwCharUnderline};
    if (segment < 0 || segment > 2)
        return;
    toggleCharFormatAttribute(kBySegment[segment]);
}

// Reads the selection's format, flips one attribute in it and writes the format back; each step
// runs only if the one before succeeded. With no open file it returns success without calling
// formattingDidFinish. Otherwise that callback runs even after an error.
ResultCode
PagewellDocumentViewController::toggleCharFormatAttribute(pgw_char_format_attribute attribute) {
    if (m_file == nullptr || !m_file->fileOpen())
        return kResultOk;
    ResultCode rc = kResultOk;
    {
        // The inner block ends the lock before handleError and formattingDidFinish run, so neither
        // is called with this lock held.
        std::lock_guard<PagewellFile> hold(*m_file);
        pagewell_document_formatting::CharFormat format;
        rc = pgw_file_get_character_format(m_file->file(), &format.handle);
        // Attributes in this range are read and written as booleans. For a partly bold selection
        // the mixed code becomes value false with success, so true is written and all of it turns
        // bold; the next call reads true and clears it.
        if (rc == kResultOk && attribute >= kPgwCharBold && attribute <= kPgwCharSubscript) {
            bool value = false;
            rc = pgw_char_format_get_boolean_value(format.handle, attribute, &value);
            // A selection only partly so is made wholly so.
            if (rc == kErrMixedAttribute)
                value = false, rc = kResultOk;
            if (rc == kResultOk)
                rc = pgw_char_format_set_boolean_value(format.handle, attribute, !value);
        } else if (rc == kResultOk && attribute == kPgwCharUnderline) {
            uint32_t value = 0;
            rc = pgw_char_format_get_uint_value(format.handle, attribute, &value);
            if (rc == kErrMixedAttribute)
                value = 0, rc = kResultOk;
            // Any kind of underline (double, dotted, ...) counts as on and is removed.
            if (rc == kResultOk)
                rc = pgw_char_format_set_uint_value(format.handle, attribute, value == 0 ? 1 : 0);
        } else if (rc == kResultOk) {
            // An attribute that is neither in the boolean range nor underline is refused: the
            // document is not written, and the error is reported below.
            rc = kErrBadArgument;
        }
        if (rc == kResultOk)
            rc = pgw_file_set_character_format(m_file->file(), format.handle);
    }
    if (rc != kResultOk)
        handleError(rc);
    if (formattingDidFinish)
        formattingDidFinish();
    return rc;
}

// The segment number is written as the engine's alignment value without translation, so the order
// of the segments must follow the engine's numbering. A segment outside 0 to 4 is ignored and
// reported as success.
ResultCode PagewellDocumentViewController::alignmentSelected(int segment) {
    if (m_file == nullptr || !m_file->fileOpen() || segment < 0 || segment > 4)
        return kResultOk;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        pagewell_document_formatting::ParaFormat format;
        rc = pgw_file_get_paragraph_format(m_file->file(), &format.handle);
        uint32_t current = 0;
        // Needed because current starts at 0: without the flag, mixed paragraphs with segment 0
        // chosen could look aligned already and be skipped.
        bool mixed = false;
        if (rc == kResultOk) {
            rc = pgw_para_format_get_uint_value(format.handle, kPgwParaAlignment, &current);
            // Paragraphs of differing alignments all take the one chosen.
            if (rc == kErrMixedAttribute)
                mixed = true, rc = kResultOk;
        }
        // Choosing the alignment that is already set writes nothing to the document, though
        // formattingDidFinish still runs.
        if (rc == kResultOk && (mixed || current != uint32_t(segment))) {
            rc =
                pgw_para_format_set_uint_value(format.handle, kPgwParaAlignment, uint32_t(segment));
            if (rc == kResultOk)
                rc = pgw_file_set_paragraph_format(m_file->file(), format.handle);
        }
    }
    if (rc != kResultOk)
        handleError(rc);
    if (formattingDidFinish)
        formattingDidFinish();
    return rc;
}

void PagewellDocumentViewController::paraFormattingChoiceSelected(int tag) {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    // Other tags leave before the lock and before the callback, so they do not announce a change.
    if (tag != wordscreen::kIncreaseIndentItem && tag != wordscreen::kDecreaseIndentItem)
        return;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        // The result is not examined: an indent that cannot grow or shrink further stays.
        if (tag == wordscreen::kIncreaseIndentItem)
            (void)pgw_file_increase_indent(m_file->file());
        else
            (void)pgw_file_decrease_indent(m_file->file());
    }
    if (formattingDidFinish)
        formattingDidFinish();
}

void PagewellDocumentViewController::listFormattingChoiceSelected(int tag) {
    // Maps menu items to the engine's list types: 0 bulleted, 1 numbered, 2 outline. A tag outside
    // these three does nothing.
    switch (tag) {
    case wordscreen::kBulletedListItem:
        toggleListFormatWithDesiredType(pgw_list_format_type(0));
        break;
    case wordscreen::kNumberedListItem:
        toggleListFormatWithDesiredType(pgw_list_format_type(1));
        break;
    case wordscreen::kOutlineItem:
        toggleListFormatWithDesiredType(pgw_list_format_type(2));
        break;
    default:
        break;
    }
}

// Switches a list off if the selection has one and otherwise applies the first list format of the
// wanted type. The type matters only when switching on: choosing numbered inside a bulleted list
// removes the bullets, and choosing it again makes the numbered list.
ResultCode
PagewellDocumentViewController::toggleListFormatWithDesiredType(pgw_list_format_type type) {
    if (m_file == nullptr || !m_file->fileOpen())
        return kResultOk;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        // These holders are destroyed in reverse order, both list formats before the manager and
        // all three before the lock is let go.
        pagewell_document_formatting::ListManager manager;
        pagewell_document_formatting::ListFormat current;
        pagewell_document_formatting::ListFormat chosen;
        rc = pgw_file_get_list_manager(m_file->file(), &manager.handle);
        bool mixed = false;
        bool other = false;
        if (rc == kResultOk)
            rc = pgw_file_get_list_format(m_file->file(), &current.handle, &mixed, &other);
        // A mixed selection is tested apart from the handle, so it counts as having a list even
        // when the handle is null.
        if (rc == kResultOk && (current.handle != nullptr || mixed)) {
            // A list of any kind goes: the command switches lists off.
            rc = pgw_file_set_list_format(m_file->file(), nullptr, manager.handle, false);
        } else if (rc == kResultOk) {
            uint32_t count = 0;
            // The count is asked first because index 0 exists only when it is above zero. With
            // none of this type the chosen handle stays null, nothing is applied and the result is
            // still success.
            rc = pgw_list_manager_get_unique_list_count(manager.handle, type, &count);
            if (rc == kResultOk && count > 0)
                rc = pgw_list_manager_get_unique_list_format(manager.handle, type, 0,
                                                             &chosen.handle);
            // Numbering starts afresh at the first paragraph.
            if (rc == kResultOk && chosen.handle != nullptr)
                rc = pgw_file_set_list_format(m_file->file(), chosen.handle, manager.handle, false);
        }
    }
    if (rc != kResultOk)
        handleError(rc);
    if (formattingDidFinish)
        formattingDidFinish();
    return rc;
}

void PagewellDocumentViewController::moreChoiceSelected(int tag) {
    int type = -1;
    if (tag == wordscreen::kCharacterMoreItem)
        type = 0;
    else if (tag == wordscreen::kParagraphMoreItem)
        type = 1;
    else if (tag == wordscreen::kListMoreItem)
        type = 2;
    // A tag that matched nothing leaves type at -1 and stops here, as does a missing or closed
    // file.
    if (type < 0 || m_file == nullptr || !m_file->fileOpen())
        return;
    // The second argument is the type plus one, so the list item calls with 2 and 3.
    if (showTextAttributes)
        showTextAttributes(type, type + 1);
}

// Collects the picker's rows under the lock and works out the selected ones after it. Only a
// missing file or a failed font count gives no choices at all; if the format cannot be read, the
// lists are still filled and no row is set.
std::optional<wordscreen::FontPickerChoices> PagewellDocumentViewController::fontPickerChoices() {
    if (m_file == nullptr || !m_file->fileOpen())
        return std::nullopt;
    wordscreen::FontPickerChoices choices;
    uint32_t font = 0;
    uint32_t halfPoints = 0;
    bool fontKnown = false;
    bool sizeKnown = false;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        uint32_t count = 0;
        if (pgw_file_get_num_fonts(m_file->file(), &count) != kResultOk)
            return std::nullopt;
        pagewell_document_formatting::CharFormat format;
        if (pgw_file_get_character_format(m_file->file(), &format.handle) == kResultOk) {
            // A selection with several fonts does not read as a success, so the font stays unknown
            // and its row is not set. The size is read separately and may still be known.
            fontKnown =
                pgw_char_format_get_uint_value(format.handle, kPgwCharFont, &font) == kResultOk;
            sizeKnown = pgw_char_format_get_uint_value(format.handle, kPgwCharFontSize,
                                                       &halfPoints) == kResultOk;
        }
        // The list position is the font's index in the document's font table.
        choices.names.reserve(count);
        // A font whose name cannot be read is still added, as an empty string. Skipping it would
        // shift the later rows away from their font indexes, and fontPickerDone writes the row
        // back as the index.
        for (uint32_t i = 0; i < count; ++i)
            choices.names.push_back(pagewell_document_formatting::FontName(m_file->file(), i));
    }
    // The font number comes from the document, so it is checked against the names before it is
    // used as a row.
    if (fontKnown && font < choices.names.size())
        choices.nameRow = int(font);
    for (int i = 0; i < wordscreen::kFontPickerSizeCount; ++i) {
        // The engine counts in half points: 24 read from the format selects the row for 12, while
        // 21 selects none.
        const int size = wordscreen::kFontPickerSizes[i];
        choices.sizes.push_back(std::to_string(size));
        // 10.5 points matches no row: the halved size must be a whole one of the list.
        if (sizeKnown && uint32_t(size) * 2 == halfPoints)
            choices.sizeRow = i;
    }
    return choices;
}

void PagewellDocumentViewController::fontPickerDone(std::optional<int> nameIndex,
                                                    std::optional<int> sizeRow) {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    // An out-of-range size row is dropped rather than ending the command, so a font chosen with it
    // is still applied. The check also guards the table lookup below.
    if (sizeRow && (*sizeRow < 0 || *sizeRow >= wordscreen::kFontPickerSizeCount))
        sizeRow.reset();
    if (nameIndex && *nameIndex < 0)
        nameIndex.reset();
    // Only what the user turned is written: a font alone keeps each run's size, a size alone
    // keeps each run's font.
    if (!nameIndex && !sizeRow)
        return;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        pagewell_document_formatting::CharFormat format;
        if (pgw_file_get_character_format(m_file->file(), &format.handle) != kResultOk)
            return;
        // Size and font go into one format and reach the document in a single write. The list
        // holds whole points, so a row of 11 is stored as 22.
        if (sizeRow)
            (void)pgw_char_format_set_uint_value(
                format.handle, kPgwCharFontSize,
                uint32_t(2 * wordscreen::kFontPickerSizes[*sizeRow]));
        if (nameIndex)
            (void)pgw_char_format_set_uint_value(format.handle, kPgwCharFont, uint32_t(*nameIndex));
        (void)pgw_file_set_character_format(m_file->file(), format.handle);
    }
    if (formattingDidFinish)
        formattingDidFinish();
}

// Uses the first three components as red, green and blue and ignores any further ones, such as an
// alpha. With fewer than three it does nothing.
void PagewellDocumentViewController::colorPickerViewSetColor(int tag, const float* components,
                                                             int count) {
    if (components == nullptr || count < 3 || m_file == nullptr || !m_file->fileOpen())
        return;
    // Red in the low byte, then green and blue.
    const uint32_t rgb = pagewell_document_formatting::ComponentByte(components[0]) |
                         pagewell_document_formatting::ComponentByte(components[1]) << 8 |
                         pagewell_document_formatting::ComponentByte(components[2]) << 16;
    // Every tag other than the text colour picker's sets the highlight. As an example of the
    // packed value, components 0, 0.5 and 1 become bytes 0, 127 and 255, which is 0xFF7F00.
    const pgw_char_format_attribute attribute =
        tag == wordscreen::kTextColorPickerTag ? kPgwCharTextColor : kPgwCharHighlightColor;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        pagewell_document_formatting::CharFormat format;
        if (pgw_file_get_character_format(m_file->file(), &format.handle) != kResultOk)
            return;
        (void)pgw_char_format_set_rgb_value(format.handle, attribute, rgb);
        (void)pgw_file_set_character_format(m_file->file(), format.handle);
    }
    // Reached once the format was fetched, whatever the two writes returned; a failed fetch leaves
    // earlier without this call.
    if (formattingDidFinish)
        formattingDidFinish();
}
