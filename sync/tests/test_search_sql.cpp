// Name searches in SQLite: anywhere in the name, case folded by Unicode, wildcards literal,
// the text bound rather than written into the statement.
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "sync/search/search-sql.h"

namespace {

// Owns one in-memory database holding a single table of names, so each test starts from just the
// names it passes in.
class Names {
public:
    explicit Names(const std::vector<std::string>& names) {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        // SQLite keeps added functions per connection, so this has to run on m_db before Find
        // prepares its statement.
        EXPECT_TRUE(RegisterSearchFunctions(m_db));
        EXPECT_EQ(sqlite3_exec(m_db, "CREATE TABLE f(name TEXT)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const std::string& n : names) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(m_db, "INSERT INTO f VALUES(?1)", -1, &st, nullptr);
            // The length is passed in bytes, and SQLITE_TRANSIENT makes SQLite take its own copy.
            // Binding also lets the quote in "'; DROP TABLE f; --.txt" be stored as plain text.
            sqlite3_bind_text(st, 1, n.data(), int(n.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            // A statement left open would make sqlite3_close in the destructor fail with
            // SQLITE_BUSY.
            sqlite3_finalize(st);
        }
    }
    ~Names() { sqlite3_close(m_db); }
    // The condition and the pattern belong together: ContainsCondition writes the test against
    // parameter 1, and ContainsParameter prepares the text bound there. Sorting by name fixes the
    // order that the expected lists rely on.
    std::vector<std::string> Find(const std::string& text) {
        const std::string sql =
            "SELECT name FROM f WHERE " + ContainsCondition("name", 1) + " ORDER BY name";
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        const std::string pattern = ContainsParameter(text);
        sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        std::vector<std::string> found;
        while (sqlite3_step(st) == SQLITE_ROW)
            found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return found;
    }

private:
    sqlite3* m_db = nullptr;
};

TEST(SearchSql, ContainsIgnoringCaseWithLiteralWildcards) {
    // Some literals are split after a hex escape because the next letter, such as the E after
    // \x9F, is itself a hex digit and would be read as part of the escape.
    Names names({"Annual REPORT 2010.docx", "report.xls", "100% done.txt", "100 percent.txt",
                 "a_b.doc", "axb.doc", "star*name.ppt", "starname.ppt", "q?.txt",
                 "\xC3\x89T\xC3\x89 notes.doc" /* ÉTÉ */, "STRA\xC3\x9F" "E.doc" /* STRAßE */,
                 "back\\slash.txt", "backslash.txt", "'; DROP TABLE f; --.txt",
                 "\xE2\x84\xAA" "elvin.txt" /* KELVIN SIGN, folds to k */});
    // A wildcard that kept its meaning would show at once: "%" would return every name instead of
    // one, and "_" would match any character.
    const struct {
        const char* text;
        std::vector<std::string> found;
    } kCases[] = {
        {"port", {"Annual REPORT 2010.docx", "report.xls"}},
        {"%", {"100% done.txt"}},
        {"_", {"a_b.doc"}},
        {"*", {"star*name.ppt"}},
        {"?", {"q?.txt"}},
        {"\xC3\xA9t\xC3\xA9", {"\xC3\x89T\xC3\x89 notes.doc"}}, // été finds ÉTÉ
        {"stra\xC3\x9F" "e", {"STRA\xC3\x9F" "E.doc"}}, // letters beyond ASCII
        {"\\", {"back\\slash.txt"}},
        {"\xCE\xA3\xCE\x91", {}},                          // ΣΑ: not in any name
        {"'; DROP", {"'; DROP TABLE f; --.txt"}},
        {"absent", {}},
        {"kel", {"\xE2\x84\xAA" "elvin.txt"}},       // found only through folding
        {"notes", {"\xC3\x89T\xC3\x89 notes.doc"}}, // ASCII text in a name beyond it
        {"\xC3\xA9t\xC3\xA9 n", {"\xC3\x89T\xC3\x89 notes.doc"}},
        {"ab.doc", {}}, // "a_b.doc" and "axb.doc" hold no "ab.doc"
    };
    for (const auto& c : kCases)
        EXPECT_EQ(names.Find(c.text), c.found) << c.text;
    // The table is still there after the hostile text.
    EXPECT_EQ(names.Find(".doc").size(), 5u);
}

TEST(SearchSql, FoldingOfNullAndInvalidText) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(RegisterSearchFunctions(db));
    sqlite3_stmt* st = nullptr;
    // ost_fold is known to SQL only through the registration above; without it this prepare would
    // fail.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ost_fold(NULL), ost_fold('AbC')", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // NULL stays NULL rather than becoming empty text.
    EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_NULL);
    // Compared before the finalize, which ends the life of the column's text.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "abc");
    sqlite3_finalize(st);
    sqlite3_close(db);
    // 0xFF never occurs in UTF-8. It becomes U+FFFD, the bytes EF BF BD, while the letters on both
    // sides are still folded.
    EXPECT_EQ(FoldCase("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

} // namespace
