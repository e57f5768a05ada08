/*
 * Turns changes of a small text field into keystrokes for the engine's outline view.
 * BMPredictiveTextField compares the field's new text with m_previous and reports the difference
 * to its delegate as backspaces and added text; StagewellOutlineTextEntry has the matching
 * methods, which call the engine and then tell the host. In the other direction, refreshTextString
 * refills the field with the text before the engine's caret, so that corrections have something to
 * work on. m_previous must match what the field shows, and m_resetting marks changes made by the
 * code itself so that they are not taken for typing.
 */
#include "app/slides/stagewell-outline-input.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using Brommel_Ostrane_Stagewell::kSgwViewOutline;

namespace {
/// The flag with which the entry point's caret moves widen the selection (the entry point
/// reads its flags the other way round from the engine's own moves).
constexpr sgw_navigation_flags kOutlineExtendSelection = sgw_navigation_flags(2);
} // namespace

namespace {

// Decides where words begin for stripPreviousWords. The no-break space and the Unicode line and
// paragraph separators count as spaces too.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
           c == 0x00A0 || c == 0x2028 || c == 0x2029;
}

} // namespace

// Gives the index of the last character of the common beginning, not its length: "hello" and
// "help" give 2, and texts that differ from the first character give -1. Callers add 1 to get the
// count.
int StagewellFindLastSameCharacter(std::u16string_view a, std::u16string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < shorter && a[i] == b[i])
        ++i;
    return int(i) - 1;
}

BMPredictiveTextField::BMPredictiveTextField(BMPredictiveTextFieldDelegate* delegate,
                                             BMPredictiveTextFieldDataSource* dataSource)
    : m_delegate(delegate), m_dataSource(dataSource) {
    m_textFieldString.reserve(100);
    m_previous.reserve(100);
    m_addedText.reserve(100);
}

void BMPredictiveTextField::ShowText(const std::u16string& text) {
    // The earlier value is put back rather than false, because callers such as resetField still
    // need the flag set after this returns.
    const bool was = m_resetting;
    m_resetting = true;
    m_text = text;
    if (setFieldText)
        setFieldText(text);
    m_resetting = was;
}

void BMPredictiveTextField::resetField(const std::u16string& text) {
    m_resetting = true;
    m_textFieldString = text;
    ShowText(text);
    // The next change is compared with this text, so what was just put in the field is not sent to
    // the engine as typed.
    m_previous = text;
    m_resetting = false;
}

// Works out one edit from two whole texts. When "teh" becomes "the", the common beginning is "t",
// so two characters are selected, one backspace removes them and "he" is added. When "cat" becomes
// "ca", a single backspace is sent without selecting anything. Removal has to come before adding,
// as both act at the engine's caret.
void BMPredictiveTextField::textFieldChanged(const std::u16string& text) {
    if (m_resetting)
        return;
    m_text = text;
    const std::u16string previous = m_previous;
    const int same = StagewellFindLastSameCharacter(previous, text);
    const int previousLength = int(previous.size());

    // Characters of the previous text past the common beginning were removed: one backspace
    // deletes them, after selecting them when there are several (a correction of the word).
    if (same < previousLength - 1) {
        // When the field stands for a selection, the engine already has it selected and the
        // backspace acts on that, so no new selection is made.
        if (previousLength > same + 2 && !m_fieldIsSelection && m_dataSource != nullptr) {
            uint32_t start = 0, end = 0;
            m_dataSource->getSelection(&start, &end);
            const uint32_t removed = uint32_t(previousLength - same - 1);
            // The test keeps the unsigned subtraction from wrapping. With end 10 and two
            // characters removed, 8 to 10 is selected.
            m_dataSource->setSelection(end >= removed ? end - removed : 0, end);
        }
        if (m_delegate != nullptr)
            m_delegate->textFieldBackSpaceHit();
    }

    m_addedText.clear();
    if (int(text.size()) > same + 1) {
        m_addedText = text.substr(size_t(same + 1));
        if (m_delegate != nullptr)
            m_delegate->textAdded(m_addedText);
    }

    // Two empty texts show no difference, so nothing has been sent above and the backspace must be
    // sent here.
    if (m_fieldBeginsPara && text.empty() && previous.empty()) {
        // A backspace at the start of a paragraph joins it to the one before.
        if (m_delegate != nullptr)
            m_delegate->textFieldBackSpaceHit();
        m_previous.clear();
        m_fieldBeginsPara = false;
    } else if (m_fieldIsSelection) {
        // The selection the field ended with is gone: the field holds only what replaced it.
        m_previous = m_addedText;
        ShowText(m_addedText);
        m_fieldIsSelection = false;
    } else {
        m_previous = text;
    }

    if (m_delegate != nullptr)
        m_delegate->textFieldUpdateTextFieldPosition();
    // An empty field leaves nothing to compare a further deletion with, so it is filled again from
    // the text before the caret.
    if (m_previous.empty())
        refreshTextString();
}

bool BMPredictiveTextField::textFieldShouldReturn() {
    if (m_delegate != nullptr)
        m_delegate->textFieldReturnHit();
    // The new paragraph's placeholder: a letter typed next is entered alone, a backspace joins.
    resetField(u" ");
    // Set after resetField and before the position update: the flag also stops setCursorPosition
    // from refreshing the field and replacing the placeholder.
    m_fieldBeginsPara = true;
    m_fieldIsSelection = false;
    if (m_delegate != nullptr)
        m_delegate->textFieldUpdateTextFieldPosition();
    return true;
}

void BMPredictiveTextField::refreshTextString() {
    m_resetting = true;
    bool selection = false;
    std::u16string text;
    if (m_dataSource != nullptr)
        text = m_dataSource->textFromCharsBeforeCursor(kContextCharacters, &selection);
    m_fieldIsSelection = selection;
    // Paragraph and line breaks become spaces one for one, so the field's length still matches the
    // engine's and removed characters are counted correctly. Text without such a break also ends
    // the start-of-paragraph state.
    if (text.find_first_of(u"\r\v") != std::u16string::npos)
        std::replace_if(
            text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\v'; }, u' ');
    else
        m_fieldBeginsPara = false;
    // Must be the converted text, the same as the field shows, or the next comparison would find
    // differences nobody typed.
    m_previous = text;
    ShowText(text);
    m_resetting = false;
}

void BMPredictiveTextField::setCursorPosition(double x, double y) {
    const double size = m_dataSource != nullptr ? m_dataSource->fontPointSize() : 0;
    // Read before m_frame is overwritten, since the test below needs the distance moved.
    const double oldY = m_frame.y;
    m_frame = Frame{0, y, x + 3, size};
    if (frameChanged)
        frameChanged(m_frame);
    // A vertical move of more than one font size, up or down, is taken as a change of line. At
    // size 18, going from 100 to 118 does not count but going to 120 does. Shorter fields are left
    // as they are.
    if (std::fabs(y - oldY) > size && !m_fieldBeginsPara && m_text.size() > kLongField)
        refreshTextString();
}

void BMPredictiveTextField::functionKey(char16_t key) {
    // The key travels as a text of one character, which StagewellOutlineTextEntry::textAdded
    // recognises by its value and passes to FunctionKey.
    if (m_delegate != nullptr)
        m_delegate->textAdded(std::u16string(1, key));
    // The key may have moved the caret, so the field's old text no longer describes what stands
    // before it.
    refreshTextString();
    if (m_delegate != nullptr)
        m_delegate->textFieldUpdateTextFieldPosition();
}

// Shortens the field to its last two words without telling the delegate, so the engine's text is
// not touched. "one two three" becomes "two three"; with fewer than two word beginnings after a
// space, as in "one two", nothing changes.
void BMPredictiveTextField::stripPreviousWords() {
    int found = 0;
    size_t keepFrom = 0;
    // Runs from the end and tests before decrementing, so the unsigned index is fine for an empty
    // text. A space at the very end starts no word and is not counted.
    for (size_t i = m_text.size(); i-- > 0;) {
        if (IsSpace(m_text[i]) && i + 1 < m_text.size() && !IsSpace(m_text[i + 1])) {
            if (++found == 2) {
                keepFrom = i + 1;
                break;
            }
        }
    }
    if (found < 2)
        return;
    const std::u16string kept = m_text.substr(keepFrom);
    m_resetting = true;
    ShowText(kept);
    m_previous = kept;
    m_resetting = false;
}

StagewellOutlineTextEntry::StagewellOutlineTextEntry(std::shared_ptr<StagewellFile> file,
                                                     IStagewellOutlineEditHost& host)
    : m_file(std::move(file)), m_host(host) {}

// Returns up to count characters before the selection together with the selected text itself. For
// a selection of 50 to 53, a count of 20 and a selectable range starting at 45, it reads 45 to 53.
// An empty result stands for a missing file, a failed call or nothing before the caret.
std::u16string StagewellOutlineTextEntry::textFromCharsBeforeCursor(int count,
                                                                    bool* isSelection) {
    if (isSelection != nullptr)
        *isSelection = false;
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr || count <= 0)
        return {};
    std::lock_guard<StagewellFile> hold(*file);
    const StagewellEngineCalls& engine = file->engine();
    sgw_view_mode view = kSgwViewOutline;
    int slide = 0;
    uint32_t start = 0, end = 0;
    if (engine.getSelection(file->file(), &view, &slide, &start, &end) != kResultOk)
        return {};
    if (isSelection != nullptr)
        *isSelection = start != end;
    // Sorted so that a selection whose start lies behind its end is handled as well.
    const uint32_t smaller = std::min(start, end);
    const uint32_t larger = std::max(start, end);
    uint32_t rangeStart = 0, rangeEnd = 0;
    if (engine.getSelectableRange(file->file(), kSgwViewOutline, smaller, &rangeStart,
                                  &rangeEnd) != kResultOk)
        return {};
    // Limited to smaller so that the subtraction below cannot go under 0: at position 5 with a
    // count of 20 it goes back 5.
    const uint32_t back = std::min<uint32_t>(smaller, uint32_t(count));
    const uint32_t from = std::max(smaller - back, rangeStart);
    if (from >= larger)
        return {};
    const uint32_t length = larger - from;
    std::vector<uint16_t> buffer(size_t(length) + 1, 0);
    uint32_t copied = 0;
    if (engine.getPlainText(file->file(), kSgwViewOutline, from, buffer.data(), length + 1,
                            &copied) != kResultOk)
        return {};
    // Keeps the copy within the requested text, leaving out the place reserved for a terminator.
    copied = std::min(copied, length);
    return std::u16string(buffer.begin(), buffer.begin() + copied);
}

void StagewellOutlineTextEntry::getSelection(uint32_t* start, uint32_t* end) {
    uint32_t s = 0, e = 0;
    if (const std::shared_ptr<StagewellFile> file = m_file) {
        std::lock_guard<StagewellFile> hold(*file);
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        // A failed call may have left partial values, so both ends are reported as 0.
        if (file->engine().getSelection(file->file(), &view, &slide, &s, &e) != kResultOk)
            s = e = 0;
    }
    if (start != nullptr)
        *start = s;
    if (end != nullptr)
        *end = e;
}

void StagewellOutlineTextEntry::setSelection(uint32_t start, uint32_t end) {
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return;
    std::lock_guard<StagewellFile> hold(*file);
    const StagewellEngineCalls& engine = file->engine();
    // A caret at the end, then widened leftwards a character at a time (the engine knows
    // where a character ends, the field does not); the results do not matter here.
    (void)engine.setSelection(file->file(), kSgwViewOutline, end, end);
    // From 7 to 10 this makes three moves. With start equal to end there are none, and the bare
    // caret remains.
    for (uint32_t i = start; i < end; ++i)
        (void)engine.moveInsertionPoint(file->file(), kSgwMoveLeft, kOutlineExtendSelection);
}

void StagewellOutlineTextEntry::textFieldReturnHit() {
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = file->engine().enterControlCharacter(file->file(), kSgwCharReturn, false);
    }
    // On failure the host is not told, so the outline is not marked dirty for a paragraph that was
    // not entered.
    if (rc != kResultOk)
        return;
    m_host.setOutlineDirty();
    (void)m_host.scrollOutlineSelectionOnscreenAndBringToTop(false);
    m_host.updateUndoRedoControl();
}

void StagewellOutlineTextEntry::textFieldBackSpaceHit() {
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = file->engine().enterControlCharacter(file->file(), kSgwCharBackspace, false);
    }
    if (rc != kResultOk)
        return;
    (void)m_host.ensureOutlineSelectionInView();
    m_host.setOutlineDirty();
    m_host.updateUndoRedoControl();
}

void StagewellOutlineTextEntry::FunctionKey(char16_t key) {
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return;
    const StagewellEngineCalls& engine = file->engine();
    ResultCode rc = kResultOk;
    // Page keys scroll the view and leave the caret alone. Bringing the selection into view
    // afterwards could undo the scrolling, so it is skipped for them.
    bool scroll = false;
    {
        std::lock_guard<StagewellFile> hold(*file);
        auto move = [&](sgw_move_direction_type direction) {
            // Without flags the caret simply moves, unlike in setSelection, where the flag widens
            // the selection.
            return engine.moveInsertionPoint(file->file(), direction, sgw_navigation_flags(0));
        };
        // One page is the outline's height times the view scale, cut to whole pixels: 400 at a
        // scale of 1.5 scrolls by 600.
        const int pixels = int(m_host.outlineScrollHeight() * m_host.viewScale());
        int scrolled = 0;
        switch (key) {
        case kStagewellKeyUp:
            rc = move(kSgwMoveUp);
            break;
        case kStagewellKeyDown:
            rc = move(kSgwMoveDown);
            break;
        case kStagewellKeyLeft:
            rc = move(kSgwMoveLeft);
            break;
        case kStagewellKeyRight:
            rc = move(kSgwMoveRight);
            break;
        case kStagewellKeyHome:
            rc = move(kSgwMoveBackward);
            break;
        case kStagewellKeyEnd:
            rc = move(kSgwMoveForward);
            break;
        case kStagewellKeyDelete:
            rc = engine.enterControlCharacter(file->file(), kSgwCharForwardDelete, false);
            break;
        case kStagewellKeyPageUp:
            scroll = true;
            rc = engine.scrollUp(file->file(), kSgwViewOutline, pixels, &scrolled);
            break;
        case kStagewellKeyPageDown:
            scroll = true;
            rc = engine.scrollDown(file->file(), kSgwViewOutline, pixels, &scrolled);
            break;
        default:
            // rc stays kResultOk, so the host calls below still run for an unknown key.
            break; // no engine call
        }
    }
    if (rc != kResultOk)
        return;
    if (!scroll)
        (void)m_host.ensureOutlineSelectionInView();
    m_host.setOutlineDirty();
    m_host.updateUndoRedoControl();
}

void StagewellOutlineTextEntry::textAdded(const std::u16string& text) {
    // Handed over before the lock is taken here, as FunctionKey takes it itself. Only a lone
    // character is treated as a key; longer texts are entered as they are.
    if (text.size() == 1 && text[0] >= kStagewellFirstFunctionKey) {
        FunctionKey(text[0]);
        return;
    }
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr || text.empty())
        return;
    std::vector<uint16_t> wide(text.begin(), text.end());
    // enterText gets no length, so the text has to end with a zero.
    wide.push_back(0);
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = file->engine().enterText(file->file(), wide.data());
    }
    if (rc != kResultOk)
        return;
    (void)m_host.ensureOutlineSelectionInView();
    m_host.setOutlineDirty();
    m_host.updateUndoRedoControl();
}

void StagewellOutlineTextEntry::textFieldUpdateTextFieldPosition() {
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr || m_field == nullptr)
        return;
    ost_rect caret{};
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        sgw_view_mode view = kSgwViewOutline;
        rc = file->engine().getCursorLocation(file->file(), &view, &caret);
    }
    if (rc != kResultOk)
        return;
    // The engine's caret position is scaled and the field's is not: 300 at a scale of 1.5 becomes
    // 200. A scale of 0 or less counts as 1, which avoids dividing by zero.
    const double scale = m_host.viewScale() > 0 ? m_host.viewScale() : 1;
    // Called after the lock is released, because setCursorPosition may refresh the field, and
    // textFromCharsBeforeCursor then takes the lock again.
    m_field->setCursorPosition(caret.x / scale, caret.y / scale);
}
