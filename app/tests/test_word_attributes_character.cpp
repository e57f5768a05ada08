// The character page of the text attributes screen on real documents: what it shows for a
// selection's format (partly bold, mixed sizes and colours, sizes outside the standard list)
// and what its edits store once the snapshot is applied (the toggles and their partners, the
// font's index in the document's own table, colours as whole bytes).
#include <gtest/gtest.h>

#include "qt-test-env.h"
#include "word-attributes-fixture.h"
#include "app/wordproc/text-attributes-character.h"
#include "app/wordproc/text-attributes-pages.h"
#include "app/views/color-button-view.h"

#include <algorithm>

namespace test_word_attributes_character {

using word_attributes::AttributesDoc;

/// The page over a snapshot of the selection, and Done's apply of it.
struct Page {
    // The model is built over this very snapshot, so the taps a test makes change it in place and
    // apply() can hand the same pointer back to the engine. The lock covers both the read and the
    // model's construction.
    explicit Page(AttributesDoc& doc) : doc(doc) {
        std::lock_guard<PagewellFile> hold(*doc.file);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and so can't
        // be used in a constructor.
        EXPECT_EQ(pgw_file_get_character_format(doc.engine(), &snapshot), kResultOk);
        model = std::make_unique<CharacterAttributes>(doc.file, snapshot);
    }
    // The model works on the snapshot, so it has to go first. Left to the member order it would be
    // destroyed after this body, when the snapshot has already been released.
    ~Page() {
        model.reset();
        std::lock_guard<PagewellFile> hold(*doc.file);
        pgw_release_character_format(&snapshot);
    }
    // A failed ASSERT here leaves apply() but not the calling test, which then goes on to its own
    // checks.
    void apply() {
        std::lock_guard<PagewellFile> hold(*doc.file);
        ASSERT_EQ(pgw_file_set_character_format(doc.engine(), snapshot), kResultOk);
    }
    AttributesDoc& doc;
    pgw_char_format* snapshot = nullptr;
    std::unique_ptr<CharacterAttributes> model;
};

// A read the engine refuses also gives false, so an expected false does not tell "off" from "could
// not be read".
bool Bool(pgw_char_format* f, pgw_char_format_attribute a) {
    bool v = false;
    return pgw_char_format_get_boolean_value(f, a, &v) == kResultOk && v;
}

class WordCharacterPage : public ::testing::Test {
protected:
    // The text is 16 units long: "alpha" is 0 to 5, "beta" 6 to 10 and "gamma" 11 to 16. The
    // ranges in the tests count on this.
    void SetUp() override {
        ASSERT_TRUE(doc.ok());
        doc.setParagraphs({u"alpha beta gamma"});
    }
    AttributesDoc doc;
};

TEST_F(WordCharacterPage, PartlyBoldShowsOffAndOneTapMakesAllOfItBold) {
    doc.select(0, 5);
    doc.formatCharacters([](pgw_char_format* f) {
        pgw_char_format_set_boolean_value(f, kPgwCharBold, true);
    });
    // The selection now spans five bold units and eleven plain ones, a mixed state that the page
    // has to show as off.
    doc.select(0, 16);
    {
        Page page(doc);
        EXPECT_FALSE(page.model->getBoolAttribute(kPgwCharBold));
        EXPECT_EQ(page.model->imageForBooleanItem(kPgwCharBold), "big_bold_unselected.png");
        EXPECT_FALSE(page.model->charFormatChanged());
        // Segment 0 of the basic control is bold. As the mixed state counts as off, the first tap
        // turns bold on for the whole selection and not off for the bold part.
        page.model->toggleBasicStyle(0);
        EXPECT_TRUE(page.model->charFormatChanged());
        EXPECT_EQ(page.model->imageForBooleanItem(kPgwCharBold), "big_bold_selected.png");
        page.apply();
    }
    // One unit from each word: the "a" that was bold before, the "t" of "beta" and the last "a" of
    // "gamma". Single units can't read as mixed.
    for (uint32_t at : {0u, 8u, 15u}) {
        doc.select(at, at + 1);
        doc.readCharacters([&](pgw_char_format* f) { EXPECT_TRUE(Bool(f, kPgwCharBold)) << at; });
    }
}

// Each row: the state set on the text, the segment taps on the advanced control, and what the
// text holds afterwards.
struct ToggleCase {
    const char* name;
    // Attributes not named here start as off, since the test clears all four before it sets these.
    std::vector<std::pair<pgw_char_format_attribute, bool>> before;
    // Segments in order: 0 strike, 1 double strike, 2 superscript, 3 subscript.
    std::vector<int> taps;
    std::vector<std::pair<pgw_char_format_attribute, bool>> after;
};

TEST_F(WordCharacterPage, AdvancedTogglesClearTheirPartners) {
    const ToggleCase cases[] = {
        {"strike turns double strike off", {{kPgwCharDoubleStrike, true}}, {0},
         {{kPgwCharStrike, true}, {kPgwCharDoubleStrike, false}}},
        {"double strike turns strike off", {{kPgwCharStrike, true}}, {1},
         {{kPgwCharStrike, false}, {kPgwCharDoubleStrike, true}}},
        {"superscript twice leaves both off", {}, {2, 2},
         {{kPgwCharSuperscript, false}, {kPgwCharSubscript, false}}},
        {"subscript over superscript", {{kPgwCharSuperscript, true}}, {3},
         {{kPgwCharSuperscript, false}, {kPgwCharSubscript, true}}},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.selectAll();
        // The rows share one document, so what an earlier row stored is cleared first. The second
        // row, for instance, leaves double strike on.
        doc.formatCharacters([&](pgw_char_format* f) {
            for (auto a : {kPgwCharStrike, kPgwCharDoubleStrike, kPgwCharSuperscript,
                           kPgwCharSubscript})
                pgw_char_format_set_boolean_value(f, a, false);
            for (const auto& [a, v] : c.before)
                pgw_char_format_set_boolean_value(f, a, v);
        });
        {
            Page page(doc);
            // All taps go to one snapshot before a single apply. In the third row the first tap on
            // 2 turns superscript on and the second turns it off again.
            for (int tap : c.taps)
                page.model->toggleAdvancedStyle(tap);
            page.apply();
        }
        doc.readCharacters([&](pgw_char_format* f) {
            for (const auto& [a, v] : c.after)
                EXPECT_EQ(Bool(f, a), v) << "attribute " << a;
        });
    }
}

TEST_F(WordCharacterPage, StrikeSegmentImagesFollowTheToggle) {
    doc.selectAll();
    doc.formatCharacters([](pgw_char_format* f) {
        pgw_char_format_set_boolean_value(f, kPgwCharDoubleStrike, true);
    });
    Page page(doc);
    EXPECT_EQ(page.model->imageForBooleanItem(kPgwCharDoubleStrike),
              "double_strikethrough_selected.png");
    // Nothing is applied in this test: the images must follow the edited snapshot while the
    // document still holds the double strike.
    page.model->toggleAdvancedStyle(0);
    EXPECT_EQ(page.model->imageForBooleanItem(kPgwCharStrike), "strikethrough_selected.png");
    EXPECT_EQ(page.model->imageForBooleanItem(kPgwCharDoubleStrike),
              "double_strikethrough_unselected.png");
}

TEST_F(WordCharacterPage, UnderlineOfAnyKindReadsOnAndOffWritesNone) {
    doc.selectAll();
    doc.formatCharacters([](pgw_char_format* f) {
        // Underline is stored as a kind and not as a flag, so the page has to read a kind other
        // than 0 as on.
        pgw_char_format_set_uint_value(f, kPgwCharUnderline, 3); // a double underline
    });
    {
        Page page(doc);
        EXPECT_TRUE(page.model->getBoolAttribute(kPgwCharUnderline));
        page.model->toggleBasicStyle(2);
        page.apply();
    }
    doc.readCharacters([](pgw_char_format* f) {
        // Starts at a value that is neither the old kind nor the expected 0, so an output left
        // unwritten can't pass.
        uint32_t kind = 9;
        ASSERT_EQ(pgw_char_format_get_uint_value(f, kPgwCharUnderline, &kind), kResultOk);
        EXPECT_EQ(kind, 0u);
    });
}

// The size row: the text's size in half-points, what the row shows and where the mark is.
struct SizeCase {
    const char* name;
    std::vector<uint32_t> halfPoints; // one per word of the text; differing ones are mixed
    std::string detail;
    std::vector<uint32_t> sizes;
};

TEST_F(WordCharacterPage, SizeRowAndListFollowTheSelection) {
    const std::vector<uint32_t> standard(std::begin(CharacterAttributes::kStandardSizes),
                                         std::end(CharacterAttributes::kStandardSizes));
    // Builds the expected list by putting 13 right before 14, which shows that an extra size goes
    // to its sorted place and not to the end.
    std::vector<uint32_t> with13 = standard;
    with13.insert(std::find(with13.begin(), with13.end(), 14u), 13u);
    const SizeCase cases[] = {
        {"10.5 points shows 10", {21}, "10", standard},
        {"13 points is added between 12 and 14", {26}, "13", with13},
        {"mixed sizes show nothing", {20, 28}, "", standard},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.select(0, 16);
        // The first size goes on the whole text and the last one on units 6 to 16. With {20, 28}
        // "alpha " stays at 10 points and the rest becomes 14; with a single entry both writes
        // store the same size.
        doc.formatCharacters(
            [&](pgw_char_format* f) { pgw_char_format_set_uint_value(f, kPgwCharFontSize, c.halfPoints[0]); });
        doc.select(6, 16);
        doc.formatCharacters([&](pgw_char_format* f) {
            pgw_char_format_set_uint_value(f, kPgwCharFontSize, c.halfPoints.back());
        });
        doc.select(0, 16);
        Page page(doc);
        // The detail is the half-points divided by two with the fraction dropped: 21 gives 10 and
        // 26 gives 13.
        EXPECT_EQ(page.model->cell(TableIndex{2, 1}).detail, c.detail);
        EXPECT_EQ(page.model->fontSizes(), c.sizes);
        const auto list = page.model->pickListForRow(TableIndex{2, 1});
        ASSERT_TRUE(list.has_value());
        // With mixed sizes no row is marked, which the list reports as -1. Otherwise the marked
        // row must carry the same text as the detail.
        if (c.detail.empty()) {
            EXPECT_EQ(list->selected, -1);
        } else {
            ASSERT_GE(list->selected, 0);
            EXPECT_EQ(list->choices[size_t(list->selected)], c.detail);
        }
    }
}

TEST_F(WordCharacterPage, PickedSizeIsStoredInHalfPoints) {
    doc.selectAll();
    {
        Page page(doc);
        const auto& sizes = page.model->fontSizes();
        // The row is looked up instead of written as a number, because it depends on which sizes
        // the list holds. Picking 18 points must then store 18 * 2 = 36.
        const auto row = std::find(sizes.begin(), sizes.end(), 18u) - sizes.begin();
        page.model->selectedRow(CharacterAttributes::kSizeListTag, int(row));
        page.apply();
    }
    doc.readCharacters([](pgw_char_format* f) {
        uint32_t size = 0;
        ASSERT_EQ(pgw_char_format_get_uint_value(f, kPgwCharFontSize, &size), kResultOk);
        EXPECT_EQ(size, 36u);
    });
}

TEST_F(WordCharacterPage, PickedFontStoresItsIndexInTheDocumentsTable) {
    doc.selectAll();
    Page page(doc);
    const auto& sorted = page.model->fontNames();
    const auto& table = page.model->unsortedFontNames();
    ASSERT_GE(table.size(), 2u);
    // Sorted by UTF-16 units; the document's own order is kept for the indices.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    // A row whose place in the sorted list is not its index in the table.
    int row = -1;
    // Such a row is needed because where both orders agree, storing the row by mistake for the
    // table index would go unnoticed.
    for (size_t i = 0; i < sorted.size(); ++i)
        if (table[i] != sorted[i]) {
            row = int(i);
            break;
        }
    ASSERT_GE(row, 0) << "the fixture's font table is already sorted";
    page.model->selectedRow(CharacterAttributes::kFontListTag, row);
    const auto index = uint32_t(std::find(table.begin(), table.end(), sorted[size_t(row)]) - table.begin());
    ASSERT_NE(index, uint32_t(row));
    page.apply();
    doc.readCharacters([&](pgw_char_format* f) {
        uint32_t font = 99;
        ASSERT_EQ(pgw_char_format_get_uint_value(f, kPgwCharFont, &font), kResultOk);
        EXPECT_EQ(font, index);
    });
    // A second page reads a fresh snapshot, so the name it shows has made the whole way: row to
    // table index, into the document, and from the index back to a name.
    Page again(doc);
    EXPECT_EQ(again.model->cell(TableIndex{2, 0}).detail, sorted[size_t(row)]);
}

TEST_F(WordCharacterPage, ColoursAreStoredAsWholeBytesAndAMixedOneShowsBlack) {
    doc.selectAll();
    {
        Page page(doc);
        // Each component is scaled by 255 and cut to a whole number: 0.5 gives 127.5 and is stored
        // as 127, a third gives 85 and 0.6 gives 153.
        page.model->colorPicked(CharacterAttributes::kTextColorTag,
                                AttributeColorFromComponents(0.5, 1.0 / 3, 0.6));
        page.model->colorPicked(7, AttributeColor{1, 2, 3}); // no such picker: ignored
        page.apply();
    }
    doc.readCharacters([](pgw_char_format* f) {
        ost_rgb_value rgb{};
        ASSERT_EQ(pgw_char_format_get_rgb_value(f, kPgwCharTextColor, &rgb), kResultOk);
        EXPECT_EQ(rgb.red, 127);
        EXPECT_EQ(rgb.green, 85);
        EXPECT_EQ(rgb.blue, 153);
    });
    // Recolouring only "alpha" leaves the other units at 127, 85, 153, so the full selection has
    // no single colour.
    doc.select(0, 5);
    doc.formatCharacters([](pgw_char_format* f) {
        pgw_char_format_set_rgb_value(f, kPgwCharTextColor, 0x0000FF); // red
    });
    doc.select(0, 16);
    // The controller below is a widget, and Qt needs its application object before the first
    // widget is made.
    app_test::EnsureQtApp();
    std::lock_guard<PagewellFile> hold(*doc.file);
    pgw_char_format* snapshot = nullptr;
    ASSERT_EQ(pgw_file_get_character_format(doc.engine(), &snapshot), kResultOk);
    {
        // The controller borrows the snapshot. The inner block ends its life before the snapshot
        // is released further down, the same order as in Page's destructor.
        CharacterAttributesViewController page(snapshot, doc.file, nullptr, false);
        EXPECT_EQ(page.model().getColorAttribute(kPgwCharTextColor), (AttributeColor{0, 0, 0}));
        ASSERT_TRUE(page.colorButton(0)->buttonColor().has_value());
        EXPECT_EQ(*page.colorButton(0)->buttonColor(), QColor(Qt::black));
    }
    pgw_release_character_format(&snapshot);
}

TEST(WordAttributeUnits, AnEmptyFontTableLeavesTheFontRowEmpty) {
    testsupport::ScopedDir dir;
    // The scratch root is set before the file object is made and cleared after it is dropped, so
    // it stays valid for the file's whole life.
    ScratchSetRoot((dir / "scratch").c_str());
    // A file object with no document: the engine has no font table and no snapshot was read.
    auto file = PagewellFile::initWithFile(dir / "none.doc");
    {
        CharacterAttributes page(file, nullptr);
        EXPECT_TRUE(page.fontNames().empty());
        EXPECT_EQ(page.cell(TableIndex{2, 0}).detail, "");
        EXPECT_EQ(page.pickListForRow(TableIndex{2, 0})->selected, -1);
        EXPECT_EQ(page.cell(TableIndex{2, 1}).detail, "");
        EXPECT_FALSE(page.getBoolAttribute(kPgwCharBold));
        // A write on no snapshot is refused by the engine; the page still counts it as an edit.
        page.setBoolAttribute(kPgwCharBold, true);
        EXPECT_TRUE(page.charFormatChanged());
        // With no fonts there is no row 0 to take a name from, so the name comes back empty.
        EXPECT_EQ(page.fontForRow(CharacterAttributes::kSizeListTag, 0, 17).first, "");
    }
    file.reset();
    ScratchSetRoot(nullptr);
}

} // namespace test_word_attributes_character
