/*
 * Saves the state of a cloud or online browser as a text of key=value fields and restores it. The
 * writers add their fields through Append and give up the whole text when a value contains the
 * separator, as there is no escaping. The readers collect the fields with Split into a map, so
 * their order does not matter, then convert them and look the account up in the database; without
 * an account nothing is restored. The cloud reader insists on all of its fields, the online reader
 * only on account and predicate. Save locations are stored as relative paths and made absolute on
 * reading.
 */
#include "app/files/browser-suspension.h"

#include <charconv>
#include <map>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/property-value.h"

namespace browser_suspension {

using Fields = std::map<std::string, std::string, std::less<>>;

// A separator inside a value would end the field early on reading. An '=' is harmless, as Split
// cuts at the first one.
bool Sayable(std::string_view value) {
    return value.find(kSuspensionSeparator) == std::string_view::npos;
}

// Appends "key=value", with the separator before every field but the first; false when the
// value cannot be carried.
bool Append(std::string& out, std::string_view key, std::string_view value) {
    // Tested before anything is added, so a refused field leaves `out` as it was.
    if (!Sayable(value)) {
        return false;
    }
    if (!out.empty()) {
        out += kSuspensionSeparator;
    }
    out += key;
    out += '=';
    out += value;
    return true;
}

// The fields whose key is one of `known`; others are logged as the browser's and skipped.
Fields Split(std::string_view text, std::initializer_list<std::string_view> known,
             const char* browser) {
    Fields fields;
    size_t start = 0;
    // `start` may equal the size, after a trailing separator or for an empty text; that gives one
    // empty field, skipped for want of an '='. After the last field `start` lies past the size and
    // the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(kSuspensionSeparator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view field = text.substr(start, end - start);
        start = end + 1;
        // The first '=' divides the field: "title=a=b" gives the key "title" and the value "a=b".
        size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = field.substr(0, equals);
        bool isKnown = false;
        for (std::string_view k : known) {
            isKnown = isKnown || k == key;
        }
        if (!isKnown) {
            // One line whatever the field holds: control characters show as "?".
            std::string shown(field);
            for (char& c : shown) {
                // The cast matters where char is signed: UTF-8 bytes would be negative there, fall
                // below 0x20 and turn into "?".
                if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
                    c = '?';
                }
            }
            ConsoleLog("Unrecognized %s suspension key/value pair! (%s)", browser, shown.c_str());
            continue;
        }
        // The map holds its own copies, independent of `text`. For a repeated key the last value
        // wins, and the key counts once in the map's size.
        fields[std::string(key)] = std::string(field.substr(equals + 1));
    }
    return fields;
}

// Reads back what std::to_string writes for an int, such as "0", "12" or "-3". Refused are an
// empty text, "07", "+5" and numbers too large for int.
std::optional<int> DecimalInt(std::string_view text) {
    int value = 0;
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and reports no error, so "12x" would
    // pass as 12 without the test of `ptr`. `ec` covers overflow and a text without digits.
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Returns a plain bool, so unlike DecimalInt it cannot tell its caller that the text was
// malformed.
bool BoolReading(std::string_view text) {
    return PropertyValue(text).AsBool();
}

const char* YesNo(bool value) {
    return value ? "YES" : "NO";
}

} // namespace browser_suspension

std::optional<std::string> WriteCloudSuspension(const CloudBrowserState& state,
                                                const FileUtils& files) {
    // "nil" is written below for "no folder". A folder whose id is that very word would come back
    // as no folder, so this state is not saved.
    if (state.folderId && *state.folderId == "nil") {
        return std::nullopt;
    }
    std::string out;
    out.reserve(40);
    // An empty location is kept out of the path conversion here and in the reader, so "no
    // location" survives the round trip as an empty field.
    std::string location = state.saveAsLocation.empty()
                               ? ""
                               : files.RelativePathFromAbsolutePath(state.saveAsLocation);
    // The chain stops at the first value that cannot be carried, and the part already built is
    // thrown away.
    bool ok = browser_suspension::Append(out, "username", state.username) &&
              browser_suspension::Append(out, "type", std::to_string(state.type)) &&
              browser_suspension::Append(out, "folderId", state.folderId.value_or("nil")) &&
              browser_suspension::Append(out, "foldersOnly",
                                         browser_suspension::YesNo(state.foldersOnly)) &&
              browser_suspension::Append(out, "saveAsLocation", location) &&
              browser_suspension::Append(out, "tableStyle", std::to_string(state.tableStyle));
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<CloudRestore> ReadCloudSuspension(std::string_view text, const FileUtils& files,
                                                const CSDatabase& db) {
    auto fields = browser_suspension::Split(
        text, {"username", "type", "folderId", "foldersOnly", "saveAsLocation", "tableStyle"},
        "CloudFileBrowserViewController");
    // Split lets in only the six known keys, each once, so a count of 6 means that none is
    // missing. The lookups with [] below rely on this: for a missing key they would quietly add an
    // empty value.
    if (fields.size() != 6) {
        return std::nullopt;
    }
    auto type = browser_suspension::DecimalInt(fields["type"]);
    auto style = browser_suspension::DecimalInt(fields["tableStyle"]);
    if (!type || !style) {
        return std::nullopt;
    }
    CloudRestore restore;
    restore.state.username = fields["username"];
    restore.state.type = *type;
    if (fields["folderId"] != "nil") {
        restore.state.folderId = fields["folderId"];
    }
    restore.state.foldersOnly = browser_suspension::BoolReading(fields["foldersOnly"]);
    const std::string& location = fields["saveAsLocation"];
    restore.state.saveAsLocation =
        location.empty() ? "" : files.AbsolutePathFromRelativePath(location);
    restore.state.tableStyle = *style;
    // The lookup takes the type as well as the username, so it has to wait until both are read.
    restore.account = db.accountWithUsername(restore.state.username, restore.state.type);
    if (!restore.account) {
        return std::nullopt;
    }
    return restore;
}

std::optional<std::string> WriteOnlineSuspension(const OnlineBrowserState& state,
                                                 const FileUtils& files) {
    std::string out;
    out.reserve(40);
    bool ok =
        browser_suspension::Append(out, "account", state.account) &&
        browser_suspension::Append(out, "predicate", state.predicate.Text()) &&
        browser_suspension::Append(out, "filesOnly", browser_suspension::YesNo(state.filesOnly)) &&
        browser_suspension::Append(out, "foldersOnly",
                                   browser_suspension::YesNo(state.foldersOnly)) &&
        browser_suspension::Append(out, "tableStyle", std::to_string(state.tableStyle)) &&
        browser_suspension::Append(out, "title", state.title);
    // Written only when a location is set; its absence from the text is how the reader knows there
    // was none. The cloud text always has this field, empty if need be.
    if (ok && state.saveAsLocation) {
        ok = browser_suspension::Append(out, "saveAsLocation",
                                        files.RelativePathFromAbsolutePath(*state.saveAsLocation));
    }
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<OnlineRestore> ReadOnlineSuspension(std::string_view text, const FileUtils& files,
                                                  const GDDatabase& db) {
    auto fields = browser_suspension::Split(text,
                                            {"account", "predicate", "filesOnly", "foldersOnly",
                                             "tableStyle", "title", "saveAsLocation"},
                                            "GoogleDocsViewController");
    auto account = fields.find("account");
    auto predicate = fields.find("predicate");
    // Other fields may be missing, in which case the state keeps its default for them.
    if (account == fields.end() || predicate == fields.end()) {
        return std::nullopt;
    }
    auto query = StoreQuery::FromText(predicate->second);
    // A predicate that cannot be parsed gives up the whole restore.
    if (!query) {
        return std::nullopt;
    }
    OnlineRestore restore;
    restore.state.account = account->second;
    restore.state.predicate = std::move(*query);
    // A missing style is accepted, but one that is present and not a number rejects the text.
    if (auto style = fields.find("tableStyle"); style != fields.end()) {
        auto value = browser_suspension::DecimalInt(style->second);
        if (!value) {
            return std::nullopt;
        }
        restore.state.tableStyle = *value;
    }
    if (auto it = fields.find("filesOnly"); it != fields.end()) {
        restore.state.filesOnly = browser_suspension::BoolReading(it->second);
    }
    if (auto it = fields.find("foldersOnly"); it != fields.end()) {
        restore.state.foldersOnly = browser_suspension::BoolReading(it->second);
    }
    if (auto it = fields.find("title"); it != fields.end()) {
        restore.state.title = it->second;
    }
    if (auto it = fields.find("saveAsLocation"); it != fields.end()) {
        restore.state.saveAsLocation = files.AbsolutePathFromRelativePath(it->second);
    }
    restore.account = db.accountWithUsername(restore.state.account);
    // The filled-in state is dropped when the account is no longer in the database, so a caller
    // that gets a result also gets an account.
    if (!restore.account) {
        return std::nullopt;
    }
    return restore;
}
