// Box's REST replies (API 1.0, XML) as records: the login, one folder's listing with its items
// and collaborators, and the reply to an upload, an overwrite or a file-information request.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A login reply. `code`: 0 logged in (the record filled), 1 no usable reply, 2 a refused
/// login ("invalid_login"), 3 any other status.
struct BoxLogin {
    int code = 1;
    std::string authToken;
    std::string email;
    std::string login;
    std::string userId;
};

/// One listed file or folder.
struct BoxItem {
    bool isFolder = false;
    uint64_t id = 0;
    std::string name; ///< `name`, or a file's `file_name`
    std::optional<std::chrono::system_clock::time_point> created;
    std::optional<std::chrono::system_clock::time_point> updated;
    uint64_t size = 0;
    std::string permissions;
    std::string ownerId; ///< `user_id`
};

/// A collaborator of the listing.
struct BoxUser {
    std::string userName;    ///< `item_user_name`
    std::string displayName; ///< `name`
    std::string email;
};

/// One folder's listing. `code`: 0 "listing_ok", 1 "not_logged_in", 2 any other status or
/// none (also a reply that is not well-formed; the items read before the fault are kept).
struct BoxFolder {
    int code = 2;
    uint64_t id = 0;
    /// The folder's items in reply order (the listed folder itself is not one of them).
    std::vector<BoxItem> items;
    /// Collaborators by user id.
    std::map<std::string, BoxUser> users;
};

/// The reply to an upload, an overwrite or a file-information request.
struct BoxFileReply {
    /// The status's error code (0 connection failed, 1 authentication, 2 quota, 3 permission,
    /// 4 too large); -1 when the status reports none.
    int errorCode = -1;
    /// The reply is not well-formed XML (checked only up to a failing status).
    bool malformed = false;
    std::string status;
    std::string fileId;
    std::optional<std::chrono::system_clock::time_point> updated;
    std::optional<uint64_t> size;
};

BoxLogin ReadBoxLogin(std::string_view reply);
BoxFolder ReadBoxListing(std::string_view reply, uint64_t folderId);
BoxFileReply ReadBoxFileReply(std::string_view reply);

/// The store's permissions of a Box permission string: 1 when it holds "u" (upload), else 0.
int BoxPermissionsToCSPermissions(std::string_view permissions);

/// Unix seconds as a time; none for text that is no number or one the clock cannot hold.
std::optional<std::chrono::system_clock::time_point> BoxTime(std::string_view seconds);
