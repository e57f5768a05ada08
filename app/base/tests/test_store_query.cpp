/*
 * Pins down how StoreQuery behaves as text, as a value and as a filter. Queries are written out
 * and read back, compared with near twins, refused when the text strays from the grammar, and run
 * against made-up record values. The tables hold one case per row, and each check prints the query
 * text where that is needed to tell which row failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/store-query.h"

namespace store_query_test {

// Builds queries straight from conditions, for forms that the named makers used here do not give,
// such as a type below -3.
StoreQuery Conditions(std::vector<StoreCondition> c) {
    return StoreQuery(std::move(c));
}

TEST(StoreQuery, EveryFormTheScreensMakeRoundTripsThroughItsText) {
    struct Case {
        StoreQuery query;
        const char* text;
    };
    // The quoted case shows the escaping: a quote and a backslash inside the value each get a
    // backslash in front, and the reader must take them away again.
    const Case cases[] = {
        {StoreQuery::ParentIs(std::string("f7")), "parent == record(\"f7\")"},
        {StoreQuery::ParentIs(std::nullopt), "parent == nil"},
        {StoreQuery::ParentContentIdIs("folder:0B1x"), "parent.contentId == \"folder:0B1x\""},
        {StoreQuery::ContentIdIs("a \"quoted\" \\ id=1"),
         "contentId == \"a \\\"quoted\\\" \\\\ id=1\""},
        {StoreQuery::AllDocuments(), "type >= 0"},
        {StoreQuery::FlagIs(StoreAttribute::kStarred, true), "starred == YES"},
        {StoreQuery::FlagIs(StoreAttribute::kHasEdits, true), "hasEdits == YES"},
        {StoreQuery::FlagIs(StoreAttribute::kCannotBeSynced, true), "cannotBeSynced == YES"},
        {StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)
             .And(StoreQuery::FlagIs(StoreAttribute::kCannotBeSynced, false)),
         "hasEdits == YES AND cannotBeSynced == NO"},
        {Conditions({{StoreAttribute::kType, StoreComparison::kLess, StoreValue::Int(-3)}}),
         "type < -3"},
        {Conditions(
             {{StoreAttribute::kItemId, StoreComparison::kNotEqual, StoreValue::String("")}}),
         "itemId != \"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.query.Text(), c.text);
        // Reading back must give an equal query, not merely a readable one. The assertion stops
        // the test before an empty optional is dereferenced.
        auto read = StoreQuery::FromText(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, c.query) << c.text;
    }
}

TEST(StoreQuery, EqualityIsStructural) {
    // The main view is recognised by its query, however that query was made.
    EXPECT_EQ(*StoreQuery::FromText("type >= 0"), StoreQuery::AllDocuments());
    // Near twins must differ: greater than 0 is not at least 0, and a Bool false is not an Int 0.
    EXPECT_NE(StoreQuery::AllDocuments(),
              Conditions({{StoreAttribute::kType, StoreComparison::kGreater, StoreValue::Int(0)}}));
    EXPECT_NE(StoreQuery::AllDocuments(),
              Conditions({{StoreAttribute::kType, StoreComparison::kGreaterOrEqual,
                           StoreValue::Bool(false)}}));
    // A parent that is nil is not a parent whose record is named "nil".
    EXPECT_NE(StoreQuery::ParentIs(std::nullopt), StoreQuery::ParentIs(std::string("nil")));
    EXPECT_NE(StoreQuery::ParentContentIdIs("x"), StoreQuery::ContentIdIs("x"));
    // An empty query adds no condition, so joining it on changes nothing.
    EXPECT_EQ(StoreQuery::AllDocuments(), StoreQuery::AllDocuments().And(StoreQuery()));
    // The order of conditions counts for equality, although both orders ask for the same records.
    EXPECT_NE(StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)
                  .And(StoreQuery::FlagIs(StoreAttribute::kStarred, true)),
              StoreQuery::FlagIs(StoreAttribute::kStarred, true)
                  .And(StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)));
}

TEST(StoreQuery, ReaderRefusesAnythingOutsideTheGrammar) {
    // The text starts with one condition and the loop adds kMaxConditions more, so it is one over
    // the limit; with a limit of 3 it would hold 4.
    const std::string tooMany = [] {
        std::string t = "type >= 0";
        for (size_t i = 1; i <= StoreQuery::kMaxConditions; ++i) {
            t += " AND type >= 0";
        }
        return t;
    }();
    // Well formed but 5015 characters long: 14 before the value, 5000 in it and the closing quote.
    // Only its length can get it refused.
    const std::string longText = "contentId == \"" + std::string(5000, 'a') + "\"";
    // The entry with the embedded NUL is given an explicit length, because a plain C string would
    // end at the NUL and leave the valid "type >= 0".
    const std::string refused[] = {
        "",
        "type>=0", // blanks are part of the form
        "type  >= 0",
        "type >= 0 ",
        " type >= 0",
        "type >= 0 AND",
        "type >= 0 and starred == YES",
        "type >= 0 && starred == YES",
        "type => 0",
        "title == \"a\"", // not an attribute of the stores
        "parent.title == \"a\"",
        "type >= 00",
        "type >= 1e3",
        "type >= 99999999999999999999",
        "type >= -",
        "type >= -0",
        "starred == yes",
        "starred == TRUEPREDICATE",
        "contentId == \"open",
        "contentId == \"bad \\n escape\"",
        "contentId == 'single'",
        "parent == record(\"x\"",
        "parent == record(x)",
        "contentId == \"x\"; DROP TABLE files",
        std::string("type >= 0\0 AND starred == YES", 30),
        tooMany,
        longText,
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(StoreQuery::FromText(text).has_value()) << text;
    }
}

TEST(StoreQuery, MatchesComparesValuesOfLikeKinds) {
    struct Case {
        const char* query;
        StoreValue recordValue;
        bool matches;
    };
    // Values of unlike kinds do not compare equal, except that Int 1 counts as YES. Nil fails ==
    // and >= but passes !=.
    const Case cases[] = {
        {"parent == nil", StoreValue::Nil(), true},
        {"parent == nil", StoreValue::Record("f1"), false},
        {"parent == record(\"f1\")", StoreValue::Record("f1"), true},
        {"parent == record(\"f1\")", StoreValue::String("f1"), false},
        {"parent == record(\"f1\")", StoreValue::Nil(), false},
        {"type >= 0", StoreValue::Int(0), true},
        {"type >= 0", StoreValue::Int(4), true},
        {"type >= 0", StoreValue::Int(-1), false},
        {"type >= 0", StoreValue::Nil(), false}, // a folder has no type
        {"type >= 0", StoreValue::String("1"), false},
        {"starred == YES", StoreValue::Bool(true), true},
        {"starred == YES", StoreValue::Int(1), true},
        {"starred == YES", StoreValue::Bool(false), false},
        {"starred == YES", StoreValue::Nil(), false},
        {"starred != YES", StoreValue::Nil(), true},
        {"contentId == \"A\"", StoreValue::String("a"), false},
        {"contentId < \"b\"", StoreValue::String("a"), false}, // ordering only between numbers
    };
    for (const Case& c : cases) {
        auto query = StoreQuery::FromText(c.query);
        ASSERT_TRUE(query.has_value()) << c.query;
        // Each query in the table has a single condition, so the lookup can answer the same value
        // whatever attribute is asked for.
        EXPECT_EQ(query->Matches([&](StoreAttribute) { return c.recordValue; }), c.matches)
            << c.query;
    }
    // Every condition must hold.
    auto both = *StoreQuery::FromText("hasEdits == YES AND cannotBeSynced == NO");
    auto record = [](bool edits, bool cannot) {
        return [=](StoreAttribute a) {
            return StoreValue::Bool(a == StoreAttribute::kHasEdits ? edits : cannot);
        };
    };
    // The first record meets both conditions; each of the next two breaks exactly one of them.
    EXPECT_TRUE(both.Matches(record(true, false)));
    EXPECT_FALSE(both.Matches(record(true, true)));
    EXPECT_FALSE(both.Matches(record(false, false)));
    // A query without conditions has nothing to fail, so it matches any record.
    EXPECT_TRUE(StoreQuery().Matches(record(false, false)));
}

} // namespace store_query_test
