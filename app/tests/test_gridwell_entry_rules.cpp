// Formula entry's rules without widgets: separators before picked references and inserted
// functions, the reference forms, the callout's scan and sizing, the catalogue's lists, the
// grid keyboard's position arithmetic, autoscroll amounts, the choice of a header boundary to
// resize, and the bar's change rules (the length limit refuses only lengthening changes).
#include "app/sheet/function-callout.h"
#include "app/sheet/function-catalogue.h"
#include "app/sheet/gridwell-entry-references.h"
#include "app/sheet/gridwell-formula-bar.h"
#include "app/sheet/gridwell-gestures.h"
#include "app/sheet/gridwell-keyboard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace gridwell_entry_rules_test {

using namespace gridwell_entry;

std::u16string U(const char* text) {
    return toUtf16(text);
}

// ---- References ----

struct ReferenceCase {
    const char* text;
    size_t caret;
    const char* delimiter;
    const char* expected; // nullptr: nothing inserted
};

TEST(FormulaReferences, TappedCellGetsTheSeparatorItsPlaceNeeds) {
    const ReferenceCase cases[] = {
        {"=SUM(A1", 7, ",", "=SUM(A1,B2"},
        {"=SUM(", 5, ",", "=SUM(B2"},
        {"=SUM(A1,", 8, ",", "=SUM(A1,B2"},
        {"=SUM(A1 ", 8, ",", "=SUM(A1 ,B2"},
        {"=A1", 3, ",", "=A1+B2"},
        {"=A1*", 4, ",", "=A1*B2"},
        {"=", 1, ",", "=B2"},
        {"=(A1)", 5, ",", "=(A1)+B2"},
        {"=SUM(A1", 7, ";", "=SUM(A1;B2"},
        // The caret right after "=": no separator; at 0 (before it) nothing at all.
        {"=A1", 1, ",", "=B2A1"},
        {"=A1", 0, ",", nullptr},
        // A caret beyond the text is no place to insert.
        {"=A1", 9, ",", nullptr},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.caret));
        const auto edit = insertCellReference(U(c.text), TextRange{c.caret, 0}, U("B2"), U(c.delimiter));
        if (c.expected == nullptr) {
            EXPECT_FALSE(edit.has_value());
            continue;
        }
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(U(c.expected), edit->text);
        EXPECT_EQ(c.caret, edit->inserted.location);
        EXPECT_EQ(edit->inserted.location + edit->inserted.length, edit->caret);
    }
}

TEST(FormulaReferences, ADragReplacesTheTappedReferenceWithItsSeparator) {
    // A tap on B3 inside SUM's list, then a drag to D7: the tap's ",B3" goes, ",B3:D7" comes.
    auto tap = insertCellReference(U("=SUM(A1"), TextRange{7, 0}, U("B3"), U(","));
    ASSERT_TRUE(tap);
    EXPECT_EQ(U("=SUM(A1,B3"), tap->text);
    EXPECT_EQ((TextRange{7, 3}), tap->inserted);
    auto removed = removeRange(tap->text, tap->inserted);
    ASSERT_TRUE(removed);
    EXPECT_EQ(U("=SUM(A1"), *removed);
    const std::u16string range = referenceText({1, 2}, {3, 6}, false, false);
    auto drag = insertCellReference(*removed, TextRange{7, 0}, range, U(","));
    ASSERT_TRUE(drag);
    EXPECT_EQ(U("=SUM(A1,B3:D7"), drag->text);
    // A stored range past the text's end removes nothing.
    EXPECT_FALSE(removeRange(U("=A"), TextRange{1, 5}));
    EXPECT_FALSE(removeRange(U("=A"), TextRange{}));
}

TEST(FormulaReferences, PickedRangesTakeTheirForm) {
    struct Case {
        gdw_cell_reference first, last;
        bool fullHeight, fullWidth;
        const char* expected;
    } cases[] = {
        {{1, 2}, {1, 2}, false, false, "B3"},
        {{1, 2}, {3, 6}, false, false, "B3:D7"},
        {{1, 0}, {3, 65535}, true, false, "B:D"},
        {{0, 2}, {255, 6}, false, true, "3:7"},
        // As tall as the content: always the column form.
        {{0, 0}, {255, 65535}, true, true, "A:IV"},
        {{26, 99}, {27, 99}, false, false, "AA100:AB100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(c.expected), referenceText(c.first, c.last, c.fullHeight, c.fullWidth)) << c.expected;
}

TEST(FormulaReferences, SeparatorTestsLookOnlyBeforeThePosition) {
    EXPECT_TRUE(isCharacterPositionInArgumentList(5, U("=SUM(A1)")));
    EXPECT_FALSE(isCharacterPositionInArgumentList(8, U("=SUM(A1)")));
    EXPECT_FALSE(isCharacterPositionInArgumentList(0, U("(")));
    // Quotes are not considered: the quoted ")" closes the "(" after it.
    EXPECT_FALSE(isCharacterPositionInArgumentList(7, U("=\")\"&(1")));
    EXPECT_FALSE(characterPositionRequiresComma(3, U("   ")));
    EXPECT_FALSE(characterPositionRequiresPlus(3, U("   ")));
    EXPECT_TRUE(characterPositionRequiresPlus(4, U("=A1)")));
    EXPECT_FALSE(characterPositionRequiresPlus(3, U("=A-")));
    EXPECT_FALSE(characterPositionRequiresComma(6, U("=SUM( ")));
    EXPECT_FALSE(characterPositionRequiresComma(7, U("=SUM(A:")));
}

TEST(FormulaReferences, InsertedFunctionsFollowTheFormulaRules) {
    struct Case {
        const char* text;
        TextRange range;
        bool focused;
        const char* expected;
        size_t caret;
    } cases[] = {
        {"12", {2, 0}, true, "=SUM()", 5},
        {"=A1", {3, 0}, true, "=A1+SUM()", 8},
        {"=MAX(A1", {7, 0}, true, "=MAX(A1, SUM()", 13},
        // The function's separator is a comma and a space whatever the locale.
        {"=MAX(A1;", {8, 0}, true, "=MAX(A1;SUM()", 12},
        {"=", {1, 0}, true, "=SUM()", 5},
        // Neither editor focused: the whole text becomes the function.
        {"=A1", {kNotFound, 0}, false, "=SUM()", 5},
        // A range past the text is the caret at its end.
        {"=A1", {40, 2}, true, "=A1+SUM()", 8},
        // A selection is replaced.
        {"=A1+B2", {4, 2}, true, "=A1+SUM()", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FunctionInsertion out =
            insertFunctionText(U(c.text), c.range, c.focused, U("SUM(number1,number2,...)"));
        EXPECT_EQ(U(c.expected), out.text);
        EXPECT_EQ(c.caret, out.caret);
    }
    EXPECT_EQ(U("=PI()"), insertFunctionText(u"", {0, 0}, true, U("PI()")).text);
}

TEST(FormulaReferences, TheScanFindsTheInnermostFunctionAndItsArgument) {
    struct Case {
        const char* text;
        std::optional<OpenFunction> expected;
    } cases[] = {
        {"=IF(A1>0,", OpenFunction{u"IF", 1}},
        {"=IF(\"a,b\",", OpenFunction{u"IF", 1}},
        {"=IF(\"a,b\"", OpenFunction{u"IF", 0}},
        {"=MAX(SUM(A1", OpenFunction{u"SUM", 0}},
        {"=MAX(SUM(A1),", OpenFunction{u"MAX", 1}},
        {"=MAX(SUM(A1)", OpenFunction{u"MAX", 0}},
        {"=sum(", OpenFunction{u"sum", 0}},
        // The full stop restarts the name: "TYPE", which the catalogue lacks.
        {"=ERROR.TYPE(", OpenFunction{u"TYPE", 0}},
        {"=(1,2", std::nullopt},
        {"=SUM(1))),", std::nullopt},
        {"=", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::u16string text = U(c.text);
        EXPECT_EQ(c.expected, functionAtCaret(text, text.size()));
    }
    // Only the text before the caret counts.
    EXPECT_EQ((OpenFunction{u"SUM", 0}), functionAtCaret(U("=SUM(A1,B2)"), 6));
}

// ---- The catalogue ----

TEST(FunctionCatalogue, AllHasItsSectionsAndSignatures) {
    const auto all = function_catalogue::functionListForCategory(0);
    ASSERT_TRUE(all);
    EXPECT_EQ(111u, all->size());
    const auto sections = function_catalogue::sectionsOf(*all);
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"A", 7}, {"C", 8}, {"D", 16}, {"E", 4}, {"F", 4}, {"H", 2}, {"I", 12},
        {"L", 6}, {"M", 7}, {"N", 6},  {"O", 2}, {"P", 6}, {"R", 7}, {"S", 10},
        {"T", 7}, {"U", 1}, {"V", 4},  {"W", 1}, {"Y", 1}};
    ASSERT_EQ(expected.size(), sections.size());
    size_t start = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, sections[i].title);
        EXPECT_EQ(expected[i].second, sections[i].count) << expected[i].first;
        EXPECT_EQ(start, sections[i].start);
        start += sections[i].count;
    }
    auto at = [&](const std::string& signature) {
        return std::find(all->begin(), all->end(), signature) - all->begin();
    };
    // Whole signatures compare: "(" sorts before letters and digits.
    EXPECT_LT(at("LOG(number,base)"), at("LOG10(number)"));
    EXPECT_LT(at("COUNT(value1,value2,...)"), at("COUNTA(value1,value2,...)"));
    EXPECT_LT(at("ISERR(value)"), at("ISERROR(value)"));
    EXPECT_NE(all->size(), size_t(at("ERROR.TYPE(error_val)")));
    EXPECT_EQ("ERROR.TYPE", function_catalogue::functionNameOf("ERROR.TYPE(error_val)"));
    // 48 argument lists among the 111.
    std::map<std::string, int> lists;
    for (const std::string& s : *all)
        lists[s.substr(s.find('('))]++;
    EXPECT_EQ(48u, lists.size());
    EXPECT_EQ(16, lists["(number)"]);
    EXPECT_EQ(12, lists["(database,field,criteria)"]);
}

TEST(FunctionCatalogue, CategoriesPartitionAll) {
    const std::vector<size_t> counts = {111, 10, 11, 27, 11, 7, 12, 16, 6, 11};
    const auto names = function_catalogue::functionCategoryList();
    ASSERT_EQ(10u, names.size());
    EXPECT_EQ("All", names[0]);
    EXPECT_EQ("Lookup & Reference", names[5]);
    size_t sum = 0;
    for (int c = 0; c < 10; ++c) {
        const auto list = function_catalogue::functionListForCategory(c);
        ASSERT_TRUE(list);
        EXPECT_EQ(counts[size_t(c)], list->size()) << names[size_t(c)];
        if (c > 0)
            sum += list->size();
    }
    EXPECT_EQ(111u, sum);
    EXPECT_FALSE(function_catalogue::functionListForCategory(10));
    EXPECT_FALSE(function_catalogue::functionListForCategory(-1));
    const auto logical = function_catalogue::sectionsOf(*function_catalogue::functionListForCategory(8));
    std::string letters;
    for (const auto& s : logical)
        letters += s.title;
    EXPECT_EQ("AFINOT", letters);
    // A translation reorders the list by its own text.
    auto sorted = function_catalogue::functionListForCategory(8, [](const std::string& t) {
        return t == "TRUE()" ? std::string("VRAI()") : t;
    });
    EXPECT_EQ("VRAI()", sorted->back());
}

// ---- The callout ----

TEST(FunctionCallout, SignaturesParseAndTheMarkedArgumentFollowsTheCaret) {
    const FunctionSignature sum = FunctionSignature::parse("SUM(number1,number2,...)");
    EXPECT_EQ("SUM", sum.functionName);
    EXPECT_EQ((std::vector<std::string>{"number1", "number2", "..."}), sum.parameterNames);
    EXPECT_TRUE(sum.ellipsisEnd);
    EXPECT_EQ(1, sum.chooseParameter(1));
    EXPECT_EQ(2, sum.chooseParameter(4)); // "..." stays marked
    const FunctionSignature iff =
        FunctionSignature::parse("IF(logical_test,value_if_true,value_if_false)");
    EXPECT_FALSE(iff.ellipsisEnd);
    EXPECT_EQ(-1, iff.chooseParameter(3)); // the red closing parenthesis
    EXPECT_EQ(-1, iff.chooseParameter(-2));
    const FunctionSignature pi = FunctionSignature::parse("PI()");
    EXPECT_EQ((std::vector<std::string>{""}), pi.parameterNames);
    EXPECT_EQ(0, pi.chooseParameter(0));
}

TEST(FunctionCallout, FontsShrinkThenWrapToFitTheRectangle) {
    auto width = [](double perPoint) {
        return [perPoint](double size) { return perPoint * size; };
    };
    // The navigation bar's 48 points: the system size (28.4 would be larger).
    CalloutSizing s = sizeCallout(QRectF(0, 0, 320, 48), 14, 12, width(10));
    EXPECT_EQ(14, s.fontSize);
    EXPECT_FALSE(s.wrapText);
    EXPECT_EQ(QRectF(std::floor(160 - (140 + 10) / 2.0), 0, 150, 48), s.frame);
    // 20 points tall: 0.8 x 20 - 10 = 6.
    EXPECT_DOUBLE_EQ(6, sizeCallout(QRectF(0, 0, 320, 20), 14, 12, width(1)).fontSize);
    // Too wide at 14: the small size (larger than half), still one line.
    s = sizeCallout(QRectF(0, 0, 320, 48), 14, 12, width(20));
    EXPECT_EQ(12, s.fontSize);
    EXPECT_FALSE(s.wrapText);
    // Still too wide: wrapped to the available width.
    s = sizeCallout(QRectF(0, 0, 320, 48), 14, 12, width(40));
    EXPECT_TRUE(s.wrapText);
    EXPECT_DOUBLE_EQ(0.85 * 320 - 10, s.textWidth);
}

// ---- The grid keyboard ----

TEST(SheetKeyboard, MovesClampAndWrapAsTheTableSays) {
    const SheetTextExtent sheet{10, 5};
    struct Case {
        SheetTextPosition from;
        TextDirection d;
        int64_t n;
        SheetTextPosition expected;
    } moves[] = {
        {{3, 4}, TextDirection::kRight, 1, {3, 4}},
        {{2, 1}, TextDirection::kUp, 5, {0, 1}},
        {{2, 1}, TextDirection::kDown, 100, {9, 1}},
        {{2, 1}, TextDirection::kLeft, 3, {2, 0}},
        {{2, 1}, TextDirection::kForward, 3, {2, 1}},
    };
    for (const Case& c : moves)
        EXPECT_EQ(c.expected, sheet.positionFromPosition(c.from, c.d, c.n));
    EXPECT_EQ((SheetTextPosition{9, 4}), sheet.positionFromPosition({9, 4}, 1));
    EXPECT_EQ((SheetTextPosition{4, 0}), sheet.positionFromPosition({3, 4}, 1));
    EXPECT_EQ((SheetTextPosition{3, 0}), sheet.positionFromPosition({3, 2}, -7));
    EXPECT_EQ(-1, SheetTextExtent::comparePosition({0, 5}, {1, 0}));
    EXPECT_EQ(1, SheetTextExtent::comparePosition({1, 0}, {0, 5}));
    EXPECT_EQ(0, SheetTextExtent::comparePosition({1, 1}, {1, 1}));
    EXPECT_EQ(3, SheetTextExtent::offsetFromPosition({1, 1}, {1, 4}));
    EXPECT_EQ(-6, SheetTextExtent::offsetFromPosition({4, 3}, {1, 1}));
    EXPECT_EQ(0, SheetTextExtent::offsetFromPosition({4, 3}, {1, 3}));
    EXPECT_EQ(u" ", SheetTextExtent::textInRange({{1, 1}, {1, 1}}));
    EXPECT_EQ(u"   ", SheetTextExtent::textInRange({{1, 1}, {3, 1}}));
    EXPECT_EQ(u"  ", SheetTextExtent::textInRange({{1, 1}, {1, 3}}));
    EXPECT_EQ((SheetTextPosition{2, 3}),
              SheetTextExtent::clampIntoRange({7, 9}, {{2, 1}, {0, 3}}));
}

TEST(SheetKeyboard, BoundariesFollowTheGranularity) {
    const SheetTextExtent sheet{10, 5};
    using G = TextGranularity;
    using D = TextDirection;
    struct Case {
        G g;
        D d;
        SheetTextPosition expected;
        bool atBoundary; // of the expected position
    } cases[] = {
        {G::kCharacter, D::kForward, {3, 3}, false}, {G::kWord, D::kLeft, {3, 1}, false},
        {G::kParagraph, D::kUp, {2, 2}, false},      {G::kCharacter, D::kDown, {4, 2}, false},
        {G::kLine, D::kRight, {3, 4}, true},         {G::kLine, D::kLeft, {3, 0}, true},
        {G::kLine, D::kForward, {3, 2}, false},      {G::kDocument, D::kDown, {9, 4}, true},
        {G::kDocument, D::kLeft, {0, 0}, true},      {G::kSentence, D::kRight, {3, 2}, false},
        {G::kDocument, D::kBackward, {3, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.g) * 10 + int(c.d));
        const SheetTextPosition p = sheet.positionToBoundary({3, 2}, c.g, c.d);
        EXPECT_EQ(c.expected, p);
        EXPECT_EQ(c.atBoundary, sheet.isPositionAtBoundary(p, c.g, c.d));
    }
    EXPECT_TRUE(sheet.isPositionAtBoundary({3, 2}, G::kLine, D::kUp));
    EXPECT_EQ((SheetTextPosition{0, 4}), sheet.positionToBoundary({0, 4}, G::kCharacter, D::kRight));
    EXPECT_EQ((SheetTextPosition{0, 0}), sheet.positionToBoundary({0, 0}, G::kWord, D::kUp));
}

// ---- Gestures ----

TEST(GridwellGestures, AutoscrollSpeedsGrowTowardTheEdges) {
    using namespace gridwell_gestures;
    const Box area{0, 100, 320, 300};
    struct Case {
        Vec finger;
        bool editing, keyboard, horizontal, vertical;
        Vec expected;
    } cases[] = {
        {{160, 250}, false, false, true, true, {0, 0}},
        {{320, 250}, false, false, true, true, {22.5, 0}},
        {{315, 250}, false, false, true, true, {20, 0}},
        {{0, 250}, true, false, true, true, {-11.25, 0}},
        {{160, 100}, false, false, true, true, {0, -22.5}},
        {{160, 130}, false, true, true, true, {0, 0}},
        {{160, 110}, false, true, true, true, {0, -2.5}},
        {{160, 400}, true, true, true, true, {0, 3.75}},
        // A drag from a column header never scrolls vertically.
        {{320, 400}, false, false, true, false, {22.5, 0}},
        {{320, 400}, false, false, false, true, {0, 22.5}},
    };
    for (const Case& c : cases) {
        AutoscrollInput in;
        in.finger = c.finger;
        in.area = area;
        in.formulaBarFocused = c.editing;
        in.keyboardUp = c.keyboard;
        in.horizontalAllowed = c.horizontal;
        in.verticalAllowed = c.vertical;
        const Vec got = autoscrollAmount(in);
        EXPECT_DOUBLE_EQ(c.expected.x, got.x) << c.finger.x << "," << c.finger.y;
        EXPECT_DOUBLE_EQ(c.expected.y, got.y) << c.finger.x << "," << c.finger.y;
    }
    // Never outside the content: at its right end nothing scrolls right; near the start only
    // back to 0.
    EXPECT_EQ((Vec{0, -5}), legalizeAutoScrollAmount({22.5, -22.5}, {680, 5}, {1000, 900},
                                                     {320, 300}));
    EXPECT_EQ((Vec{12, 0}), legalizeAutoScrollAmount({22.5, 0}, {668, 0}, {1000, 900}, {320, 300}));
}

TEST(GridwellGestures, ResizeBoundariesAreChosenInsideTheCacheOnly) {
    using namespace gridwell_gestures;
    // Rows of 20 pixels at a view scale of 2: boundaries at 0, 20, 40, ... 200.
    std::vector<gdw_label_info> rows;
    for (int i = 0; i <= 10; ++i)
        rows.push_back({i * 20, i});
    ResizeStart start;
    // Near row 1's top edge: refused.
    EXPECT_EQ(ResizeChoice::kRefused, chooseResizeBoundary(rows.data(), 11, 3, 2.0, false, &start));
    // Near the edge between rows 1 and 2 (pixel 20), from either side.
    for (int32_t at : {16, 20, 24}) {
        ASSERT_EQ(ResizeChoice::kAccepted,
                  chooseResizeBoundary(rows.data(), 11, at, 2.0, false, &start)) << at;
        EXPECT_EQ(1, start.labelIndex);
        EXPECT_EQ(20, start.boundaryPosition);
        EXPECT_EQ(0, start.previousPosition);
        // Row 1 keeps 10 pixels: at most -5 points at scale 2.
        EXPECT_DOUBLE_EQ(-5, start.minDelta);
    }
    // The cache's last edge at the content's end cannot be dragged; otherwise it can.
    EXPECT_EQ(ResizeChoice::kRefused, chooseResizeBoundary(rows.data(), 11, 198, 2.0, true, &start));
    EXPECT_EQ(ResizeChoice::kAccepted, chooseResizeBoundary(rows.data(), 11, 198, 2.0, false, &start));
    EXPECT_EQ(10, start.labelIndex);
    // A hold beyond the cache's window, or an empty cache: refilled first, never read outside.
    EXPECT_EQ(ResizeChoice::kNeedsRefill, chooseResizeBoundary(rows.data(), 11, 205, 2.0, false, &start));
    EXPECT_EQ(ResizeChoice::kNeedsRefill, chooseResizeBoundary(nullptr, 0, 20, 2.0, false, &start));
    // A window that starts mid-sheet: a boundary at its first entry lacks its neighbour.
    std::vector<gdw_label_info> window = {{400, 20}, {420, 21}, {440, 22}};
    EXPECT_EQ(ResizeChoice::kNeedsRefill, chooseResizeBoundary(window.data(), 3, 398, 1.0, false, &start));
    EXPECT_EQ(ResizeChoice::kNeedsRefill, chooseResizeBoundary(window.data(), 3, 402, 1.0, false, &start));
    EXPECT_EQ(ResizeChoice::kAccepted, chooseResizeBoundary(window.data(), 3, 418, 1.0, false, &start));
    // Far from any edge: refused.
    std::vector<gdw_label_info> wide = {{0, 0}, {100, 1}, {200, 2}};
    EXPECT_EQ(ResizeChoice::kRefused, chooseResizeBoundary(wide.data(), 3, 150, 1.0, false, &start));
    EXPECT_EQ(ResizeChoice::kAccepted, chooseResizeBoundary(wide.data(), 3, 191, 1.0, false, &start));
    EXPECT_EQ(ResizeChoice::kRefused, chooseResizeBoundary(wide.data(), 3, 190, 1.0, false, &start));
    EXPECT_EQ(12, resizePixelDelta(6.9, 2.0));
    EXPECT_EQ(-10, resizePixelDelta(-5.5, 2.0));
}

// ---- The bar's change rules ----

TEST(FormulaBarRules, OnlyLengtheningChangesPastTheLimitAreRefused) {
    using gridwell_formula_bar::decideEdit;
    using gridwell_formula_bar::EditDecision;
    struct Case {
        size_t length, replaced;
        const char16_t* replacement;
        EditDecision expected;
    } cases[] = {
        {4094, 0, u"a", EditDecision::kAllow},
        {4095, 0, u"a", EditDecision::kRefuse},
        {4095, 1, u"b", EditDecision::kAllow},
        {4095, 1, u"", EditDecision::kAllow},
        {4094, 0, u"ab", EditDecision::kRefuse},
        // A longer cell from a file: shortened, or edited without growing, never lengthened.
        {32767, 1, u"", EditDecision::kAllow},
        {32767, 2, u"x", EditDecision::kAllow},
        {32767, 0, u"x", EditDecision::kRefuse},
        {10, 0, u"\n", EditDecision::kReturn},
        {10, 0, u"\t", EditDecision::kTab},
        // Return and Tab insert nothing: a full text is still committed with them.
        {4095, 0, u"\n", EditDecision::kReturn},
        {10, 0, u"\n\n", EditDecision::kAllow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, decideEdit(c.length, c.replaced, c.replacement))
            << c.length << " " << c.replaced;
    std::u16string pasted = u"=A1\n+B1\n";
    EXPECT_TRUE(gridwell_formula_bar::replaceLineFeeds(pasted));
    EXPECT_EQ(u"=A1 +B1 ", pasted);
    EXPECT_EQ(2, gridwell_formula_bar::keyboardTypeForText(u"1234"));
    EXPECT_EQ(0, gridwell_formula_bar::keyboardTypeForText(u"12.5"));
    EXPECT_EQ(0, gridwell_formula_bar::keyboardTypeForText(u""));
    EXPECT_EQ(2, gridwell_formula_bar::keyboardTypeBeforeCaret(u"=A1+", 4));
    EXPECT_EQ(0, gridwell_formula_bar::keyboardTypeBeforeCaret(u"=A", 2));
}

} // namespace gridwell_entry_rules_test
