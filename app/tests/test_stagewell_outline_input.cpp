// Typing into the outline through the hidden field, on a corpus deck with the real engine: the
// field's changes (keys, a correction of the last word, Return, backspace at a paragraph's
// start) become exactly the engine edits the field shows, checked on the engine's outline text
// after each step; the hardware keys' table; and random sequences of typing, corrections,
// backspaces, returns and caret moves against a plain model of the outline.
#include "app/slides/stagewell-outline-input.h"
#include "core/scratch.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace stagewell_outline_input_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using stagewell_driver::EngineFaults;
using stagewell_driver::OutlineText;

TEST(StagewellFindLastSameCharacter, IndexOfTheCommonBeginningsLastCharacter) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"", u"", -1},          {u"abc", u"", -1},        {u"", u"abc", -1},
        {u"x", u"y", -1},        {u"abc", u"abc", 2},      {u"abc", u"abd", 1},
        {u"abc", u"ab", 1},      {u"ab", u"abcd", 1},      {u"teh ", u"the ", 0},
        {u" ", u" a", 0},        {u"ab cd", u"ab ce", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StagewellFindLastSameCharacter(c.a, c.b), c.expected)
            << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)).size();
        EXPECT_EQ(StagewellFindLastSameCharacter(c.b, c.a), c.expected);
    }
}

class Host : public IStagewellOutlineEditHost {
public:
    void setOutlineDirty() override { dirty++; }
    ResultCode ensureOutlineSelectionInView() override {
        ensured++;
        return kResultOk;
    }
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) override {
        scrolledToTop.push_back(toTop);
        return kResultOk;
    }
    void updateUndoRedoControl() override { undoUpdates++; }
    double outlineScrollHeight() const override { return 100; }
    double viewScale() const override { return 2; }
    int dirty = 0, ensured = 0, undoUpdates = 0;
    std::vector<bool> scrolledToTop;
};

/// A deck open in the engine with the field and the screen's side over it; the field's widget
/// is the string the test edits.
struct Typing : ::testing::Test {
    void SetUp() override {
        EngineFaults::Get().Reset();
        ScratchSetRoot((dir / "scratch").c_str());
        const std::string path = dir / "deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        StagewellFile::Options options;
        options.engine = &stagewell_driver::FaultyEngine();
        file = StagewellFile::initWithFile(path, options);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->openFile(nullptr), kResultOk);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*file);
        ASSERT_TRUE(canvas->ok);
        entry = std::make_unique<StagewellOutlineTextEntry>(file, host);
        field = std::make_unique<BMPredictiveTextField>(entry.get(), entry.get());
        entry->setField(field.get());
        field->setFieldText = [this](const std::u16string& text) {
            shown = text;
            field->textFieldChanged(text); // the widget's notification, ignored while resetting
        };
    }
    void TearDown() override {
        field.reset();
        entry.reset();
        canvas.reset();
        file.reset();
        ScratchSetRoot(nullptr);
        EngineFaults::Get().Reset();
    }
    /// Puts the caret at `offset` and reloads the field, as a tap does.
    void CaretAt(uint32_t offset) {
        {
            std::lock_guard<StagewellFile> hold(*file);
            ASSERT_EQ(sgw_file_set_selection(file->file(), kSgwViewOutline, offset, offset),
                      kResultOk);
        }
        field->refreshTextString();
    }
    /// The widget's text becomes `text` (a key, a commit, a correction).
    void Change(const std::u16string& text) {
        shown = text;
        field->textFieldChanged(text);
    }
    uint32_t Find(const std::u16string& text) {
        const std::u16string outline = OutlineText(*file);
        const size_t at = outline.find(text);
        EXPECT_NE(at, std::u16string::npos);
        return uint32_t(at);
    }
    std::pair<uint32_t, uint32_t> Selection() {
        std::lock_guard<StagewellFile> hold(*file);
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        EXPECT_EQ(sgw_file_get_selection(file->file(), &view, &slide, &start, &end), kResultOk);
        return {start, end};
    }

    testsupport::ScopedDir dir;
    std::shared_ptr<StagewellFile> file;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
    Host host;
    std::unique_ptr<StagewellOutlineTextEntry> entry;
    std::unique_ptr<BMPredictiveTextField> field;
    std::u16string shown;
};

// The field holds the ten characters before the caret; typing appends to them and the engine
// gets exactly the added characters; a correction that rewrites the last word (as an input
// method's commit with a replacement range arrives) selects and deletes only the characters
// that differ, then enters the new ones.
TEST_F(Typing, KeysAndACorrectionOfTheLastWord) {
    const std::u16string before = OutlineText(*file);
    const uint32_t end = Find(u"Subtitle of the first slide") + 27;
    CaretAt(end);
    EXPECT_EQ(shown, u"irst slide");
    EXPECT_EQ(field->previousTextFieldString(), u"irst slide");
    EXPECT_FALSE(field->fieldIsSelection());

    Change(u"irst slide t");
    Change(u"irst slide te");
    Change(u"irst slide teh");
    std::u16string expected = before;
    expected.insert(end, u" teh");
    EXPECT_EQ(OutlineText(*file), expected);
    EXPECT_EQ(Selection(), std::make_pair(end + 4, end + 4));

    // The correction arrives with the space after the word: "teh" becomes "the ".
    EngineFaults::Get().ClearCalls();
    Change(u"irst slide the ");
    expected = before;
    expected.insert(end, u" the ");
    EXPECT_EQ(OutlineText(*file), expected);
    // Two characters ("eh") were selected and one backspace removed them; nothing else moved.
    EXPECT_EQ(EngineFaults::Get().Count("enterControlCharacter"), 1);
    EXPECT_EQ(EngineFaults::Get().Count("moveInsertionPoint"), 2);
    EXPECT_EQ(EngineFaults::Get().Count("enterText"), 1);
    EXPECT_EQ(field->previousTextFieldString(), u"irst slide the ");

    // A single backspace deletes one character, without selecting anything first.
    EngineFaults::Get().ClearCalls();
    Change(u"irst slide the");
    expected.erase(end + 4, 1);
    EXPECT_EQ(OutlineText(*file), expected);
    EXPECT_EQ(EngineFaults::Get().Count("moveInsertionPoint"), 0);
    EXPECT_GE(host.dirty, 5);
    EXPECT_GE(host.undoUpdates, 5);
}

// Return ends the paragraph and leaves one space in the field: a letter typed next is entered
// alone (not the space), and a backspace instead joins the paragraph to the one before.
TEST_F(Typing, ReturnThenALetterOrABackspaceJoins) {
    const std::u16string before = OutlineText(*file);
    const uint32_t end = Find(u"Subtitle of the first slide") + 27;
    CaretAt(end);
    EXPECT_TRUE(field->textFieldShouldReturn());
    EXPECT_EQ(shown, u" ");
    EXPECT_TRUE(field->fieldBeginsPara());
    ASSERT_FALSE(host.scrolledToTop.empty());
    EXPECT_FALSE(host.scrolledToTop.back());
    std::u16string expected = before;
    expected.insert(end, u"\r");
    EXPECT_EQ(OutlineText(*file), expected);

    Change(u" N");
    expected.insert(end + 1, u"N");
    EXPECT_EQ(OutlineText(*file), expected);
    // Deleting the letter leaves the field empty: it reloads from the engine, the paragraph
    // mark before the caret shown as a space.
    Change(u" ");
    Change(u"");
    expected.erase(end + 1, 1);
    expected.erase(end, 1);
    EXPECT_EQ(OutlineText(*file), before);

    // Return, then backspace straight away: the paragraphs join again.
    CaretAt(end);
    ASSERT_TRUE(field->textFieldShouldReturn());
    Change(u"");
    EXPECT_EQ(OutlineText(*file), before);
}

// The field's refresh shows paragraph marks (and vertical tabs) as spaces, and a refresh
// without one clears the paragraph-start state. The field reads back no further than the start
// of the caret's text block: at "Sub" of the subtitle it holds only that.
TEST_F(Typing, RefreshShowsParagraphMarksAsSpaces) {
    const uint32_t sub = Find(u"Subtitle of the first slide");
    CaretAt(sub + 3);
    EXPECT_EQ(shown, u"Sub");
    // Within the bullet list of the second slide the paragraphs share a block:
    // "points on it\rThe", its last ten characters with the mark as a space.
    const uint32_t they = Find(u"They");
    CaretAt(they + 3);
    EXPECT_EQ(shown, u" on it The");
    ASSERT_TRUE(field->textFieldShouldReturn());
    EXPECT_TRUE(field->fieldBeginsPara());
    CaretAt(sub + 12);
    EXPECT_EQ(shown, u"btitle of ");
    EXPECT_FALSE(field->fieldBeginsPara());
}

// With a selection of several characters the field ends with them; the first character typed
// replaces the whole selection and the field then holds only that character.
TEST_F(Typing, TypingOverASelectionReplacesIt) {
    const std::u16string before = OutlineText(*file);
    const uint32_t at = Find(u"italic green");
    {
        std::lock_guard<StagewellFile> hold(*file);
        ASSERT_EQ(sgw_file_set_selection(file->file(), kSgwViewOutline, at, at + 6), kResultOk);
    }
    field->refreshTextString();
    EXPECT_TRUE(field->fieldIsSelection());
    EXPECT_EQ(shown.substr(shown.size() - 6), u"italic");
    Change(shown + u"b");
    std::u16string expected = before;
    expected.replace(at, 6, u"b");
    EXPECT_EQ(OutlineText(*file), expected);
    EXPECT_EQ(shown, u"b");
    EXPECT_FALSE(field->fieldIsSelection());
}

// The hardware keys: arrows, Home and End move the caret without extending; Delete deletes
// forwards; Page Up and Down scroll the outline by the scroll view's height in engine pixels;
// any other function key makes no engine call.
TEST_F(Typing, HardwareKeyTable) {
    const uint32_t at = Find(u"Subtitle");
    CaretAt(at + 3);
    const struct {
        char16_t key;
        const char* call;
    } cases[] = {
        {kStagewellKeyUp, "moveInsertionPoint"},     {kStagewellKeyDown, "moveInsertionPoint"},
        {kStagewellKeyLeft, "moveInsertionPoint"},   {kStagewellKeyRight, "moveInsertionPoint"},
        {kStagewellKeyHome, "moveInsertionPoint"},   {kStagewellKeyEnd, "moveInsertionPoint"},
        {kStagewellKeyPageUp, "scrollUp"},           {kStagewellKeyPageDown, "scrollDown"},
        {kStagewellKeyDelete, "enterControlCharacter"}, {char16_t(0xF704), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        EngineFaults::Get().ClearCalls();
        entry->textAdded(std::u16string(1, c.key));
        const std::vector<std::string> calls = EngineFaults::Get().Calls();
        const int made = int(std::count_if(calls.begin(), calls.end(), [](const std::string& n) {
            return n == "moveInsertionPoint" || n == "scrollUp" || n == "scrollDown" ||
                   n == "enterControlCharacter" || n == "enterText";
        }));
        EXPECT_EQ(made, c.call != nullptr ? 1 : 0);
        if (c.call != nullptr)
            EXPECT_EQ(EngineFaults::Get().Count(c.call), 1);
        const auto [start, end] = Selection();
        EXPECT_EQ(start, end); // never extended
    }
    // Left from at + 3 after the moves above lands somewhere; check the table's directions
    // on their own: Right then Left returns, Left moves one back. The table's Delete already
    // took a character, so the text is read again here.
    const std::u16string before = OutlineText(*file);
    CaretAt(at + 3);
    entry->textAdded(std::u16string(1, kStagewellKeyLeft));
    EXPECT_EQ(Selection(), std::make_pair(at + 2, at + 2));
    entry->textAdded(std::u16string(1, kStagewellKeyRight));
    EXPECT_EQ(Selection(), std::make_pair(at + 3, at + 3));
    entry->textAdded(std::u16string(1, kStagewellKeyDelete));
    std::u16string expected = before;
    expected.erase(at + 3, 1);
    EXPECT_EQ(OutlineText(*file), expected);
}

// A failing engine is ignored: the field keeps what was typed and nothing is redrawn.
TEST_F(Typing, EngineFailuresAreIgnored) {
    const std::u16string before = OutlineText(*file);
    CaretAt(Find(u"Subtitle") + 8);
    EngineFaults::Get().Fail("enterText", 0x07370004);
    EngineFaults::Get().Fail("enterControlCharacter", 0x07370004);
    const int dirty = host.dirty;
    Change(shown + u"x");
    EXPECT_EQ(shown.back(), u'x');
    EXPECT_EQ(field->previousTextFieldString(), shown);
    EXPECT_TRUE(field->textFieldShouldReturn());
    EXPECT_EQ(OutlineText(*file), before);
    EXPECT_EQ(host.dirty, dirty);
}

// Random typing, corrections, backspaces, returns and caret moves inside one body paragraph
// block leave the engine's outline equal to a plain model of it.
TEST_F(Typing, RandomEditsMatchAPlainModel) {
    std::u16string model = OutlineText(*file);
    const uint32_t blockStart = Find(u"Subtitle of the first slide");
    uint32_t caret = blockStart + 27;
    CaretAt(caret);
    std::mt19937 random(20261215);
    const std::u16string letters = u"abcdefghij ";
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        const int kind = int(random() % 10);
        if (kind < 5) { // a letter
            const char16_t c = letters[random() % letters.size()];
            Change(shown + c);
            model.insert(caret, 1, c);
            caret++;
        } else if (kind < 7 && !shown.empty() && caret > blockStart + 1) { // a backspace
            if (field->fieldBeginsPara() && shown == u" ") {
                Change(u""); // joins
            } else {
                Change(shown.substr(0, shown.size() - 1));
            }
            model.erase(caret - 1, 1);
            caret--;
        } else if (kind == 7 && shown.size() >= 3) { // a correction of the last two characters
            const std::u16string replaced = shown.substr(0, shown.size() - 2) + u"XYZ";
            const size_t same = size_t(StagewellFindLastSameCharacter(shown, replaced) + 1);
            const size_t removed = shown.size() - same;
            if (caret - removed <= blockStart)
                continue;
            Change(replaced);
            model.replace(caret - removed, removed, replaced.substr(same));
            caret = caret - uint32_t(removed) + uint32_t(replaced.size() - same);
        } else if (kind == 8) { // Return
            ASSERT_TRUE(field->textFieldShouldReturn());
            model.insert(caret, 1, u'\r');
            caret++;
        } else { // the caret moves (a tap elsewhere in the block)
            const uint32_t blockEnd = uint32_t(model.find(u"This bit is in italic green"));
            caret = blockStart + 1 + uint32_t(random() % (blockEnd - blockStart - 1));
            CaretAt(caret);
        }
        ASSERT_EQ(OutlineText(*file), model);
        ASSERT_EQ(Selection(), std::make_pair(caret, caret));
    }
}

} // namespace stagewell_outline_input_test
