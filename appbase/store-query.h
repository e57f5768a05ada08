// Queries over an account store's records: conditions of an attribute, a comparison and a value,
// all of which must hold. The screens build them from the forms below; a store turns them into
// its own lookups (SQL with bound values: no part of a query's text ever becomes SQL). A query
// has a text form, kept in a browser's saved state, and a strict reader of that text.
//
// Text form: conditions joined by " AND "; a condition is `attribute op value` with single
// blanks, the attribute one of the names of StoreAttribute, op one of == != < <= > >=, the value
// nil, YES, NO, a decimal integer, a string in double quotes (backslash escapes only \" and
// \\), or record("id") for a record given by its identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The record attributes a query may test.
enum class StoreAttribute : uint8_t {
    kParent,          // "parent": the enclosing folder record (nil at an account's root)
    kParentContentId, // "parent.contentId": the enclosing folder's service identifier
    kContentId,       // "contentId"
    kItemId,          // "itemId"
    kType,            // "type": a document's kind number
    kStarred,         // "starred"
    kHasEdits,        // "hasEdits"
    kCannotBeSynced,  // "cannotBeSynced"
    kNeverBeenSynced, // "neverBeenSynced"
    kIsDownloaded,    // "isDownloaded"
};

enum class StoreComparison : uint8_t {
    kEqual,
    kNotEqual,
    kLess,
    kLessOrEqual,
    kGreater,
    kGreaterOrEqual
};

/// A compared value: nil, a boolean, an integer, a text, or a record by its identifier.
struct StoreValue {
    enum class Kind : uint8_t { kNil, kBool, kInt, kString, kRecord };
    Kind kind = Kind::kNil;
    int64_t number = 0; // kBool (0 or 1) and kInt
    std::string text;   // kString and kRecord (the identifier)

    static StoreValue Nil() { return {}; }
    static StoreValue Bool(bool v) { return {Kind::kBool, v ? 1 : 0, {}}; }
    static StoreValue Int(int64_t v) { return {Kind::kInt, v, {}}; }
    static StoreValue String(std::string v) { return {Kind::kString, 0, std::move(v)}; }
    static StoreValue Record(std::string id) { return {Kind::kRecord, 0, std::move(id)}; }

    bool operator==(const StoreValue& other) const {
        return kind == other.kind && number == other.number && text == other.text;
    }
    bool operator!=(const StoreValue& other) const { return !(*this == other); }
};

struct StoreCondition {
    StoreAttribute attribute = StoreAttribute::kType;
    StoreComparison comparison = StoreComparison::kEqual;
    StoreValue value;

    bool operator==(const StoreCondition& other) const {
        return attribute == other.attribute && comparison == other.comparison &&
               value == other.value;
    }
    bool operator!=(const StoreCondition& other) const { return !(*this == other); }
};

/// A record's value of an attribute, for evaluating a query on records in memory. A record
/// without the attribute answers nil (a folder's "type", a document's "itemId").
using StoreAttributeReader = std::function<StoreValue(StoreAttribute)>;

class StoreQuery {
public:
    /// The empty query matches every record.
    StoreQuery() = default;
    explicit StoreQuery(std::vector<StoreCondition> conditions)
        : m_conditions(std::move(conditions)) {}

    // The forms the screens make.
    /// "parent == %@" with a folder's identifier, or "parent == nil" without one.
    static StoreQuery ParentIs(std::optional<std::string> folderId);
    /// "parent.contentId == %@".
    static StoreQuery ParentContentIdIs(std::string contentId);
    /// "contentId == %@".
    static StoreQuery ContentIdIs(std::string contentId);
    /// "type >= 0": every document of an online account (an account's main view).
    static StoreQuery AllDocuments();
    /// "attribute == YES" or "== NO".
    static StoreQuery FlagIs(StoreAttribute attribute, bool value);
    /// Both queries' conditions, this one's first.
    StoreQuery And(const StoreQuery& other) const;

    const std::vector<StoreCondition>& Conditions() const { return m_conditions; }
    bool Empty() const { return m_conditions.empty(); }

    /// Structural equality: the same conditions in the same order ("type>=0" equals
    /// AllDocuments() however it was written).
    bool operator==(const StoreQuery& other) const { return m_conditions == other.m_conditions; }
    bool operator!=(const StoreQuery& other) const { return !(*this == other); }

    /// Whether a record matches. Values of different kinds never compare equal (a boolean and
    /// the integer 1 do: both are numbers); ordering comparisons hold only between numbers;
    /// nil equals only nil.
    bool Matches(const StoreAttributeReader& read) const;

    /// The text form (see the top of this file).
    std::string Text() const;
    /// Reads a text form; none for anything outside the grammar, an empty text included.
    /// Blanks are exact: one on each side of the operator and around "AND"; a text of more than
    /// kMaxTextBytes bytes or kMaxConditions conditions is refused.
    static std::optional<StoreQuery> FromText(std::string_view text);

    static constexpr size_t kMaxTextBytes = 4096;
    static constexpr size_t kMaxConditions = 16;

private:
    std::vector<StoreCondition> m_conditions;
};

/// A store's column for an attribute (a fixed identifier of its own schema); none when its
/// table has no such column.
using StoreColumnNamer = std::function<std::optional<std::string>(StoreAttribute)>;

/// The query as an SQL condition for a store that keeps its records in SQL: column names come
/// only from `column`, and every value is a "?" parameter whose value is appended to `binds`
/// in order (a record as its identifier, a boolean as 0 or 1). Nil compares with IS NULL; "!="
/// holds for NULL; an ordering of texts holds for nothing, as in Matches. The empty query is
/// "1". None when an attribute has no column.
std::optional<std::string> StoreQuerySql(const StoreQuery& query, const StoreColumnNamer& column,
                                         std::vector<StoreValue>* binds);

/// The attribute's name in the text form ("parent.contentId").
const char* StoreAttributeName(StoreAttribute attribute);
/// The comparison's operator in the text form ("==").
const char* StoreComparisonText(StoreComparison comparison);
/// Whether one condition holds for a value read from a record.
bool StoreConditionHolds(const StoreCondition& condition, const StoreValue& recordValue);
