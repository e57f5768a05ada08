#include "sync/cloud/providers/box-replies.h"

#include <limits>

#include "core/xml-tokenizer.h"
#include "sync/cloud/providers/xml-reply-reader.h"

namespace {

constexpr int64_t kClockLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;

/// An unsigned decimal number filling the whole (trimmed) text.
std::optional<uint64_t> Unsigned(std::string_view text) {
    text = TrimXmlSpace(text);
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::string Attribute(const DXMLTokenizerItem& item, const char* name) {
    std::string value;
    XmlReplyAttribute(item, name, &value);
    return value;
}

class LoginReader : public XmlReplyReader {
public:
    BoxLogin login;
    std::string status;

protected:
    void End(std::string_view name, std::string_view text) override {
        if (name == "status")
            status = text;
        else if (name == "auth_token")
            login.authToken = text;
        else if (name == "email")
            login.email = text;
        else if (name == "login")
            login.login = text;
        else if (name == "access_id" || name == "user_id")
            login.userId = text;
    }
};

class ListingReader : public XmlReplyReader {
public:
    explicit ListingReader(uint64_t folderId) { folder.id = folderId; }
    BoxFolder folder;
    std::string status;

protected:
    void Start(std::string_view name, const DXMLTokenizerItem& item) override {
        if (name == "folder" || name == "file") {
            BoxItem entry;
            entry.isFolder = name == "folder";
            const std::optional<uint64_t> id = Unsigned(Attribute(item, "id"));
            if (!id)
                return; // an element without a usable id names nothing the store can hold
            entry.id = *id;
            if (entry.isFolder && entry.id == folder.id)
                return; // the listed folder itself
            entry.name = Attribute(item, "name");
            if (entry.name.empty())
                entry.name = Attribute(item, "file_name");
            entry.created = BoxTime(Attribute(item, "created"));
            entry.updated = BoxTime(Attribute(item, "updated"));
            entry.size = Unsigned(Attribute(item, "size")).value_or(0);
            entry.permissions = Attribute(item, "permissions");
            entry.ownerId = Attribute(item, "user_id");
            folder.items.push_back(std::move(entry));
        } else if (name == "collaboration") {
            m_inCollaboration = true;
            m_user = BoxUser();
            m_userId = Attribute(item, "user_id");
            m_user.userName = Attribute(item, "item_user_name");
            m_user.displayName = Attribute(item, "name");
            m_user.email = Attribute(item, "email");
        }
    }
    void End(std::string_view name, std::string_view text) override {
        if (name == "status" && !m_inCollaboration) {
            status = text;
        } else if (m_inCollaboration) {
            // Collaborators written as child elements rather than attributes.
            if (name == "user_id")
                m_userId = text;
            else if (name == "item_user_name")
                m_user.userName = text;
            else if (name == "name")
                m_user.displayName = text;
            else if (name == "email")
                m_user.email = text;
            else if (name == "collaboration") {
                if (!m_userId.empty())
                    folder.users[m_userId] = m_user;
                m_inCollaboration = false;
            }
        }
    }

private:
    bool m_inCollaboration = false;
    std::string m_userId;
    BoxUser m_user;
};

struct StatusError {
    const char* status;
    int code;
};
const StatusError kUploadErrors[] = {{"wrong_auth_token", 1},        {"application_restricted", 1},
                                     {"access_denied", 3},           {"e_access_denied", 3},
                                     {"not_enough_free_space", 2},   {"filesize_limit_exceeded", 4},
                                     {"upload_some_files_failed", 0}};

class FileReplyReader : public XmlReplyReader {
public:
    BoxFileReply reply;

protected:
    void Start(std::string_view name, const DXMLTokenizerItem& item) override {
        std::string id;
        if (name == "file" && XmlReplyAttribute(item, "id", &id))
            reply.fileId = id;
    }
    void End(std::string_view name, std::string_view text) override {
        if (name == "status") {
            reply.status = text;
            for (const StatusError& e : kUploadErrors) {
                if (text == e.status) {
                    reply.errorCode = e.code;
                    StopWalk();
                    return;
                }
            }
        } else if (name == "updated") {
            reply.updated = BoxTime(text);
        } else if (name == "size") {
            reply.size = Unsigned(text);
        } else if (name == "file_id" || name == "id") {
            // A file-information reply names the file by element.
            if (reply.fileId.empty())
                reply.fileId = text;
        }
    }
};

} // namespace

std::optional<std::chrono::system_clock::time_point> BoxTime(std::string_view seconds) {
    seconds = TrimXmlSpace(seconds);
    bool negative = false;
    if (!seconds.empty() && seconds.front() == '-') {
        negative = true;
        seconds.remove_prefix(1);
    }
    const std::optional<uint64_t> v = Unsigned(seconds);
    if (!v || *v > uint64_t(kClockLimit))
        return std::nullopt;
    const int64_t s = negative ? -int64_t(*v) : int64_t(*v);
    return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

int BoxPermissionsToCSPermissions(std::string_view permissions) {
    return permissions.find('u') != std::string_view::npos ? 1 : 0;
}

BoxLogin ReadBoxLogin(std::string_view reply) {
    LoginReader reader;
    const char* fault = reader.Walk(reply);
    BoxLogin login = std::move(reader.login);
    if (fault != nullptr || reader.status.empty())
        login.code = 1;
    else if (reader.status == "logged")
        login.code = login.authToken.empty() ? 1 : 0;
    else if (reader.status == "invalid_login")
        login.code = 2;
    else
        login.code = 3;
    if (login.code != 0)
        login.authToken.clear();
    return login;
}

BoxFolder ReadBoxListing(std::string_view reply, uint64_t folderId) {
    ListingReader reader(folderId);
    const char* fault = reader.Walk(reply);
    BoxFolder folder = std::move(reader.folder);
    if (fault == nullptr && reader.status == "listing_ok")
        folder.code = 0;
    else if (fault == nullptr && reader.status == "not_logged_in")
        folder.code = 1;
    else
        folder.code = 2;
    return folder;
}

BoxFileReply ReadBoxFileReply(std::string_view reply) {
    FileReplyReader reader;
    reader.reply.malformed = reader.Walk(reply) != nullptr;
    return std::move(reader.reply);
}
