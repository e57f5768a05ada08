// Box's XML replies read into records: logins, listings with collaborators, upload statuses.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "sync/cloud/providers/box-replies.h"

namespace {

// An absent time becomes -1, so a time that could not be read fails a comparison with a real
// number instead of being dereferenced. A time one second before the epoch would give the same -1,
// so the negative case below uses -5.
int64_t Seconds(const std::optional<std::chrono::system_clock::time_point>& t) {
    return t ? std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count() : -1;
}

// Code 0 needs both the status "logged" and a complete token. A reply with no usable status or
// token, even an empty one, gives 1, and the two named refusals have codes of their own.
TEST(BoxReplies, LoginCodes) {
    const struct {
        const char* reply;
        int code;
    } kCases[] = {
        {"<response><status>logged</status><auth_token>tok</auth_token><user><login>me</login>"
         "<email>me@example.com</email><access_id>42</access_id></user></response>",
         0},
        {"<response><status>logged</status></response>", 1}, // no token: nothing usable
        {"<response><status>invalid_login</status></response>", 2},
        {"<response><status>application_restricted</status></response>", 3},
        {"<response><status>logged</status><auth_token>tok", 1}, // cut short
        {"", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reply);
        const BoxLogin login = ReadBoxLogin(c.reply);
        EXPECT_EQ(login.code, c.code);
        // The token is filled exactly when the code is 0. In the cut reply "tok" has already
        // arrived, yet it must not be handed out, since it may be only the start of a longer
        // token.
        EXPECT_EQ(login.authToken.empty(), c.code != 0);
    }
    // Relies on the full reply staying first in the table. The user id comes from the access_id
    // element.
    const BoxLogin ok = ReadBoxLogin(kCases[0].reply);
    EXPECT_EQ(ok.authToken, "tok");
    EXPECT_EQ(ok.email, "me@example.com");
    EXPECT_EQ(ok.login, "me");
    EXPECT_EQ(ok.userId, "42");
}

TEST(BoxReplies, ListingItemsOwnersAndCodes) {
    const std::string reply =
        "<?xml version='1.0' encoding='UTF-8'?><response><status>listing_ok</status><tree>"
        "<folder id=\"7\" name=\"Docs\" user_id=\"42\">"
        "<folders><folder id=\"8\" name=\"Sub &amp; more\" created=\"1282429880\" "
        "updated=\"1282429881\" size=\"0\" permissions=\"dlnrstu\" user_id=\"42\">"
        "<collaborations><collaboration item_user_name=\"bob\" user_id=\"43\" name=\"Bob B\" "
        "email=\"bob@example.com\"/></collaborations></folder></folders>"
        "<files><file id=\"9\" file_name=\"a.docx\" created=\"1\" updated=\"2\" "
        "size=\"5000000000\" permissions=\"dlnr\" user_id=\"43\"/>"
        "<file id=\"x\" file_name=\"no id.txt\"/>"
        "<file id=\"10\" file_name=\"odd.txt\" updated=\"soon\" size=\"-4\"/></files>"
        "</folder></tree></response>";
    const BoxFolder folder = ReadBoxListing(reply, 7);
    EXPECT_EQ(folder.code, 0);
    // The reply holds four entries under folder 7, but the file whose id is "x" is dropped, so
    // odd.txt moves up to index 2. The count is asserted because the lines below index into the
    // items.
    ASSERT_EQ(folder.items.size(), 3u);
    EXPECT_TRUE(folder.items[0].isFolder);
    EXPECT_EQ(folder.items[0].id, 8u);
    EXPECT_EQ(folder.items[0].name, "Sub & more");
    EXPECT_EQ(Seconds(folder.items[0].created), 1282429880);
    // The letters decide the result: "dlnrstu" gives 1 here, while "dlnr" gives 0 for the file
    // below.
    EXPECT_EQ(BoxPermissionsToCSPermissions(folder.items[0].permissions), 1);
    EXPECT_FALSE(folder.items[1].isFolder);
    EXPECT_EQ(folder.items[1].name, "a.docx");
    // 5000000000 is above 4294967295, so a size held in 32 bits would fail here.
    EXPECT_EQ(folder.items[1].size, 5000000000u);
    EXPECT_EQ(folder.items[1].ownerId, "43");
    EXPECT_EQ(BoxPermissionsToCSPermissions(folder.items[1].permissions), 0);
    EXPECT_EQ(folder.items[2].name, "odd.txt");
    // An unreadable date or a negative size does not drop the entry: "soon" leaves the time absent
    // and "-4" becomes size 0.
    EXPECT_FALSE(folder.items[2].updated.has_value());
    EXPECT_EQ(folder.items[2].size, 0u);
    // User 43 is described only in the collaboration under folder 8, yet the file a.docx names the
    // same id as its owner. The map ties the two together.
    ASSERT_EQ(folder.users.count("43"), 1u);
    EXPECT_EQ(folder.users.at("43").userName, "bob");
    EXPECT_EQ(folder.users.at("43").displayName, "Bob B");
    EXPECT_EQ(folder.users.at("43").email, "bob@example.com");

    EXPECT_EQ(ReadBoxListing("<response><status>not_logged_in</status></response>", 0).code, 1);
    EXPECT_EQ(ReadBoxListing("<response><status>e_folder_id</status></response>", 0).code, 2);
    // Cut short: code 2 with the items read so far.
    const BoxFolder cut = ReadBoxListing(reply.substr(0, reply.find("<file id=\"x\"")), 7);
    EXPECT_EQ(cut.code, 2);
    // The cut falls just before the third file element, so folder 8 and file 9 were already
    // complete.
    EXPECT_EQ(cut.items.size(), 2u);
}

// Here -1 means no error and 0 is already a failure, unlike the login and listing codes. An empty
// status also counts as no error.
TEST(BoxReplies, UploadStatusesAndFileInformation) {
    const struct {
        const char* status;
        int code;
    } kCases[] = {{"wrong_auth_token", 1},      {"application_restricted", 1},
                  {"access_denied", 3},         {"e_access_denied", 3},
                  {"not_enough_free_space", 2}, {"filesize_limit_exceeded", 4},
                  {"upload_some_files_failed", 0}, {"upload_ok", -1}, {"", -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.status);
        // A failing status stops the reading: the broken rest of the reply does not count.
        const std::string reply = std::string("<response><status>") + c.status +
                                  "</status><files><file file_name=\"a.txt\" id=\"77\"/></files>" +
                                  (c.code >= 0 ? "<broken" : "</response>");
        const BoxFileReply r = ReadBoxFileReply(reply);
        EXPECT_EQ(r.errorCode, c.code);
        EXPECT_FALSE(r.malformed);
        // The file id is promised only when the status did not fail, as reading stops before the
        // files element otherwise.
        if (c.code < 0)
            EXPECT_EQ(r.fileId, "77");
    }
    const BoxFileReply info = ReadBoxFileReply(
        "<response><status>s_get_file_info</status><info><file_id>77</file_id>"
        "<size>1234</size><updated>1282429880</updated></info></response>");
    EXPECT_EQ(info.errorCode, -1);
    // The id comes from a file_id element here, and from the id attribute of a file element in an
    // upload reply.
    EXPECT_EQ(info.fileId, "77");
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(Seconds(info.updated), 1282429880);
    // With a status that does not fail, the reading goes on to the end, so the missing closing tag
    // is noticed.
    EXPECT_TRUE(ReadBoxFileReply("<response><status>upload_ok</status>").malformed);
}

TEST(BoxReplies, UnixSeconds) {
    // Zero is a real time, the epoch itself, and must not be taken for an absent one.
    EXPECT_EQ(Seconds(BoxTime("0")), 0);
    EXPECT_EQ(Seconds(BoxTime(" 1282429880 ")), 1282429880);
    EXPECT_EQ(Seconds(BoxTime("-5")), -5);
    EXPECT_FALSE(BoxTime("").has_value());
    // One stray character rejects the whole text, so "12x" is not read as 12, though spaces around
    // a number are accepted.
    EXPECT_FALSE(BoxTime("12x").has_value());
    EXPECT_FALSE(BoxTime("99999999999999999999").has_value()); // past what the clock holds
}

} // namespace
