/*
 * Reads four kinds of XML reply with one small reader class each. The base walk calls Start and
 * End as elements open and close, and a reader copies the values it knows into a public record,
 * which the static functions at the end move out to the caller. Unknown elements are ignored, and
 * a value that does not parse leaves an empty date or a fallback number instead of failing the
 * reply. Each call makes its own reader, so no state passes between replies.
 */
#include "sync/cloud/providers/sugarsync-models.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "appbase/console-log.h"
#include "core/utc-time.h"
#include "core/xml-tokenizer.h"
#include "sync/cloud/providers/xml-reply-reader.h"

namespace {

/// The walk with the log line every record gives for a malformed reply.
class ReplyReader : public XmlReplyReader {
public:
    // Walk's result is a fault text, or null when there is none. The fault is logged and not
    // returned, so callers cannot tell a broken reply from a short one except by the fields that
    // are empty.
    void Read(std::string_view data) {
        if (const char* fault = Walk(data))
            ConsoleLog("Error parsing user: %s", fault);
    }
};

/// `presentOnServer` of a file resource: true when the text, white space skipped, begins with
/// Y, y, T, t or a digit from 1 to 9.
bool LooseTrue(std::string_view text) {
    // "true", "Yes" and "10" count as true; "0", "false", "007" and blank text do not.
    text = TrimXmlSpace(text);
    if (text.empty())
        return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

/// The file's ref in its content's URL, which is the ref followed by a last path component
/// "data" (a query may follow); "" when the URL has no such component.
std::string RefOfFileData(std::string_view url) {
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    constexpr std::string_view kData = "/data";
    if (path.size() <= kData.size() || path.substr(path.size() - kData.size()) != kData)
        return std::string();
    const std::string_view ref = path.substr(0, path.size() - kData.size());
    if (ref.back() == '/' || ref.find("://") == std::string_view::npos ||
        ref.find('/', ref.find("://") + 3) == std::string_view::npos)
        return std::string(); // "https://data" or a bare host: no ref before it
    return std::string(ref);
}

/// A reply's time without the colon repair.
std::optional<SSDate> ParseStrictDate(std::string_view s) {
    size_t at = 0;
    auto number = [&](size_t digits, int* v) {
        // The position does not pass the end of the text, so this subtraction cannot wrap around.
        // Runs are at most four digits long, so n cannot overflow.
        if (s.size() - at < digits)
            return false;
        int n = 0;
        for (size_t i = 0; i < digits; ++i) {
            const char c = s[at + i];
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        at += digits;
        *v = n;
        return true;
    };
    auto ch = [&](char c) {
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(4, &year) || !ch('-') || !number(2, &month) || !ch('-') || !number(2, &day) ||
        !ch('T') || !number(2, &hour) || !ch(':') || !number(2, &minute) || !ch(':') ||
        !number(2, &second) || !ch('.'))
        return std::nullopt;
    // Fractions of a second: up to nine digits, kept to the millisecond.
    int millis = 0;
    size_t digits = 0;
    // Digits after the third are consumed but dropped: ".123456" gives 123. A tenth digit stays
    // unread and makes the sign test below fail, so the whole text is refused.
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && digits < 9) {
        if (digits < 3)
            millis = millis * 10 + (s[at] - '0');
        ++digits;
        ++at;
    }
    if (digits == 0)
        return std::nullopt;
    // Short fractions are scaled up to milliseconds: ".5" is read as 5 and becomes 500, and ".05"
    // becomes 50.
    for (size_t d = digits; d < 3; ++d)
        millis *= 10;
    int sign = 0;
    if (ch('+'))
        sign = 1;
    else if (ch('-'))
        sign = -1;
    else
        return std::nullopt;
    int zoneHours = 0, zoneMinutes = 0;
    // The position must be at the end here, so trailing text, even a space, refuses the date.
    if (!number(2, &zoneHours) || !number(2, &zoneMinutes) || at != s.size())
        return std::nullopt;
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table of days.
    if (month < 1 || month > 12)
        return std::nullopt;
    // 2000 and 2012 are leap years and 1900 is not, so 29 February passes for the first two alone.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays = kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 60 || zoneHours > 23 ||
        zoneMinutes > 59)
        return std::nullopt;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Local time minus its offset is UTC: 22:31:20 at +0200 loses 7200 seconds and becomes
    // 20:31:20, while at -0200 it gains them and becomes 00:31:20 on the next day.
    const time_t utc = mktime_from_utc(&t) - sign * (zoneHours * 3600 + zoneMinutes * 60);
    // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    // The limit is one second short of the clock's whole-second range, which leaves room for the
    // milliseconds added below.
    if (int64_t(utc) > kLimit || int64_t(utc) < -kLimit)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(utc) + std::chrono::milliseconds(millis);
}

// Maps element names to record fields through a table of member pointers, so a new text field
// needs one more row and no new branch. Depth is not looked at, and a repeated element overwrites
// the earlier value.
class UserReader : public ReplyReader {
public:
    SSUser user;
    void End(std::string_view name, std::string_view value) override {
        const struct {
            const char* element;
            std::string SSUser::*field;
        } kFields[] = {{"username", &SSUser::username},
                       {"nickname", &SSUser::nickname},
                       {"workspaces", &SSUser::workspaces},
                       {"syncfolders", &SSUser::folders},
                       {"magicBriefcase", &SSUser::magicBriefcase},
                       {"mobilePhotos", &SSUser::mobilePhotos},
                       {"deleted", &SSUser::deletedItems},
                       {"webArchive", &SSUser::webArchive}};
        for (const auto& f : kFields) {
            if (name == f.element) {
                user.*f.field = std::string(value);
                return;
            }
        }
    }
};

class CollectionReader : public ReplyReader {
public:
    SSCollection collection;
    // The type comes from the element's name, not from a value, so it is taken at the opening tag.
    void Start(std::string_view name, const DXMLTokenizerItem&) override {
        if (name == "workspace")
            collection.type = 0;
        else if (name == "folder")
            collection.type = 1;
    }
    void End(std::string_view name, std::string_view value) override {
        if (name == "displayName")
            collection.name = value;
        else if (name == "contents")
            collection.contents = value;
        else if (name == "ref")
            collection.ref = value;
        else if (name == "parent")
            collection.parentRef = value;
        else if (name == "timeCreated")
            collection.creationDate = ParseSugarSyncDate(value);
    }
};

class FileReader : public ReplyReader {
public:
    SSFile file;
    void End(std::string_view name, std::string_view value) override {
        if (name == "displayName") {
            file.name = value;
        } else if (name == "lastModified") {
            file.lastModified = ParseSugarSyncDate(value);
        } else if (name == "timeCreated") {
            // The creation time is a stand-by for a missing modification time. A lastModified
            // element later in the reply overwrites it, and one read earlier is kept, so the order
            // of the two does not matter when both are readable.
            if (!file.lastModified)
                file.lastModified = ParseSugarSyncDate(value);
        } else if (name == "presentOnServer") {
            file.presentOnServer = LooseTrue(value);
        } else if (name == "size") {
            // The lower bound of 0 keeps negative sizes out of the record.
            file.size = ReplyInteger(value, 0, std::numeric_limits<int64_t>::max());
        } else if (name == "fileData") {
            file.ref = RefOfFileData(value);
        }
    }
};

// Reads a page as a sequence of entries. Start opens an empty entry and notes its kind, End fills
// it, and the entry's own closing tag moves it into the page. Names such as displayName are thus
// taken for the entry they stand in and ignored outside one, and an entry cut off by a fault is
// not added.
class ContentsReader : public ReplyReader {
public:
    SSCollectionContents page;
    void Start(std::string_view name, const DXMLTokenizerItem& item) override {
        if (name == "collectionContents") {
            if (const char* v = item.GetXMLAttrValue("start"))
                page.start = int32_t(ReplyInteger(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
            if (const char* v = item.GetXMLAttrValue("end"))
                page.end = int32_t(ReplyInteger(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
            if (const char* v = item.GetXMLAttrValue("hasMore")) {
                // Only "false", "0" and "no", in either case, mean that the listing is over;
                // another value, even an empty one, promises a further page. Without the attribute
                // hasMore stays false.
                std::string lower(v);
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z')
                        c = char(c - 'A' + 'a');
                page.hasMore = !(lower == "false" || lower == "0" || lower == "no");
            }
        } else if (name == "collection") {
            m_entry = Entry::kCollection;
            m_collection = SSCollection();
        } else if (name == "file") {
            m_entry = Entry::kFile;
            m_file = SSFile();
        }
    }
    void End(std::string_view name, std::string_view value) override {
        if (m_entry == Entry::kCollection) {
            if (name == "displayName")
                m_collection.name = value;
            else if (name == "contents")
                m_collection.contents = value;
            else if (name == "ref")
                m_collection.ref = value;
            else if (name == "collection") {
                page.contents.emplace_back(std::move(m_collection));
                // The moved-from entry must not be filled further, so elements are ignored until
                // the next opening tag resets it.
                m_entry = Entry::kNone;
            }
        } else if (m_entry == Entry::kFile) {
            if (name == "displayName")
                m_file.name = value;
            else if (name == "size")
                m_file.size = ReplyInteger(value, 0, std::numeric_limits<int64_t>::max());
            else if (name == "lastModified")
                m_file.lastModified = ParseSugarSyncDate(value);
            else if (name == "presentOnServer")
                m_file.presentOnServer = value == "true";
            else if (name == "ref")
                m_file.ref = value;
            else if (name == "file") {
                page.contents.emplace_back(std::move(m_file));
                m_entry = Entry::kNone;
            }
        }
    }

private:
    enum class Entry { kNone, kCollection, kFile };
    Entry m_entry = Entry::kNone;
    SSCollection m_collection;
    SSFile m_file;
};

} // namespace

std::optional<SSDate> ParseSugarSyncDate(std::string_view text) {
    // The strict form is tried first, so text that is already right is not copied or changed.
    if (std::optional<SSDate> date = ParseStrictDate(text))
        return date;
    // A zone offset written "+hh:mm": the colon third from the end goes.
    if (text.size() >= 3 && text[text.size() - 3] == ':') {
        // "+02:00" becomes "+0200". A text with no zone that ends in "22:31:20" loses a colon too,
        // and the second strict pass then refuses it.
        std::string repaired(text);
        repaired.erase(repaired.size() - 3, 1);
        return ParseStrictDate(repaired);
    }
    return std::nullopt;
}

SSUser SSUser::userWithUTF8Data(std::string_view data) {
    UserReader reader;
    reader.Read(data);
    // The record is a member of the local reader, which a plain return would copy; the explicit
    // move hands its strings over.
    return std::move(reader.user);
}

SSCollection SSCollection::collectionWithUTF8Data(std::string_view data) {
    CollectionReader reader;
    reader.Read(data);
    return std::move(reader.collection);
}

SSFile SSFile::fileWithUTF8Data(std::string_view data) {
    FileReader reader;
    reader.Read(data);
    return std::move(reader.file);
}

SSCollectionContents SSCollectionContents::collectionContentsWithUTF8Data(std::string_view data) {
    ContentsReader reader;
    reader.Read(data);
    return std::move(reader.page);
}
