// The SugarSync replies read into records: dates, paging attributes, entries in reply order,
// file resources, and what a malformed reply keeps.
#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "appbase/console-log.h"
#include "sync/cloud/providers/sugarsync-models.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Brings the clock's own unit down to whole milliseconds, so expected values do not depend on how
// fine the platform's clock is.
int64_t Millis(const SSDate& d) {
    return std::chrono::duration_cast<milliseconds>(d.time_since_epoch()).count();
}

TEST(SugarSyncDate, PatternColonRepairAndRefusals) {
    // 2009-09-25T16:49:56.123 at -07:00 is 23:49:56.123 UTC: 1253922596.123 s.
    const int64_t kWhen = 1253922596123;
    // The same instant is written in several zones: 01:19:56 on the 26th at +01:30 is 23:49:56 UTC
    // on the 25th. A fraction is read as a decimal, so ".1" means 100 ms, which is 23 less than
    // ".123". The refusals cover a trailing space and a zone one digit short, so the whole text
    // has to fit the pattern.
    const struct {
        const char* text;
        int64_t millis; // -1: no date
    } kCases[] = {
        {"2009-09-25T16:49:56.123-0700", kWhen},
        {"2009-09-25T16:49:56.123-07:00", kWhen}, // the colon repaired
        {"2009-09-25T23:49:56.123+0000", kWhen},
        {"2009-09-26T01:19:56.123+01:30", kWhen},
        {"2009-09-25T16:49:56.1-0700", kWhen - 23},
        {"2009-09-25T16:49:56-0700", -1},     // no fraction
        {"2009-09-25T16:49:56.123Z", -1},     // no numeric zone
        {"2009-09-25T16:49:56.123", -1},      // no zone at all
        {"2009-02-29T00:00:00.000+0000", -1}, // not a leap year
        {"2009-13-01T00:00:00.000+0000", -1},
        {"2009-09-25T16:49:56.123-07:0", -1},
        {"2009-09-25T16:49:56.123-0700 ", -1},
        {"9999-12-31T23:59:59.999+0000", -1}, // past what the clock holds
        {"0001-01-01T00:00:00.000+0000", -1},
        {"", -1},
        {"::", -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::optional<SSDate> d = ParseSugarSyncDate(c.text);
        // Any negative expectation means no date, so a time before 1970 can't be given as an
        // expected value in this table.
        if (c.millis < 0) {
            EXPECT_FALSE(d.has_value());
        } else {
            // Must stop the test here, since the next line dereferences the optional.
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(Millis(*d), c.millis);
        }
    }
}

TEST(SugarSyncContents, HasMoreAttributeValues) {
    // A missing attribute means no further page, but one that is present and empty means there is
    // one. The words for false are taken in upper or mixed case.
    const struct {
        const char* attribute; // inserted into the tag
        bool hasMore;
    } kCases[] = {{"", false},
                  {" hasMore=\"FALSE\"", false},
                  {" hasMore=\"No\"", false},
                  {" hasMore=\"0\"", false},
                  {" hasMore=\"true\"", true},
                  {" hasMore=\"yes\"", true},
                  {" hasMore=\"\"", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.attribute);
        // The attribute text brings its own leading space, because it is spliced into the start
        // tag right after end="999".
        const std::string reply = std::string("<collectionContents start=\"500\" end=\"999\"") +
                                  c.attribute + "></collectionContents>";
        const SSCollectionContents page = SSCollectionContents::collectionContentsWithUTF8Data(reply);
        EXPECT_EQ(page.hasMore, c.hasMore);
        // The range comes from the tag's attributes, so it is filled even though the page holds no
        // entries.
        EXPECT_EQ(page.start, 500);
        EXPECT_EQ(page.end, 999);
    }
}

TEST(SugarSyncContents, MixedEntriesKeepReplyOrderAndTheirFields) {
    const std::string reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<collectionContents start=\"0\" end=\"2\" hasMore=\"false\">\n"
        "  <collection type=\"folder\">\n"
        "    <displayName>Caf&#xE9; &amp; notes</displayName>\n"
        "    <ref>https://api.example/folder/:sc:1:2</ref>\n"
        "    <contents>https://api.example/folder/:sc:1:2/contents</contents>\n"
        "  </collection>\n"
        "  <file>\n"
        "    <displayName>big.bin</displayName>\n"
        "    <ref>https://api.example/file/:sc:1:3</ref>\n"
        "    <size>3000000000</size>\n"
        "    <lastModified>2009-09-25T16:49:56.000-07:00</lastModified>\n"
        "    <presentOnServer>true</presentOnServer>\n"
        "  </file>\n"
        "  <file>\n"
        "    <displayName>gone.txt</displayName>\n"
        "    <presentOnServer>TRUE</presentOnServer>\n"
        "    <lastModified>yesterday</lastModified>\n"
        "  </file>\n"
        "  <collection><displayName>Second</displayName></collection>\n"
        "</collectionContents>\n";
    const SSCollectionContents page = SSCollectionContents::collectionContentsWithUTF8Data(reply);
    // Folders and files share one list, and the white space between elements adds nothing to it.
    // The indexes below need all four entries, hence the assertion.
    ASSERT_EQ(page.contents.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<SSCollection>(page.contents[0]));
    const SSCollection& folder = std::get<SSCollection>(page.contents[0]);
    // Both the numeric reference and &amp; are decoded; &#xE9; becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(folder.name, "Caf\xC3\xA9 & notes");
    EXPECT_EQ(folder.ref, "https://api.example/folder/:sc:1:2");
    EXPECT_EQ(folder.contents, "https://api.example/folder/:sc:1:2/contents");
    // The type="folder" attribute has no effect on this field; a collection element gives 0.
    EXPECT_EQ(folder.type, 0);

    ASSERT_TRUE(std::holds_alternative<SSFile>(page.contents[1]));
    const SSFile& big = std::get<SSFile>(page.contents[1]);
    EXPECT_EQ(big.name, "big.bin");
    // The largest signed 32-bit value is 2,147,483,647, so a narrower field could not hold this
    // size.
    EXPECT_EQ(big.size, 3000000000LL); // past 2 GiB, still positive
    EXPECT_TRUE(big.presentOnServer);
    ASSERT_TRUE(big.lastModified.has_value());
    // The zone is written with a colon here too, so the date repair also applies inside a contents
    // page.
    EXPECT_EQ(Millis(*big.lastModified), 1253922596000);

    const SSFile& gone = std::get<SSFile>(page.contents[2]);
    EXPECT_FALSE(gone.presentOnServer); // only "true" in a contents page
    // An unreadable date leaves just this field empty; the entry and its name remain.
    EXPECT_FALSE(gone.lastModified.has_value());
    // The entry has no size element, so the field must start at 0.
    EXPECT_EQ(gone.size, 0);
    EXPECT_EQ(std::get<SSCollection>(page.contents[3]).name, "Second");
}

TEST(SugarSyncFile, FileResourceDatesPresenceAndRef) {
    const struct {
        const char* body;
        int64_t modified; // -1: none
        bool present;
        const char* ref;
    } kCases[] = {
        // timeCreated before lastModified: the last-modified time wins.
        {"<timeCreated>2001-01-01T00:00:00.000+0000</timeCreated>"
         "<lastModified>2002-01-01T00:00:00.000+0000</lastModified>"
         "<presentOnServer>true</presentOnServer>"
         "<fileData>https://api.example/file/:sc:9:1/data</fileData>",
         1009843200000, true, "https://api.example/file/:sc:9:1"},
        // lastModified first: timeCreated does not replace it.
        {"<lastModified>2002-01-01T00:00:00.000+0000</lastModified>"
         "<timeCreated>2001-01-01T00:00:00.000+0000</timeCreated>"
         "<presentOnServer> yes</presentOnServer>",
         1009843200000, true, ""},
        // No lastModified: timeCreated stands in.
        {"<timeCreated>2001-01-01T00:00:00.000+00:00</timeCreated>"
         "<presentOnServer>7</presentOnServer>",
         978307200000, true, ""},
        {"<presentOnServer>false</presentOnServer><fileData>https://data.example/x</fileData>",
         -1, false, ""},
        {"<presentOnServer>0</presentOnServer>"
         "<fileData>https://data.example/file/1/data</fileData>",
         -1, false, "https://data.example/file/1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.body);
        // Each body sits behind the same displayName, so the name check also shows that the fields
        // after it do not overwrite it.
        const SSFile f = SSFile::fileWithUTF8Data(std::string("<file><displayName>a</displayName>") +
                                                  c.body + "</file>");
        EXPECT_EQ(f.name, "a");
        EXPECT_EQ(f.presentOnServer, c.present);
        EXPECT_EQ(f.ref, c.ref);
        if (c.modified < 0) {
            EXPECT_FALSE(f.lastModified.has_value());
        } else {
            ASSERT_TRUE(f.lastModified.has_value());
            // 1009843200000 is the start of 2002 and 978307200000 the start of 2001, so the value
            // tells which of the two elements was used.
            EXPECT_EQ(Millis(*f.lastModified), c.modified);
        }
    }
}

TEST(SugarSyncCollection, TypeFromTheStartTagAndItsFields) {
    const SSCollection folder = SSCollection::collectionWithUTF8Data(
        "<folder><displayName>Docs</displayName><ref>R</ref><parent>P</parent>"
        "<contents>C</contents><timeCreated>2001-01-01T00:00:00.000+0000</timeCreated></folder>");
    // Of the start tags tried here, folder alone gives 1; workspace and an unknown tag give 0.
    EXPECT_EQ(folder.type, 1);
    EXPECT_EQ(folder.name, "Docs");
    EXPECT_EQ(folder.ref, "R");
    // The parent element fills parentRef, while ref keeps the collection's own reference.
    EXPECT_EQ(folder.parentRef, "P");
    EXPECT_EQ(folder.contents, "C");
    // For a collection timeCreated has its own field, where a file uses it only in place of a
    // missing lastModified.
    ASSERT_TRUE(folder.creationDate.has_value());
    EXPECT_EQ(SSCollection::collectionWithUTF8Data("<workspace><displayName>PC</displayName></workspace>").type, 0);
    EXPECT_EQ(SSCollection::collectionWithUTF8Data("<other/>").type, 0);
}

TEST(SugarSyncUser, FieldsAndTextOutsideElements) {
    // Text between an end tag and the next start tag belongs to no value.
    const SSUser user = SSUser::userWithUTF8Data(
        "<user>stray<username>me@example.com</username>stray\n"
        "<nickname> Me </nickname><workspaces>W</workspaces><syncfolders>S</syncfolders>"
        "<magicBriefcase>B</magicBriefcase><mobilePhotos>M</mobilePhotos>"
        "<deleted>D</deleted><webArchive>A</webArchive></user>");
    // "stray" stands on both sides of this element, so text collected too early or too late would
    // show in the value.
    EXPECT_EQ(user.username, "me@example.com");
    // Spaces around the text are trimmed.
    EXPECT_EQ(user.nickname, "Me");
    EXPECT_EQ(user.workspaces, "W");
    // Two members differ from their elements: syncfolders fills folders, and deleted fills
    // deletedItems below.
    EXPECT_EQ(user.folders, "S");
    EXPECT_EQ(user.magicBriefcase, "B");
    EXPECT_EQ(user.mobilePhotos, "M");
    EXPECT_EQ(user.deletedItems, "D");
    EXPECT_EQ(user.webArchive, "A");
}

TEST(SugarSyncReplies, AMalformedReplyKeepsWhatWasReadAndLogsOnce) {
    // The first two replies break after username is complete, so it is kept. In the third the
    // value rests on an entity declared in the reply itself, and "boom" must not reach the field.
    // Empty input counts as malformed too.
    const struct {
        const char* reply;
        const char* username; // expected
    } kCases[] = {
        {"<user><username>kept</username><nickname>cut", "kept"},
        {"<user><username>kept</username><nickname>x</wrong></user>", "kept"},
        {"<!DOCTYPE user [<!ENTITY e \"boom\">]><user><username>&e;</username></user>", ""},
        {"", ""},
        {"not xml at all", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reply);
        // Has to exist before the parse to catch its output, and a new one per reply keeps the
        // line count to that reply alone.
        ConsoleCapture capture;
        const SSUser user = SSUser::userWithUTF8Data(c.reply);
        EXPECT_EQ(user.username, c.username);
        const std::vector<std::string> lines = capture.Lines();
        // Stops before lines[0] is read if nothing was logged.
        ASSERT_EQ(lines.size(), 1u);
        // rfind from position 0 can match only at the start, so this checks the prefix and leaves
        // the parser's own wording open.
        EXPECT_EQ(lines[0].rfind("Error parsing user: ", 0), 0u) << lines[0];
    }
    ConsoleCapture quiet;
    (void)SSUser::userWithUTF8Data("<user><username>a</username></user>");
    // The counterpart to the cases above: a well-formed reply logs nothing.
    EXPECT_TRUE(quiet.Lines().empty());
}

} // namespace
