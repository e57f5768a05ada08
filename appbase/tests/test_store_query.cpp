/*
 * Checks store queries in three forms: as text, as a predicate over a record's values, and as an
 * SQL condition with bound values. The text tests tie each query to one exact spelling and refuse
 * anything near it. The matching tests fix how nil, booleans, numbers and strings compare. The SQL
 * test then uses that predicate as its reference, running each query against an in-memory SQLite
 * table and expecting the same rows, so a change to the comparison rules has to be made in both
 * places.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "appbase/store-query.h"

namespace store_query_test {

// Builds a query straight from its conditions, for combinations that the tests do not get from the
// named factories, such as a type below a negative number.
StoreQuery Conditions(std::vector<StoreCondition> c) {
    return StoreQuery(std::move(c));
}

TEST(StoreQuery, EveryFormTheScreensMakeRoundTripsThroughItsText) {
    struct Case {
        StoreQuery query;
        const char* text;
    };
    // Quotes and backslashes inside a string are escaped with a backslash. A nil parent and a
    // parent record are written differently, so neither can be read as the other.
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
    // Both directions are needed: the first check pins the spelling, and the last one shows that
    // reading it gives an equal query and not merely a valid one.
    for (const Case& c : cases) {
        EXPECT_EQ(c.query.Text(), c.text);
        auto read = StoreQuery::FromText(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, c.query) << c.text;
    }
}

TEST(StoreQuery, EqualityIsStructural) {
    // The main view is recognised by its query, however that query was made.
    EXPECT_EQ(*StoreQuery::FromText("type >= 0"), StoreQuery::AllDocuments());
    EXPECT_NE(StoreQuery::AllDocuments(),
              Conditions({{StoreAttribute::kType, StoreComparison::kGreater, StoreValue::Int(0)}}));
    // The kind of a value counts as well as its number: false is not the integer 0 here, although
    // matching treats booleans and integers alike.
    EXPECT_NE(StoreQuery::AllDocuments(),
              Conditions({{StoreAttribute::kType, StoreComparison::kGreaterOrEqual,
                           StoreValue::Bool(false)}}));
    // The absence of a parent must not be confused with a record whose id happens to be the word
    // nil.
    EXPECT_NE(StoreQuery::ParentIs(std::nullopt), StoreQuery::ParentIs(std::string("nil")));
    EXPECT_NE(StoreQuery::ParentContentIdIs("x"), StoreQuery::ContentIdIs("x"));
    // An empty query has no conditions to add, so it is the neutral element of And.
    EXPECT_EQ(StoreQuery::AllDocuments(), StoreQuery::AllDocuments().And(StoreQuery()));
    // Equality follows the order of the conditions. These two select the same records yet are
    // different queries, which matters to code that recognises a query by comparing it.
    EXPECT_NE(StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)
                  .And(StoreQuery::FlagIs(StoreAttribute::kStarred, true)),
              StoreQuery::FlagIs(StoreAttribute::kStarred, true)
                  .And(StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)));
}

TEST(StoreQuery, ReaderRefusesAnythingOutsideTheGrammar) {
    // Starts with one condition and adds kMaxConditions more, which makes exactly one too many.
    const std::string tooMany = [] {
        std::string t = "type >= 0";
        for (size_t i = 1; i <= StoreQuery::kMaxConditions; ++i) {
            t += " AND type >= 0";
        }
        return t;
    }();
    // Well formed apart from its size: 5015 characters in all, so only a limit on length can
    // refuse it.
    const std::string longText = "contentId == \"" + std::string(5000, 'a') + "\"";
    // Numbers have a single accepted spelling, hence no 00 or -0, and the twenty nines exceed the
    // 64-bit range. The case with an embedded zero byte is given a length because a string built
    // from the bare literal would stop at "type >= 0", which is a valid query.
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
    // Nil equals only nil, so it fails == YES but passes != YES. It also fails every ordering, as
    // does a string. Booleans and integers compare by number, so 1 matches YES, while a record and
    // a string with the same text stay different.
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
        // The getter ignores which attribute is asked for, which is enough because each query in
        // the table has a single condition.
        EXPECT_EQ(query->Matches([&](StoreAttribute) { return c.recordValue; }), c.matches)
            << c.query;
    }
    // Every condition must hold.
    auto both = *StoreQuery::FromText("hasEdits == YES AND cannotBeSynced == NO");
    // Makes a getter for a record with two flags. The inner lambda copies them, since the
    // parameters are gone by the time the getter is called.
    auto record = [](bool edits, bool cannot) {
        return [=](StoreAttribute a) {
            return StoreValue::Bool(a == StoreAttribute::kHasEdits ? edits : cannot);
        };
    };
    EXPECT_TRUE(both.Matches(record(true, false)));
    EXPECT_FALSE(both.Matches(record(true, true)));
    EXPECT_FALSE(both.Matches(record(false, false)));
    // With no conditions there is nothing to fail, so an empty query matches any record.
    EXPECT_TRUE(StoreQuery().Matches(record(false, false)));
}

// Rows as a store might keep them: a record's attributes, nil where it has none.
struct SqlRow {
    int id;
    // Each attribute that has a column needs an entry here, nil included, because the SQL test
    // looks them up with at(), which throws on a missing key.
    std::map<StoreAttribute, StoreValue> values;
};

// Gives five rows that the queries split differently. Folders have nil for type and hasEdits,
// which brings SQL's NULL rules into play. The content ids of rows 3 and 5 contain quotes and SQL
// words that would alter a statement if they were pasted into its text.
std::vector<SqlRow> SqlRows() {
    const StoreValue nil = StoreValue::Nil();
    auto row = [&](int id, StoreValue parent, StoreValue contentId, StoreValue type,
                   StoreValue starred, StoreValue hasEdits) {
        return SqlRow{id,
                      {{StoreAttribute::kParent, parent},
                       {StoreAttribute::kContentId, contentId},
                       {StoreAttribute::kType, type},
                       {StoreAttribute::kStarred, starred},
                       {StoreAttribute::kHasEdits, hasEdits}}};
    };
    return {
        row(1, nil, StoreValue::String("f1"), nil, StoreValue::Bool(true), nil), // folders
        row(2, StoreValue::Record("f1"), StoreValue::String("f2"), nil, StoreValue::Bool(false),
            nil),
        row(3, nil, StoreValue::String("x' OR '1'='1"), StoreValue::Int(0), StoreValue::Bool(false),
            StoreValue::Bool(true)),
        row(4, StoreValue::Record("f1"), StoreValue::String("d4"), StoreValue::Int(3),
            StoreValue::Bool(true), StoreValue::Bool(false)),
        row(5, StoreValue::Record("f2"), StoreValue::String("\"); DROP TABLE items; --"),
            StoreValue::Int(4), StoreValue::Bool(false), StoreValue::Bool(true)),
    };
}

// Binds one value at a 1-based parameter index. Booleans and integers share the number field and
// go in as integers, which is how the flag columns hold them; strings and record ids go in as
// text. SQLITE_TRANSIENT makes SQLite take its own copy, so the value need not outlive the call.
int BindValue(sqlite3_stmt* statement, int index, const StoreValue& value) {
    switch (value.kind) {
    case StoreValue::Kind::kNil:
        return sqlite3_bind_null(statement, index);
    case StoreValue::Kind::kBool:
    case StoreValue::Kind::kInt:
        return sqlite3_bind_int64(statement, index, value.number);
    default:
        return sqlite3_bind_text(statement, index, value.text.c_str(), int(value.text.size()),
                                 SQLITE_TRANSIENT);
    }
}

TEST(StoreQuerySql, SelectsWhatMatchesSelectsWithEveryValueBound) {
    const std::map<StoreAttribute, std::string> columns = {
        {StoreAttribute::kParent, "parent"},     {StoreAttribute::kContentId, "contentId"},
        {StoreAttribute::kType, "type"},         {StoreAttribute::kStarred, "starred"},
        {StoreAttribute::kHasEdits, "hasEdits"},
    };
    // Maps an attribute to its column name. Nullopt means the table has no such column, and the
    // last check relies on that.
    auto column = [&](StoreAttribute a) -> std::optional<std::string> {
        auto hit = columns.find(a);
        return hit == columns.end() ? std::nullopt : std::optional<std::string>(hit->second);
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE items (id INTEGER, parent TEXT, contentId TEXT, "
                           "type INTEGER, starred INTEGER, hasEdits INTEGER)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::vector<SqlRow> rows = SqlRows();
    for (const SqlRow& r : rows) {
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, ?, ?, ?, ?, ?)", -1, &insert,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_int(insert, 1, r.id);
        // Parameter 1 is the id, so attributes start at 2. Their order in the loop must follow the
        // column order of CREATE TABLE, as the INSERT names no columns.
        int index = 2;
        for (StoreAttribute a :
             {StoreAttribute::kParent, StoreAttribute::kContentId, StoreAttribute::kType,
              StoreAttribute::kStarred, StoreAttribute::kHasEdits}) {
            BindValue(insert, index++, r.values.at(a));
        }
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    // Chosen for the points where plain SQL and Matches would part. hasEdits != YES must return
    // rows 1, 2 and 4, but in SQL NULL <> 1 is not true and would drop the two folders. contentId
    // > "a" must return nothing, though SQL would happily order text.
    const std::vector<StoreQuery> queries = {
        StoreQuery(),
        StoreQuery::ParentIs(std::nullopt),
        StoreQuery::ParentIs(std::string("f1")),
        StoreQuery::ContentIdIs("x' OR '1'='1"),
        StoreQuery::ContentIdIs("\"); DROP TABLE items; --"),
        StoreQuery::AllDocuments(),
        StoreQuery::FlagIs(StoreAttribute::kStarred, true),
        StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)
            .And(StoreQuery::FlagIs(StoreAttribute::kStarred, false)),
        *StoreQuery::FromText("hasEdits != YES"),
        *StoreQuery::FromText("parent != nil AND type < 4"),
        *StoreQuery::FromText("contentId > \"a\""),
        *StoreQuery::FromText("type <= 3 AND type > 0"),
    };
    for (const StoreQuery& query : queries) {
        // The expected ids come from Matches, not from a hand-written list. Rows are visited in id
        // order, the same order the SELECT asks for, so the two vectors can be compared directly.
        std::vector<int> expected;
        for (const SqlRow& r : rows) {
            if (query.Matches([&](StoreAttribute a) { return r.values.at(a); })) {
                expected.push_back(r.id);
            }
        }
        std::vector<StoreValue> binds;
        auto where = StoreQuerySql(query, column, &binds);
        ASSERT_TRUE(where.has_value()) << query.Text();
        // No value of the query is part of the statement's text.
        for (const StoreCondition& c : query.Conditions()) {
            // An empty text has to be skipped: find("") succeeds at position 0 in any string and
            // would fail the check below.
            if (!c.value.text.empty()) {
                EXPECT_EQ(where->find(c.value.text), std::string::npos) << *where;
            }
        }
        sqlite3_stmt* select = nullptr;
        // The condition is placed directly after WHERE, so even the empty query must yield some
        // valid expression.
        const std::string sql = "SELECT id FROM items WHERE " + *where + " ORDER BY id";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sql;
        // Each placeholder needs its own value; SQLite reads an unbound parameter as NULL, which
        // would quietly change the result.
        ASSERT_EQ(sqlite3_bind_parameter_count(select), int(binds.size())) << sql;
        for (size_t i = 0; i < binds.size(); ++i) {
            BindValue(select, int(i) + 1, binds[i]);
        }
        std::vector<int> found;
        while (sqlite3_step(select) == SQLITE_ROW) {
            found.push_back(sqlite3_column_int(select, 0));
        }
        // Statements must be finalized before the database is closed, since sqlite3_close refuses
        // while any is still open.
        sqlite3_finalize(select);
        EXPECT_EQ(found, expected) << query.Text() << " as " << sql;
    }
    sqlite3_close(db);
    // A query on an attribute the table has no column for makes no SQL.
    EXPECT_FALSE(StoreQuerySql(StoreQuery::ParentContentIdIs("p"), column, nullptr).has_value());
}

} // namespace store_query_test
