// Random sequences of edits on .docx documents (typing, deleting, formats, styles, lists,
// indents, links, bookmarks, replace-all, copy and paste, row and table deletion), made through
// the model's interface as the editor makes them, checked after every step: the main story equals
// a plain model of its text, and the position tables and story texts equal those of a fresh open
// of the document saved at that step. Undoing everything gives every part back byte for byte,
// redoing everything the final bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/word-state.h"

namespace test_docx_edit_random {

namespace {

using docxfixture::P;
using docxfixture::Parts;
using docxfixture::T;
using docxmodel::DocxModelTest;
using docxmodel::PartBytes;

// Marks that enclose a field in the story text. Character 20, tested as a number below, separates
// the field's code from its shown result.
constexpr char16_t kFieldBegin = 19, kFieldEnd = 21;

VString Wide(const std::u16string& text) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

// Offsets count UTF-16 units, so a character beyond the basic plane takes two: U+1F600 is D83D
// followed by DE00. These two tests find such pairs so that no edit starts or ends between the
// halves.
bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

/// Drives one document through a random sequence: through the model's interface, or with
/// `engine` through the module interface for what a user types (selection, text, keys, undo).
class RandomEditor {
public:
    // The engine and its model belong together: the first switches the route of selection and
    // keys, the second the document that is edited and checked. Without them both come from the
    // test fixture. A tableEvery of 0 turns off the periodic comparison with a fresh open; the one
    // at the end of Run remains.
    RandomEditor(DocxModelTest& test, unsigned seed, unsigned tableEvery,
                 pgw_file* engine = nullptr, DXmlWordModel* engineModel = nullptr)
        : m_test(test), m_random(seed), m_tableEvery(tableEvery), m_engine(engine),
          m_engineModel(engineModel) {}

    /// Where clipboard files go; without one no copy and paste step is taken.
    void SetClipboardFolder(const std::string& folder) { m_clipFolder = folder; }

    // Snapshots the parts, takes the steps, snapshots again, then walks the whole undo history
    // back and forward. The expected text starts as the model's own, so each step is judged by the
    // change it makes and not by how the document was read.
    void Run(unsigned steps) {
        DXmlWordModel& model = Model();
        m_plain = docxmodel::StoryText(model, kDomainMain);
        const PartBytes original = docxmodel::ReadParts(model);
        for (m_step = 0; m_step < steps; ++m_step) {
            Step();
            // An ASSERT in Step or its helpers returns only from that function, so the failure has
            // to be asked for here; otherwise later steps would go on from a text that no longer
            // matches.
            if (::testing::Test::HasFailure())
                return;
            // Checked after formatting steps too, whose edits must leave the text as it was.
            ASSERT_EQ(docxmodel::StoryText(model, kDomainMain), m_plain)
                << "step " << m_step << " (" << m_last << ")";
            // Step 0 is compared whenever the period is not zero; a period of 3 then takes steps
            // 3, 6 and so on. The test for zero comes first because it keeps the remainder from
            // dividing by zero.
            if (m_tableEvery != 0 && m_step % m_tableEvery == 0)
                CompareWithFreshOpen();
        }
        // Covers the edits since the last periodic comparison, and is the only comparison when the
        // period is 0.
        CompareWithFreshOpen();
        // Closes any change still open before the final bytes are taken, so that the snapshot and
        // the undo history end at the same edit.
        ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
        const PartBytes final = docxmodel::ReadParts(model);
        WalkAll(true);
        const PartBytes undone = docxmodel::ReadParts(model);
        for (const auto& [slot, bytes] : original)
            EXPECT_EQ(undone.at(slot), bytes) << "part " << slot << " after undoing everything";
        // Starts from the fully undone document, so it replays every change from the first.
        WalkAll(false);
        const PartBytes redone = docxmodel::ReadParts(model);
        for (const auto& [slot, bytes] : final)
            EXPECT_EQ(redone.at(slot), bytes) << "part " << slot << " after redoing everything";
    }

private:
    DXmlWordModel& Model() { return m_engineModel ? *m_engineModel : m_test.Model(); }
    ResultCode Select(uint32_t start, uint32_t end) {
        return m_engine ? pgw_file_set_selection(m_engine, kPgwViewMain, start, end)
                        : m_test.Select(start, end);
    }
    ResultCode Type(const std::u16string& text) {
        if (!m_engine)
            return m_test.Type(text);
        // A paragraph mark goes in as the Return key, and only when it is the whole text; anything
        // else is sent as a string.
        if (text == u"\r")
            return pgw_file_enter_control_character(m_engine, kPgwControlReturn, false);
        std::vector<uint16_t> units(text.begin(), text.end());
        // The call takes no length, so the text has to end with a zero unit.
        units.push_back(0);
        return pgw_file_enter_text(m_engine, units.data());
    }
    // True stands for Delete, which takes what follows the caret or is selected; false for
    // Backspace.
    ResultCode Key(bool forward) {
        if (!m_engine)
            return forward ? m_test.Delete() : m_test.Backspace();
        return pgw_file_enter_control_character(
            m_engine, forward ? kPgwControlForwardDelete : kPgwControlBackspace, false);
    }
    /// Undo (redo) everything there is.
    void WalkAll(bool undo) {
        if (!m_engine) {
            undo ? m_test.UndoAll() : m_test.RedoAll();
            return;
        }
        // The engine has no single call here for everything, so the loop steps until the change
        // number reaches 0 for undo or the last change for redo. The guard bounds the loop.
        DWordState* state = Model().GetWordStatePointer();
        for (int guard = 0; guard < 100000; ++guard) {
            const unsigned before = state->GetCurrentChangeNumber();
            if (undo ? before == 0 : before >= state->GetLastChangeNumber())
                return;
            ASSERT_EQ(undo ? pgw_file_undo(m_engine) : pgw_file_redo(m_engine), kResultOk)
                << (undo ? "undo" : "redo") << " at change " << before;
            // A call that succeeds without moving the change number would repeat for ever; the
            // walk ends and the caller's byte comparison decides.
            if (state->GetCurrentChangeNumber() == before)
                return;
        }
    }

    // Both ends are included, so Pick(0, 3) has four outcomes. The sequence of a seed depends on
    // the order and number of these calls: adding, removing or reordering one changes every later
    // step of that seed. The distribution's algorithm is left to the standard library, so another
    // library may give other steps.
    uint32_t Pick(uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(m_random);
    }

    /// Whether [start, end) is plain text of the body: no field mark inside nor a field around
    /// it, no table, no pair cut at its edges.
    bool Plain(uint32_t start, uint32_t end) {
        // The story's last character is its closing paragraph mark. A range may end before it but
        // never include it.
        if (end > m_plain.size() - 1)
            return false;
        // The scan starts at 0 and not at the start of the range, because a field around the range
        // may have opened long before it. In "19 code 20 shown 21" a range within "shown" has no
        // mark inside, yet the depth is still 1 at its end and it is refused.
        int depth = 0;
        for (uint32_t i = 0; i < end; ++i) {
            // Everything below 9 is refused, while a tab (9) and a paragraph mark (13) count as
            // plain.
            if (i >= start && (m_plain[i] == kFieldBegin || m_plain[i] == 20 ||
                               m_plain[i] == kFieldEnd || m_plain[i] < 9 || m_plain[i] == 7))
                return false;
            if (m_plain[i] == kFieldBegin)
                ++depth;
            else if (m_plain[i] == kFieldEnd && depth > 0)
                --depth;
        }
        if (depth != 0)
            return false;
        // True when cp falls between the two halves of a surrogate pair. The bounds come first so
        // that neither index leaves the text.
        auto splits = [&](uint32_t cp) {
            return cp > 0 && cp < m_plain.size() && IsHigh(m_plain[cp - 1]) && IsLow(m_plain[cp]);
        };
        if (splits(start) || splits(end))
            return false;
        DLvc* lvc = Model().GetLvcPointer();
        // Goes from one range of the table structure to the next until the end is covered. The
        // body of the loop runs at least once, so an insertion point is checked for lying in a
        // table as well.
        for (uint32_t cp = start;;) {
            unsigned s = 0, e = 0;
            LvcEntry entry;
            if (lvc->GetRangeByOffset(cp, &s, &e, &entry) != kResultOk || entry.depth != 0 ||
                entry.flags & LvcEntry::kRowEnd)
                return false;
            // The second condition stops the walk when a range does not lead past cp, which would
            // otherwise loop for ever.
            if (e >= end || e <= cp)
                return true;
            cp = e;
        }
    }

    /// A random plain range of up to `longest` characters (an insertion point with 0).
    bool PickRange(uint32_t longest, uint32_t* start, uint32_t* end) {
        // Draws until a range passes, at most 40 times, since a document can have little or no
        // plain text left. After a false return the outputs hold the last refused range, so
        // callers must test the result first.
        for (int attempt = 0; attempt < 40; ++attempt) {
            // With 20 characters the last position is 19; a start of 15 and a length of 12 are cut
            // to 15-19. A start of 19 gives an insertion point before the closing mark.
            const uint32_t last = uint32_t(m_plain.size()) - 1;
            *start = Pick(0, last);
            *end = std::min(last, *start + Pick(0, longest));
            if (Plain(*start, *end))
                return true;
        }
        return false;
    }

    /// Copies a plain range through a plain-text clipboard file and pastes it at a plain
    /// insertion point.
    void CopyAndPaste() {
        uint32_t s = 0, e = 0, at = 0, unused = 0;
        // The source must not be empty; the target is drawn with length 0, so its end is of no
        // use. The target may lie inside the source.
        if (!PickRange(12, &s, &e) || e == s || !PickRange(0, &at, &unused)) {
            m_last = "nothing plain";
            return;
        }
        const std::u16string copied = m_plain.substr(s, e - s);
        // Marks of objects (below a space, tabs and paragraph marks aside) have no plain text.
        for (char16_t c : copied)
            if (c < 0x20 && c != u'\r' && c != u'\t') {
                m_last = "nothing plain";
                return;
            }
        m_last = "copy " + std::to_string(s) + "-" + std::to_string(e) + ", paste at " +
                 std::to_string(at);
        // The name carries the step number, so a paste cannot pick up the file of an earlier copy
        // in the same run. The clipboard structure holds only a pointer into this string, which
        // therefore has to live until the paste is done.
        const std::u16string file =
            (std::filesystem::path(m_clipFolder) / ("clip" + std::to_string(m_step) + ".txt"))
                .u16string();
        const pgw_clipboard clip{0, reinterpret_cast<const uint16_t*>(file.c_str())};
        ASSERT_EQ(Select(s, e), kResultOk);
        ASSERT_EQ(pgw_file_copy(m_engine, 1, &clip), kResultOk) << m_last;
        // Copying changes no text, so the target drawn before it is still the right offset.
        ASSERT_EQ(Select(at, at), kResultOk);
        ASSERT_EQ(pgw_file_paste(m_engine, &clip), kResultOk) << m_last;
        const std::u16string now = docxmodel::StoryText(Model(), kDomainMain);
        std::u16string expected = m_plain;
        // Here the result is predicted, not taken over: the copied units, paragraph marks
        // included, must appear at the target and nothing else may change.
        expected.insert(at, copied);
        ASSERT_EQ(now, expected) << m_last;
        m_plain = now;
    }

    /// A cell of a table in the body, or false when there is none.
    bool PickCell(uint32_t* cp) {
        DLvc* lvc = Model().GetLvcPointer();
        std::vector<uint32_t> cells;
        // Collects the start of each range that lies in a table and does not end a row, then picks
        // one with equal chance. A failed lookup, or a range that does not lead forward, ends the
        // search with the cells found so far.
        for (uint32_t at = 0; at + 1 < m_plain.size();) {
            unsigned s = 0, e = 0;
            LvcEntry entry;
            if (lvc->GetRangeByOffset(at, &s, &e, &entry) != kResultOk || e <= at)
                break;
            if (entry.depth != 0 && !(entry.flags & LvcEntry::kRowEnd))
                cells.push_back(s);
            at = e;
        }
        if (cells.empty())
            return false;
        *cp = cells[Pick(0, uint32_t(cells.size()) - 1)];
        return true;
    }

    /// Indenting, replacing every occurrence of a short text, deleting rows or a whole table:
    /// edits whose text the plain model takes from the document afterwards.
    void Structural(uint32_t kind) {
        DXmlWordModel& model = Model();
        // Called with 105 to 114: up to 107 is an indent change, 108 to 110 a replace-all, the
        // remaining four a deletion in a table.
        if (kind < 108) {
            uint32_t s = 0, e = 0;
            if (!PickRange(12, &s, &e)) {
                m_last = "nothing plain";
                return;
            }
            m_last = "indent " + std::to_string(s) + "-" + std::to_string(e);
            ASSERT_EQ(Select(s, e), kResultOk);
            // Either direction may meet a paragraph that cannot move further, so only the result
            // code and the unchanged text are checked.
            ASSERT_EQ(Pick(0, 1) ? model.IncreaseIndent() : model.DecreaseIndent(), kResultOk)
                << m_last;
            ASSERT_EQ(docxmodel::StoryText(model, kDomainMain), m_plain) << m_last;
            return;
        }
        if (kind < 111) {
            // No replacement contains a search text when case counts, so the text put in is not
            // itself a match: "e" becomes "EE", which has no "e". The empty replacement covers
            // plain removal.
            static const char16_t* const kFinds[] = {u"e", u"in", u"a", u"word"};
            static const char16_t* const kBys[] = {u"", u"EE", u"xyz", u"E"};
            const std::u16string find = kFinds[Pick(0, 3)], by = kBys[Pick(0, 3)];
            m_last = "replace-all of \"" + std::string(find.begin(), find.end()) + "\" by \"" +
                     std::string(by.begin(), by.end()) + "\"";
            // Puts the caret at the start of the story, so that the search does not depend on
            // where the previous step left the selection.
            ASSERT_EQ(Select(0, 0), kResultOk);
            ASSERT_EQ(model.InitializeFindReplace(3, 0), kResultOk);
            const VString f = Wide(find), r = Wide(by);
            // Main text only, matching case.
            ASSERT_EQ(model.SetFindReplaceParameters(&f, by.empty() ? nullptr : &r, 17), kResultOk);
            uint32_t total = 0;
            // One call need not finish the work, so it is repeated until the search reports that
            // everything has been covered. The 64 rounds only bound the loop.
            for (int round = 0; round < 64; ++round) {
                pgw_find_status status{};
                uint32_t count = 0;
                ASSERT_EQ(model.ReplaceAll(&status, &count), kResultOk) << m_last;
                // The count runs on over the rounds of one replace-all.
                total = count;
                if (status == kPgwFindAllSearched)
                    break;
            }
            ASSERT_EQ(model.EndFindReplace(), kResultOk);
            // The new text is not predicted, but its length is: 5 times "e" by "EE" adds 5 units,
            // 2 times "word" by nothing takes away 8. The sizes are made signed because the
            // difference can be negative.
            const std::u16string now = docxmodel::StoryText(model, kDomainMain);
            // Every replacement changes the length by the same amount.
            EXPECT_EQ(int64_t(now.size()) - int64_t(m_plain.size()),
                      int64_t(total) * (int64_t(by.size()) - int64_t(find.size())))
                << m_last;
            m_plain = now;
            return;
        }
        uint32_t cp = 0;
        if (!PickCell(&cp)) {
            m_last = "no table";
            return;
        }
        // One time in three the whole table goes, otherwise the rows at the caret.
        const bool whole = Pick(0, 2) == 0;
        m_last = std::string(whole ? "delete table at " : "delete rows at ") + std::to_string(cp);
        ASSERT_EQ(Select(cp, cp), kResultOk);
        bool possible = false;
        ASSERT_EQ(model.IsEditTypePossible(pgw_conditional_edit_type(3), &possible), kResultOk);
        // The model may refuse the edit at this caret; the step then ends with the text, and so
        // the expected text, unchanged.
        if (!possible)
            return;
        ASSERT_EQ(whole ? model.DeleteTable() : model.DeleteRows(), kResultOk) << m_last;
        const std::u16string now = docxmodel::StoryText(model, kDomainMain);
        // Which characters go with a row is left to the model; the check is only that the text got
        // shorter, and the new text becomes the expected one.
        EXPECT_LT(now.size(), m_plain.size()) << m_last;
        m_plain = now;
    }

    // One draw from 0 to 114 chooses the edit, so the width of each band is its weight: typing 30,
    // Return 10, Backspace 15, Delete 11, character format 8, paragraph format 8, style 5, list 5,
    // hyperlink 4, bookmark 4, copy and paste 5, structural edits 10. Moving a bound changes what
    // every seed does. A step may end without an edit when its draw does not fit the document.
    void Step() {
        DXmlWordModel& model = Model();
        const uint32_t kind = Pick(0, 114);
        if (kind >= 105) {
            Structural(kind);
            // A fatal failure in the helper has only ended the helper; without this test the step
            // would go on to close the change.
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
            return;
        }
        // These kinds are drawn in every configuration and end as empty steps without an engine or
        // a clipboard folder.
        if (kind >= 100) {
            if (!m_engine || m_clipFolder.empty()) {
                m_last = "no clipboard";
                return;
            }
            CopyAndPaste();
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
            return;
        }
        uint32_t s = 0, e = 0;
        // The length limit depends on the edit: an insertion point for typing and Return, up to 2
        // units for Backspace, up to 12 for the others. Backspace also needs a range that is not
        // empty, because the caret is then put at its end and the character before it is known to
        // be plain.
        const bool backspace = kind >= 40 && kind < 55;
        if (!PickRange(backspace ? 2 : kind < 40 ? 0 : 12, &s, &e) || (backspace && e == s)) {
            m_last = "nothing plain";
            return;
        }
        // A Backspace takes the plain character before the caret.
        if (backspace)
            s = e;
        ASSERT_EQ(Select(s, backspace ? s : e), kResultOk);
        if (kind < 30) {
            // Besides plain words the texts hold a surrogate pair, a letter outside ASCII and the
            // characters that XML has to escape, which must all survive saving and reopening.
            static const char16_t* const kTexts[] = {u"a",          u"word ", u"xy",
                                                     u"\U0001F600", u"é",     u"<&>"};
            const std::u16string text = kTexts[Pick(0, 5)];
            m_last = "type at " + std::to_string(s);
            ASSERT_EQ(Type(text), kResultOk) << m_last;
            m_plain.insert(s, text);
        } else if (kind < 40) {
            m_last = "return at " + std::to_string(s);
            ASSERT_EQ(Type(u"\r"), kResultOk) << m_last;
            m_plain.insert(s, u"\r");
        } else if (kind < 55) {
            m_last = "backspace at " + std::to_string(s);
            const std::u16string before = m_plain;
            ASSERT_EQ(Key(false), kResultOk) << m_last;
            // A surrogate pair before the caret goes as one character, so two units are expected
            // to vanish: with the emoji at 4-5 and the caret at 6 the width is 2.
            const uint32_t width =
                s >= 2 && IsLow(m_plain[s - 1]) && IsHigh(m_plain[s - 2]) ? 2 : 1;
            std::u16string removed = m_plain;
            // At offset 0 there is nothing to remove, and the subtraction would wrap around.
            if (s >= width)
                removed.erase(s - width, width);
            const std::u16string now = docxmodel::StoryText(model, kDomainMain);
            // At the start of the story or beside a table a Backspace does nothing.
            ASSERT_TRUE(now == removed || now == before) << m_last;
            m_plain = now;
        } else if (kind < 66) {
            // Delete at a mere insertion point is not predicted here, so the step is left out.
            if (e == s)
                return;
            m_last = "delete " + std::to_string(s) + "-" + std::to_string(e);
            // A range that ends with its paragraph's mark, begun inside the paragraph and longer
            // than the mark, leaves the mark.
            uint32_t end = e;
            // In "One\rTwo\r" deleting 1-4 finds the paragraph's start at 0; the range begins
            // behind it and is longer than 1, so the mark stays and "O\rTwo\r" results. Deleting
            // 0-4 takes the paragraph with its mark, and 3-4, the mark alone, joins the two
            // paragraphs. A range begun in an earlier paragraph has s before ps and goes whole.
            if (m_plain[e - 1] == u'\r') {
                uint32_t ps = e - 1;
                while (ps > 0 && m_plain[ps - 1] != u'\r' && m_plain[ps - 1] != 7)
                    --ps;
                if (s > ps && e - s > 1)
                    end = e - 1;
            }
            ASSERT_EQ(Key(true), kResultOk) << m_last;
            m_plain.erase(s, end - s);
        } else if (kind < 74) {
            m_last = "character format " + std::to_string(s) + "-" + std::to_string(e);
            // Bold is always flagged as changed, so the call has at least one attribute to apply;
            // size and colour are flagged half the time. Their values are drawn either way, which
            // keeps the number of draws the same.
            DCharFormat format;
            format.m_bold = uint8_t(Pick(0, 1));
            format.SetAttributeChange(DCharFormat::kBold, true);
            // From 16 to 36 in steps of 2, in half-points: 8 to 18 points.
            format.m_size = 16 + 2 * Pick(0, 10);
            format.SetAttributeChange(DCharFormat::kSize, Pick(0, 1) == 1);
            format.m_color = Pick(0, 0xFFFFFF);
            format.SetAttributeChange(DCharFormat::kColor, Pick(0, 1) == 1);
            ASSERT_EQ(model.SetCharacterFormat(&format), kResultOk) << m_last;
        } else if (kind < 82) {
            m_last = "paragraph format " + std::to_string(s) + "-" + std::to_string(e);
            DParaFormat format;
            format.m_alignment = Pick(0, 3);
            format.SetAttributeChange(DParaFormat::kAlignment, true);
            // From 0 to 1440 in steps of 360 twentieths of a point, that is up to one inch. The
            // spacing below runs from 0 to 360, or 18 points.
            format.m_leftIndent = int32_t(Pick(0, 4)) * 360;
            format.SetAttributeChange(DParaFormat::kLeftIndent, Pick(0, 1) == 1);
            format.m_spaceAfter = Pick(0, 3) * 120;
            format.SetAttributeChange(DParaFormat::kSpaceAfter, Pick(0, 1) == 1);
            ASSERT_EQ(model.SetParagraphFormat(&format), kResultOk) << m_last;
        } else if (kind < 87) {
            m_last = "style " + std::to_string(s) + "-" + std::to_string(e);
            uint32_t count = 0;
            ASSERT_EQ(model.GetNumStyles(&count), kResultOk);
            // Style indexes cover every type of style, so indexes are drawn until one names a
            // paragraph style. After 20 misses, or with no styles at all, the document stays as it
            // is.
            for (int attempt = 0; attempt < 20 && count > 0; ++attempt) {
                const uint32_t index = Pick(0, count - 1);
                VString name;
                pgw_style_type type{};
                if (model.GetStyleInformation(index, &name, &type) != kResultOk ||
                    type != kStyleParagraph)
                    continue;
                DParaFormat format;
                format.m_style = index;
                format.SetAttributeChange(DParaFormat::kStyle, true);
                ASSERT_EQ(model.SetParagraphFormat(&format), kResultOk) << m_last;
                break;
            }
        } else if (kind < 92) {
            m_last = "list " + std::to_string(s) + "-" + std::to_string(e);
            IListManager* manager = nullptr;
            ASSERT_EQ(model.GetListManager(&manager), kResultOk);
            // The caller owns the manager, so this pointer deletes it on every way out, including
            // a failed ASSERT. It outlives the use of the format below.
            std::unique_ptr<IListManager> owned(manager);
            IListFormat* format = nullptr;
            // One time in four the format stays null, so the call is also made without one.
            if (Pick(0, 3) != 0) {
                ASSERT_EQ(manager->GetUniqueListFormat(Pick(0, 1), 0, &format), kResultOk);
            }
            // The result is kept and tested only after the format is released, because an ASSERT
            // at the call would return first and leak it. The format is reference counted and goes
            // through Release, unlike the manager.
            const ResultCode rc = model.SetAutoNumberFormat(format, manager, false);
            if (format)
                format->Release();
            ASSERT_EQ(rc, kResultOk) << m_last;
        } else if (kind < 96) {
            if (e == s)
                return;
            m_last = "hyperlink " + std::to_string(s) + "-" + std::to_string(e);
            const std::u16string shown = m_plain.substr(s, e - s);
            // The shown text of the link is kept within one paragraph; a range that holds a
            // paragraph mark is passed over.
            if (shown.find(u'\r') != std::u16string::npos)
                return;
            const VString target = Wide(u"http://example.com/x");
            const VString show = Wide(shown);
            ASSERT_EQ(model.SetHyperlink(&target, &show), kResultOk) << m_last;
            // The link adds field marks and its code to the story, so the text is read back from
            // the model. The check then requires the begin mark, the code and the separator (0x13
            // to 0x14) exactly where the range began.
            m_plain = docxmodel::StoryText(model, kDomainMain);
            const std::u16string code = u"\x13 HYPERLINK \"http://example.com/x\" \x14";
            ASSERT_EQ(m_plain.substr(s, code.size()), code) << m_last;
        } else {
            m_last = "bookmark " + std::to_string(s) + "-" + std::to_string(e);
            // The name is "b" and two letters from the step number, the faster one first: step 0
            // gives "baa", step 1 "bba", step 26 "bab". Names repeat only after 676 steps, so a
            // run does not reuse one.
            const VString name = Wide(u"b" + std::u16string(1, char16_t(u'a' + m_step % 26)) +
                                      std::u16string(1, char16_t(u'a' + m_step / 26 % 26)));
            ASSERT_EQ(model.AddBookmark(&name), kResultOk) << m_last;
        }
        // Each step is an undo step of its own.
        ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
    }

    // Takes the position tables and five story texts from the live model first, then has the
    // fixture save a copy and open it, and compares. A difference means that the edits in memory
    // and the saved XML no longer describe the same document.
    void CompareWithFreshOpen() {
        DXmlWordModel& model = Model();
        const std::string tables = docxmodel::DescribeTables(model);
        std::u16string texts[5];
        const DomainType domains[5] = {kDomainMain, kDomainFootnotes, kDomainEndnotes,
                                       kDomainComments, kDomainTextBoxes};
        for (int i = 0; i < 5; ++i)
            texts[i] = docxmodel::StoryText(model, domains[i]);
        // Back to the main story after reading the others, since the next step selects and types
        // there.
        model.SetDataDomain(kDomainMain);
        // The copy is named by the step. The call at the end of Run comes after the counter has
        // passed the last step, so it has a name of its own.
        m_test.WithSavedCopyOf(model, "step" + std::to_string(m_step), [&](DXmlWordModel& fresh) {
            EXPECT_EQ(docxmodel::DescribeTables(fresh), tables)
                << "step " << m_step << " (" << m_last << ")";
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(docxmodel::StoryText(fresh, domains[i]), texts[i])
                    << "domain " << domains[i] << " step " << m_step;
        });
    }

    DocxModelTest& m_test;
    std::mt19937 m_random;
    unsigned m_tableEvery;
    unsigned m_step = 0;
    // The text the main story is expected to have. Between steps it must equal the model's text,
    // and every offset drawn for an edit is an offset into it, so a step that changes the document
    // has to update it.
    std::u16string m_plain;
    // Describes the latest edit for failure messages; it has no part in the checks.
    std::string m_last;
    pgw_file* m_engine = nullptr;
    DXmlWordModel* m_engineModel = nullptr;
    std::string m_clipFolder;
};

// One document with the structures that edits can run into: a bookmark, direct formatting, a
// footnote reference, a hyperlink and a table of one row and two cells. The relationship id
// rIdLink has to match the one in the body. The paragraph after the table leaves plain text to
// edit at the end of the story.
Parts Mixed() {
    Parts parts;
    parts.footnotes = "<w:footnote w:id=\"1\"><w:p>" + T("Note") + "</w:p></w:footnote>";
    parts.body =
        P("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + T("Title line") + "<w:bookmarkStart " +
          "w:id=\"3\" w:name=\"mark\"/>" + T(" and more") + "<w:bookmarkEnd w:id=\"3\"/>") +
        P("<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>Bold italic</w:t></w:r>" + T(" plain ") +
          "<w:r><w:footnoteReference w:id=\"1\"/></w:r>" + T(" tail")) +
        P("<w:hyperlink r:id=\"rIdLink\">" + T("a link") + "</w:hyperlink>" + T(" after")) +
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
        "<w:tc>" +
        P(T("one")) + "</w:tc><w:tc>" + P(T("two")) + "</w:tc></w:tr></w:tbl>" +
        P(T("Last paragraph with several words in it"));
    parts.relationships = docxfixture::Rel("rIdLink", "hyperlink", "http://example.com/", true);
    return parts;
}

// The document is a function, so the parts are built when the test runs and not while the static
// table is set up. The name becomes part of the test's name, so it must be unique and hold only
// characters that GoogleTest allows there.
struct RandomCase {
    const char* name;
    Parts (*document)();
    unsigned seed;
};

Parts Body(const std::string& body) {
    Parts parts;
    parts.body = body;
    return parts;
}

const RandomCase kFixtureCases[] = {
    {"PlainSeed1", [] { return Body(P(T("Alpha beta")) + P(T("Gamma delta epsilon"))); }, 1},
    {"PlainSeed2", [] { return Body(P(T("One")) + P("") + P(T("Three"))); }, 2},
    {"MixedSeed3", Mixed, 3},
    {"MixedSeed4", Mixed, 4},
    {"MixedSeed5", Mixed, 5},
    {"MixedSeed6", Mixed, 6},
    {"MixedSeed7", Mixed, 7},
    {"MixedSeed8", Mixed, 8},
};

class DocxEditRandomTest : public DocxModelTest,
                           public ::testing::WithParamInterface<RandomCase> {};

TEST_P(DocxEditRandomTest, AgreesWithPlainTextAndFreshOpen) {
    ASSERT_EQ(OpenParts(GetParam().document()), kResultOk);
    // Every step is compared with a fresh open. There is no engine, so the edits go through the
    // fixture's model and the copy and paste draws do nothing.
    RandomEditor editor(*this, GetParam().seed, 1);
    editor.Run(60);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocxEditRandomTest, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                             return std::string(info.param.name);
                         });

// The same through the module interface, as `ostx doc edit` runs a script: the engine's
// selection, typing, keys, undo and redo, its model's formats, lists, links and bookmarks.
class DocxEditRandomEngine : public DocxModelTest {};

// Deleting a range with a footnote reference removes the note's text in a change record of its
// own: every position table undoes what moved it, not the main text's shift.
TEST_F(DocxEditRandomEngine, AgreesWithPlainTextAndFreshOpen) {
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        const std::string path = dir / ("engine" + std::to_string(seed) + ".docx");
        docxfixture::WriteDocx(path, Mixed());
        pgw_file* engine = nullptr;
        const std::u16string scratch = std::filesystem::path(dir / "scratch").u16string();
        ASSERT_EQ(pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(scratch.c_str()),
                                        &engine),
                  kResultOk);
        const std::u16string wide = std::filesystem::path(path).u16string();
        pgw_file_signature signature{};
        ASSERT_EQ(pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                     nullptr, &signature, nullptr),
                  kResultOk);
        // The engine hands out its model through a general type; the cast both gets the .docx
        // interface and proves that the file was opened by that model. The editor then checks the
        // very model that the engine edits.
        auto* docx = dynamic_cast<DXmlWordModel*>(PgwFileModel(engine));
        ASSERT_NE(docx, nullptr);
        RandomEditor editor(*this, seed, 2, engine, docx);
        editor.SetClipboardFolder(dir.str());
        // A failure inside Run only returns to this point, so the engine is still closed and
        // released. Closing is tested by an EXPECT for the same reason.
        editor.Run(60);
        EXPECT_EQ(pgw_file_close_file(engine), kResultOk);
        pgw_release_file_instance(&engine);
    }
}

/// Steps of a long run in all: OSTX_RANDOM_EDIT_STEPS sets more outside CI.
unsigned LongRunSteps(unsigned inCi) {
    const char* env = std::getenv("OSTX_RANDOM_EDIT_STEPS");
    // Unset and empty both mean the default. A value that is not a number is read as 0, which
    // leaves no sequences to run.
    return env && *env ? unsigned(std::strtoul(env, nullptr, 10)) : inCi;
}

// Many sequences through the module interface, each on the document as it opened: the saved
// copy opened afresh agrees with the model, undoing everything gives back every part byte for
// byte, redoing everything the edited parts.
// The run is split into shards of their own seeds, so that each shard stays short on two cores.
constexpr unsigned kRandomShards = 4;
class DocxEditRandomShards : public DocxEditRandomEngine,
                             public ::testing::WithParamInterface<unsigned> {};

TEST_P(DocxEditRandomShards, ManySequencesUndoRedoAndSaveAgree) {
    constexpr unsigned kStepsPerSequence = 40;
    // The default gives 10000 / 40 / 4 = 62 sequences for each shard, the remainder dropped. Fewer
    // than 160 steps in all give none.
    const unsigned sequences = LongRunSteps(10000) / kStepsPerSequence / kRandomShards;
    const std::u16string scratch = std::filesystem::path(dir / "many-scratch").u16string();
    // OSTX_RANDOM_EDIT_SEED runs the one sequence of that seed (in the shard that holds it).
    const char* only = std::getenv("OSTX_RANDOM_EDIT_SEED");
    for (unsigned n = 0; n < sequences && !HasFailure(); ++n) {
        // Each shard has a block of its own: with 62 sequences shard 0 takes seeds 100 to 161,
        // shard 1 takes 162 to 223. The blocks depend on the number of steps, so a seed found in a
        // longer run needs the same step setting to be reached again.
        const unsigned seed = 100 + GetParam() * sequences + n;
        if (only && *only && std::strtoul(only, nullptr, 10) != seed)
            continue;
        SCOPED_TRACE(seed);
        // Two file names are used in turn and written anew for each sequence, which keeps the
        // folder small; the engine of the previous sequence has been released by then. Every
        // fourth sequence edits a document of two plain paragraphs, the others the mixed one.
        const std::string path = dir / ("many" + std::to_string(n % 2) + ".docx");
        docxfixture::WriteDocx(path,
                               n % 4 == 3 ? Body(P(T("Alpha beta")) + P(T("Gamma"))) : Mixed());
        pgw_file* engine = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(scratch.c_str()),
                                        &engine),
                  kResultOk);
        const std::u16string wide = std::filesystem::path(path).u16string();
        pgw_file_signature signature{};
        ASSERT_EQ(pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                     nullptr, &signature, nullptr),
                  kResultOk);
        auto* docx = dynamic_cast<DXmlWordModel*>(PgwFileModel(engine));
        ASSERT_NE(docx, nullptr);
        // With 0 the saved copy is opened only once, after the last step, which keeps thousands of
        // edits affordable. The text is still checked at every step.
        RandomEditor editor(*this, seed, 0, engine, docx);
        editor.SetClipboardFolder(dir.str());
        editor.Run(kStepsPerSequence);
        EXPECT_EQ(pgw_file_close_file(engine), kResultOk);
        pgw_release_file_instance(&engine);
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, DocxEditRandomShards, ::testing::Range(0u, kRandomShards));

class DocxEditRandomCorpus : public DocxModelTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(DocxEditRandomCorpus, AgreesWithPlainTextAndFreshOpen) {
    const std::string source = testsupport::CorpusPath(GetParam());
    ASSERT_TRUE(std::filesystem::exists(source)) << "corpus file missing: " << source;
    // The edits go to a copy in the test's folder, so the corpus file stays as it is for other
    // tests.
    std::filesystem::copy_file(source, PackagePath(),
                               std::filesystem::copy_options::overwrite_existing);
    // The copy is edited in the fixture's own model.
    VFile file;
    ASSERT_EQ(file.Init(PackagePath().c_str()), kResultOk);
    uint32_t flags = 0;
    ASSERT_EQ(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags), kResultOk);
    // The document is opened here directly and not through OpenParts, so the fixture's flag is set
    // by hand.
    open = true;
    // Compares after steps 0, 3, 6 and so on, and once more at the end.
    RandomEditor editor(*this, 7, 3);
    editor.Run(60);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocxEditRandomCorpus,
                         ::testing::Values("poi/document/sample.docx",
                                           "poi/document/TestDocument.docx",
                                           "poi/document/bookmarks.docx",
                                           "poi/document/heading123.docx",
                                           "poi/document/delins.docx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest does not allow dots, dashes or slashes in a test name,
                             // so only the file's stem is used and other characters become
                             // underscores. The cast is needed because isalnum is undefined for
                             // negative values.
                             std::string name = std::filesystem::path(info.param).stem();
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace

} // namespace test_docx_edit_random
