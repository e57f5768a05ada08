// The SugarSync API's XML replies as records: the user resource, a collection's description, a
// page of a collection's contents (also the workspaces list) and a file's description. Each is
// read from the reply's bytes in one call. The service names every item by a ref, which is the
// item's URL; those fields are kept as the reply wrote them.
//
// Replies are read through core's XML tokenizer: no document type, no entities but the
// predefined ones and character references. A reply that is not well-formed gives the fields
// read before the fault and logs "Error parsing user: ..." (one text for all four records).
// An element's value is the text inside it, white space around it trimmed; text between an end
// tag and the next start tag belongs to no value.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using SSDate = std::chrono::system_clock::time_point;

/// A reply's time, "yyyy-MM-dd'T'HH:mm:ss.SSS" and a zone offset "+hhmm" or "-hhmm" (also
/// "+hh:mm", the colon repaired); none for any other text.
std::optional<SSDate> ParseSugarSyncDate(std::string_view text);

/// The user resource.
struct SSUser {
    std::string username;
    std::string nickname;
    std::string workspaces;     ///< URL of the list of the user's workspaces (computers)
    std::string folders;        ///< URL of the synchronised folders' list (element `syncfolders`)
    std::string magicBriefcase; ///< ref of the magic briefcase folder
    std::string mobilePhotos;   ///< ref of the mobile photos folder
    std::string deletedItems;   ///< ref of the deleted items folder (element `deleted`)
    std::string webArchive;     ///< ref of the web archive folder

    static SSUser userWithUTF8Data(std::string_view data);
};

/// A workspace or folder.
struct SSCollection {
    int32_t type = 0; ///< 0 workspace (also when the reply names neither), 1 folder
    std::string name;
    std::string contents; ///< URL of the collection's contents
    std::optional<SSDate> creationDate;
    std::string ref;
    std::string parentRef;

    static SSCollection collectionWithUTF8Data(std::string_view data);
};

/// A file; a default-made one is empty (no name, size 0, no date, not present, no ref).
struct SSFile {
    std::string name;
    /// Bytes; read in 64 bits (files of 2 GiB and more keep their size). 0 when not a number.
    int64_t size = 0;
    std::optional<SSDate> lastModified;
    bool presentOnServer = false;
    /// The file's ref; from a file resource, its `fileData` URL before the last "/data" (none
    /// when it holds no "/data").
    std::string ref;

    static SSFile fileWithUTF8Data(std::string_view data);
};

/// One page of a collection's contents.
struct SSCollectionContents {
    int32_t start = 0;
    int32_t end = 0;
    bool hasMore = false;
    /// The page's collections and files in reply order. Of a collection only its name,
    /// contents and ref are read (its type stays 0).
    std::vector<std::variant<SSCollection, SSFile>> contents;

    static SSCollectionContents collectionContentsWithUTF8Data(std::string_view data);
};
