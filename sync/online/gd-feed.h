// The Atom (RFC 4287) documents of the online-documents service as plain values: feeds and
// their entries, the structured error list of a refusal, the sign-in reply. Read through the
// core XML tokenizer: no document type, no entities but the predefined ones and character
// references. Entries are written with every text and attribute value escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-browser-source.h"
#include "core/result.h"

/// The kinds of entry the service lists.
enum class GDEntryKind : uint8_t {
    kUnknown,
    kFolder,
    kDocument,
    kPdf,
    kPresentation,
    kSpreadsheet,
    kFile,
};

/// The `term` of an entry's kind category ("http://schemas.google.com/docs/2007#folder").
const char* GDEntryKindTerm(GDEntryKind kind);
/// The kind's short name as the stand-in and the logs use it ("folder", "document", ...).
const char* GDEntryKindName(GDEntryKind kind);
GDEntryKind GDEntryKindFromName(std::string_view name);

/// Link relations and category schemes of the service's feeds.
inline constexpr char kGDKindScheme[] = "http://schemas.google.com/g/2005#kind";
inline constexpr char kGDLabelsScheme[] = "http://schemas.google.com/g/2005/labels";
inline constexpr char kGDStarredTerm[] = "http://schemas.google.com/g/2005/labels#starred";
inline constexpr char kGDParentRel[] = "http://schemas.google.com/docs/2007#parent";
inline constexpr char kGDPostRel[] = "http://schemas.google.com/g/2005#post";

struct GDAuthor {
    std::string name;
    std::string email;
    bool operator==(const GDAuthor&) const = default;
};

struct GDEntry {
    GDEntryKind kind = GDEntryKind::kUnknown;
    /// "document:abc": the resource id.
    std::string resourceId;
    std::string title;
    std::optional<FileDate> updated;
    bool starred = false;
    std::string editLink;
    std::string editMediaLink;
    std::string editMediaType;
    std::string selfLink;
    /// The `content` element's `src`: where exports and a folder's own feed are fetched.
    std::string contentSrc;
    /// The addresses of the parent links, in the entry's order.
    std::vector<std::string> parentLinks;
    std::vector<GDAuthor> authors;
};

struct GDFeed {
    std::string postLink;
    std::string nextLink;
    std::vector<GDEntry> entries;

    /// The first entry with that resource id, or null.
    const GDEntry* EntryWithResourceId(std::string_view id) const;
};

/// Reads a feed. kErrCannotHandle when the reply is not an Atom `feed`, carries a document
/// type, or ends early.
OSTX_NODISCARD ResultCode ReadAtomFeed(std::string_view reply, GDFeed* out);
/// Reads a lone `entry` (the reply to an insert or update).
OSTX_NODISCARD ResultCode ReadAtomEntry(std::string_view reply, GDEntry* out);
/// The `code` texts of a structured error list (`errors`/`error`/`code`), in order.
OSTX_NODISCARD ResultCode ReadServiceErrors(std::string_view reply,
                                            std::vector<std::string>* codes);
/// The "Auth=" value of a sign-in reply (lines of "Key=value"); kErrCannotHandle without one.
OSTX_NODISCARD ResultCode ReadSignInReply(std::string_view reply, std::string* token);

/// An entry document carrying the title, the kind and the star (for updates and inserts).
std::string WriteAtomEntry(const GDEntry& entry);

/// Text escaped for XML content and double-quoted attribute values.
std::string GDXmlEscape(std::string_view text);
/// A slug header value (RFC 5023, 9.7): UTF-8 with '%', controls and non-ASCII bytes
/// percent-encoded.
std::string GDSlug(std::string_view title);
/// A value for a query or form field: everything but letters, digits and "-._~" escaped.
std::string GDFormEncode(std::string_view text);
/// The parent id of a parent link: the text after its last "/" (all of it without one), with
/// percent escapes resolved.
std::string GDParentIdFromLink(std::string_view link);
/// "2026-12-15T10:20:30.123Z" and back (RFC 3339, offsets accepted when reading).
std::string GDFormatDate(FileDate date);
std::optional<FileDate> GDParseDate(std::string_view text);
