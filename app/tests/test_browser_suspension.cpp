/*
 * Checks that browser view states survive being written to a string and read back, and that
 * unusable values, strings and accounts give no result. The writers turn a state into key=value
 * fields joined by kSuspensionSeparator; the readers parse those fields and look the account up in
 * a fake store, returning the state together with that account. Join and Split build and take
 * apart such strings by hand, so a test can drop, replace or add a single field. The accounts must
 * be in the stores before a read, because an unknown one makes the reader return nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "app/files/browser-suspension.h"
#include "fake-stores.h"

namespace browser_suspension_test {

// The separator goes in only once something has been written, so empty fields at the front vanish:
// {"", "a"} gives just "a". Later empty fields are kept as two separators in a row or one at the
// end.
std::string Join(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) {
        if (!out.empty()) {
            out += kSuspensionSeparator;
        }
        out += f;
    }
    return out;
}

// Returns one field more than there are separators, empty ones included, so an empty text gives
// one empty field. The round-trip tests count fields this way.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(kSuspensionSeparator, start);
        // For the last field npos itself is passed as the length, which makes substr take all that
        // is left.
        fields.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return fields;
        }
        // Steps over a separator of one character. After a trailing separator start equals the
        // text's size, which substr still accepts, giving a last empty field.
        start = end + 1;
    }
}

class BrowserSuspension : public ::testing::Test {
protected:
    // Declared first because both stores are constructed with it and members are initialized in
    // declaration order; the accounts further down need the stores in turn.
    ManualScheduler clock;
    FakeCloudStore cloud{clock};
    FakeOnlineStore online{clock};
    FileUtils files{AppFolders::FromLocalFiles("/h/Documents")};
    // This account and the next share a username and differ only in type, so a lookup that ignored
    // the type could return the wrong one.
    CSAccountRef sugar = cloud.AddAccount("ann@example.com", kCSAccountSugarSync);
    CSAccountRef box = cloud.AddAccount("ann@example.com", kCSAccountBox);
    GoogleDocsAccountRef docs = online.AddAccount("bob@example.com");

    // A complete set that the reader accepts. Tests replace fields by index (0 is the username, 1
    // the type, 5 the table style), so the order must stay as it is.
    const std::vector<std::string> cloudFields = {
        "username=ann@example.com",
        "type=4",
        "folderId=f9",
        "foldersOnly=NO",
        "saveAsLocation=/CS/4 - ann@example.com/files/Work",
        "tableStyle=0"};
};

TEST_F(BrowserSuspension, CloudEveryFieldRoundTrips) {
    // The rows cover a missing folder id, ids and paths that contain '=', the id "0", which must
    // not be taken for a missing one, and an empty location.
    const CloudBrowserState states[] = {
        {"ann@example.com", kCSAccountSugarSync, std::nullopt, false,
         "/h/Documents/.hidden/CS/4 - ann@example.com/files", 0},
        {"ann@example.com", kCSAccountBox, std::string("id=with=equals"), true,
         "/h/Documents/Shared=Folder", 1},
        {"ann@example.com", kCSAccountBox, std::string("0"), false,
         "/h/Documents/.hidden/CS/0 - ann@example.com/files/a b", 2},
        {"ann@example.com", kCSAccountBox, std::string("f1"), false, "", 0},
    };
    for (const CloudBrowserState& state : states) {
        auto text = WriteCloudSuspension(state, files);
        ASSERT_TRUE(text.has_value());
        // A missing folder id and an empty location still take up a field, so the count is six for
        // every row. The cloud reader refuses a string that lacks one of these keys.
        EXPECT_EQ(Split(*text).size(), 6u) << *text;
        auto restored = ReadCloudSuspension(*text, files, cloud);
        ASSERT_TRUE(restored.has_value()) << *text;
        EXPECT_EQ(restored->state.username, state.username);
        EXPECT_EQ(restored->state.type, state.type);
        EXPECT_EQ(restored->state.folderId, state.folderId);
        EXPECT_EQ(restored->state.foldersOnly, state.foldersOnly);
        EXPECT_EQ(restored->state.saveAsLocation, state.saveAsLocation);
        EXPECT_EQ(restored->state.tableStyle, state.tableStyle);
        EXPECT_EQ(restored->account, state.type == kCSAccountBox ? box : sugar);
    }
    // The location is kept in its stored, relative form.
    auto text = WriteCloudSuspension(states[0], files);
    // The folders' prefix /h/Documents/.hidden is gone from the text; reading puts it back, as the
    // comparison in the loop shows.
    EXPECT_NE(text->find("saveAsLocation=/CS/4 - ann@example.com/files"), std::string::npos);
}

TEST_F(BrowserSuspension, CloudReaderNeedsEveryKeyAndAKnownAccount) {
    auto restored = ReadCloudSuspension(Join(cloudFields), files, cloud);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->account, sugar);
    EXPECT_EQ(restored->state.folderId, std::optional<std::string>("f9"));
    EXPECT_EQ(restored->state.saveAsLocation,
              "/h/Documents/.hidden/CS/4 - ann@example.com/files/Work");
    // Leaves out one field at a time, so each refusal can only come from the key named in the
    // message.
    for (size_t drop = 0; drop < cloudFields.size(); ++drop) {
        std::vector<std::string> fields = cloudFields;
        fields.erase(fields.begin() + static_cast<ptrdiff_t>(drop));
        EXPECT_FALSE(ReadCloudSuspension(Join(fields), files, cloud).has_value())
            << "without " << cloudFields[drop];
    }
    struct Case {
        size_t field;
        const char* replacement;
    };
    // The type has to be a number as a whole: "4x" is refused although it begins with the valid 4.
    const Case refused[] = {
        {0, "username=gone@example.com"}, // the account was deleted
        {1, "type=3"},                    // no public iDisk account of that name
        {1, "type=four"},
        {1, "type="},
        {1, "type=4x"},
        {5, "tableStyle=plain"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> fields = cloudFields;
        fields[c.field] = c.replacement;
        EXPECT_FALSE(ReadCloudSuspension(Join(fields), files, cloud).has_value()) << c.replacement;
    }
}

// The unusable fields sit in the middle and near the end, to show that parsing carries on past
// them. The second folderId, "nil", replaces "f9" and reads back as no folder.
TEST_F(BrowserSuspension, FieldsWithoutEqualsAreIgnoredLaterKeysWinUnknownKeysLogOnce) {
    std::vector<std::string> fields = cloudFields;
    fields.insert(fields.begin() + 2, "garbage without equals");
    fields.push_back("");
    fields.push_back("folderId=nil");
    fields.push_back("colour=blue=green\nforged line");
    // Has to exist before the read, whose log output it collects.
    ConsoleCapture log;
    auto restored = ReadCloudSuspension(Join(fields), files, cloud);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->state.folderId, std::nullopt);
    std::vector<std::string> lines = log.Lines();
    // Only the unknown key is logged; the field without an equals sign and the empty one pass
    // silently.
    ASSERT_EQ(lines.size(), 1u);
    // The value keeps its second '=', and the line break is logged as '?', so the text cannot
    // start a log line of its own.
    EXPECT_NE(lines[0].find("(colour=blue=green?forged line)"), std::string::npos) << lines[0];
}

TEST_F(BrowserSuspension, ValuesTheStringCannotCarryGiveNoString) {
    CloudBrowserState state{"ann@example.com", kCSAccountBox, std::string("f1"), false, "", 0};
    CloudBrowserState bad = state;
    // The literal is split because a hex escape takes in every hex digit after it: "\x11b" would
    // be read as one escape. The y in the other values is no hex digit, so those need no split.
    bad.folderId = std::string("a\x11"
                               "b");
    EXPECT_FALSE(WriteCloudSuspension(bad, files).has_value());
    bad = state;
    bad.saveAsLocation = "/h/Documents/x\x11y";
    EXPECT_FALSE(WriteCloudSuspension(bad, files).has_value());
    bad = state;
    bad.username = "a\x11";
    EXPECT_FALSE(WriteCloudSuspension(bad, files).has_value());
    // A folder named "nil" would come back as the account's root.
    bad = state;
    bad.folderId = std::string("nil");
    EXPECT_FALSE(WriteCloudSuspension(bad, files).has_value());

    // Only the title is bad at first; it is then repaired before the predicate is spoiled, so each
    // refusal has a single cause.
    OnlineBrowserState view{
        "bob@example.com", StoreQuery::AllDocuments(), false, false, 0, "Docs\x11", std::nullopt};
    EXPECT_FALSE(WriteOnlineSuspension(view, files).has_value());
    view.title = "Docs";
    view.predicate = StoreQuery::ParentContentIdIs("x\x11y");
    EXPECT_FALSE(WriteOnlineSuspension(view, files).has_value());
}

TEST_F(BrowserSuspension, OnlineEveryFieldRoundTrips) {
    const OnlineBrowserState views[] = {
        // The account's main view, a filter view and a folder view.
        {"bob@example.com", StoreQuery::AllDocuments(), false, false, 0, "bob@example.com",
         std::nullopt},
        {"bob@example.com", StoreQuery::FlagIs(StoreAttribute::kHasEdits, true), true, false, 1,
         "Pending Sync", std::nullopt},
        {"bob@example.com", StoreQuery::ParentIs(std::nullopt), false, true, 0, "My Folders",
         std::nullopt},
        {"bob@example.com", StoreQuery::ParentContentIdIs("folder:a=b"), false, false, 0,
         "Q3 = plan \"draft\" caf\xC3\xA9",
         "/h/Documents/.hidden/gdocs/bob@example.com/folder:a=b"},
    };
    for (const OnlineBrowserState& view : views) {
        auto text = WriteOnlineSuspension(view, files);
        ASSERT_TRUE(text.has_value());
        // Unlike the cloud form, a missing location writes no field at all: six fields without it,
        // seven with it.
        EXPECT_EQ(Split(*text).size(), view.saveAsLocation ? 7u : 6u) << *text;
        auto restored = ReadOnlineSuspension(*text, files, online);
        ASSERT_TRUE(restored.has_value()) << *text;
        EXPECT_EQ(restored->account, docs);
        EXPECT_EQ(restored->state.predicate, view.predicate);
        EXPECT_EQ(restored->state.filesOnly, view.filesOnly);
        EXPECT_EQ(restored->state.foldersOnly, view.foldersOnly);
        EXPECT_EQ(restored->state.tableStyle, view.tableStyle);
        EXPECT_EQ(restored->state.title, view.title);
        EXPECT_EQ(restored->state.saveAsLocation, view.saveAsLocation);
    }
}

// The account and the predicate are required, while flags, table style and location may be absent
// and take defaults.
TEST_F(BrowserSuspension, OnlineReaderRefusesMissingKeysVanishedAccountsAndForeignQueries) {
    const std::vector<std::string> fields = {"account=bob@example.com", "predicate=starred == YES",
                                             "title=Starred", "colour=blue"};
    ConsoleCapture log;
    auto restored = ReadOnlineSuspension(Join(fields), files, online);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->state.predicate, StoreQuery::FlagIs(StoreAttribute::kStarred, true));
    EXPECT_EQ(restored->state.title, "Starred");
    EXPECT_EQ(restored->state.tableStyle, 0);
    EXPECT_FALSE(restored->state.filesOnly);
    EXPECT_FALSE(restored->state.saveAsLocation.has_value());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("GoogleDocsViewController suspension key/value pair! "
                                  "(colour=blue)"),
              std::string::npos);

    // Predicates outside the accepted forms are refused, even "type>=0", which lacks only the
    // spaces. The last row pairs the spaced form with a table style that is not a number.
    const std::vector<std::vector<std::string>> refused = {
        {"predicate=starred == YES", "title=Starred"},
        {"account=bob@example.com", "title=Starred"},
        {"account=gone@example.com", "predicate=starred == YES"},
        {"account=bob@example.com", "predicate=type>=0"},
        {"account=bob@example.com", "predicate=TRUEPREDICATE"},
        {"account=bob@example.com", "predicate=contentId == \"a\" OR 1 == 1"},
        {"account=bob@example.com", "predicate="},
        {"account=bob@example.com", "predicate=type >= 0", "tableStyle=grouped"},
    };
    for (const auto& f : refused) {
        EXPECT_FALSE(ReadOnlineSuspension(Join(f), files, online).has_value()) << Join(f);
    }
}

} // namespace browser_suspension_test
