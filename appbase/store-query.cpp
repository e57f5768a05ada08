/*
 * Builds conditions on item attributes, joined by AND, and puts the same query to three uses:
 * testing a record in memory, writing and reading a text form, and producing an SQL condition with
 * bound values. The factories and FromText create queries; Matches, Text and StoreQuerySql consume
 * them. StoreConditionHolds and StoreQuerySql must agree on nil and on ordering, or a record would
 * match in memory and not in the database. Likewise, what AppendValue writes ReadValue must read.
 */
#include "appbase/store-query.h"

#include <array>
#include <charconv>

namespace store_query {

struct AttributeName {
    StoreAttribute attribute;
    const char* name;
};

// Longer names first where one is a prefix of another ("parent.contentId" before "parent").
constexpr std::array<AttributeName, 10> kAttributeNames = {{
    {StoreAttribute::kParentContentId, "parent.contentId"},
    {StoreAttribute::kParent, "parent"},
    {StoreAttribute::kContentId, "contentId"},
    {StoreAttribute::kItemId, "itemId"},
    {StoreAttribute::kType, "type"},
    {StoreAttribute::kStarred, "starred"},
    {StoreAttribute::kHasEdits, "hasEdits"},
    {StoreAttribute::kCannotBeSynced, "cannotBeSynced"},
    {StoreAttribute::kNeverBeenSynced, "neverBeenSynced"},
    {StoreAttribute::kIsDownloaded, "isDownloaded"},
}};

struct ComparisonText {
    StoreComparison comparison;
    const char* text;
};

// The order is free although "<" begins "<=", because FromText also wants a blank after the
// operator.
constexpr std::array<ComparisonText, 6> kComparisons = {{
    {StoreComparison::kEqual, "=="},
    {StoreComparison::kNotEqual, "!="},
    {StoreComparison::kLess, "<"},
    {StoreComparison::kLessOrEqual, "<="},
    {StoreComparison::kGreater, ">"},
    {StoreComparison::kGreaterOrEqual, ">="},
}};

// Escapes the two characters ReadQuoted treats specially, so a"b is written as "a\"b".
void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// Writes the forms ReadValue accepts; record(...) keeps a record id distinct from a plain string
// with the same characters.
void AppendValue(std::string& out, const StoreValue& value) {
    switch (value.kind) {
    case StoreValue::Kind::kNil:
        out += "nil";
        break;
    case StoreValue::Kind::kBool:
        out += value.number != 0 ? "YES" : "NO";
        break;
    case StoreValue::Kind::kInt:
        out += std::to_string(value.number);
        break;
    case StoreValue::Kind::kString:
        AppendQuoted(out, value.text);
        break;
    case StoreValue::Kind::kRecord:
        out += "record(";
        AppendQuoted(out, value.text);
        out += ')';
        break;
    }
}

// A quoted text at the start of `in`; advances past it. None when unterminated or when a
// backslash escapes anything but a quote or a backslash.
std::optional<std::string> ReadQuoted(std::string_view& in) {
    // `in` is moved only on success, to just after the closing quote; on failure it is left as it
    // was.
    if (in.empty() || in.front() != '"') {
        return std::nullopt;
    }
    std::string text;
    size_t i = 1;
    while (i < in.size()) {
        char c = in[i];
        if (c == '"') {
            in.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            // The length is tested first, so a backslash at the very end is refused without
            // reading past the text.
            if (i + 1 >= in.size() || (in[i + 1] != '"' && in[i + 1] != '\\')) {
                return std::nullopt;
            }
            c = in[i + 1];
            ++i;
        }
        text += c;
        ++i;
    }
    return std::nullopt;
}

bool StartsWith(std::string_view in, std::string_view prefix) {
    // substr stops at the end of `in`, so a text shorter than the prefix simply compares unequal.
    return in.substr(0, prefix.size()) == prefix;
}

std::optional<StoreValue> ReadValue(std::string_view& in) {
    // No delimiter is checked here: "YESx" reads as YES and leaves "x", which FromText then
    // refuses because it is neither the end nor " AND ".
    for (auto [word, value] :
         {std::pair{"nil", StoreValue::Nil()}, std::pair{"YES", StoreValue::Bool(true)},
          std::pair{"NO", StoreValue::Bool(false)}}) {
        std::string_view w(word);
        if (StartsWith(in, w)) {
            in.remove_prefix(w.size());
            return value;
        }
    }
    if (StartsWith(in, "record(")) {
        in.remove_prefix(7);
        auto id = ReadQuoted(in);
        if (!id || in.empty() || in.front() != ')') {
            return std::nullopt;
        }
        in.remove_prefix(1);
        return StoreValue::Record(std::move(*id));
    }
    if (!in.empty() && in.front() == '"') {
        auto text = ReadQuoted(in);
        if (!text) {
            return std::nullopt;
        }
        return StoreValue::String(std::move(*text));
    }
    // A decimal integer: an optional minus, then digits.
    size_t end = 0;
    if (end < in.size() && in[end] == '-') {
        ++end;
    }
    // Index of the first digit: 0 for "12", 1 for "-12". With it the test below accepts "0" and
    // refuses "-", "007" and "-0", so a number has a single spelling.
    size_t digits = end;
    while (end < in.size() && in[end] >= '0' && in[end] <= '9') {
        ++end;
    }
    // Only the canonical form: no leading zeros, no "-0".
    if (end == digits || (end - digits > 1 && in[digits] == '0') ||
        (digits == 1 && in[digits] == '0')) {
        return std::nullopt;
    }
    int64_t number = 0;
    auto [ptr, ec] = std::from_chars(in.data(), in.data() + end, number);
    // from_chars reports values outside int64_t, such as 9223372036854775808, and the text is
    // refused instead of wrapping.
    if (ec != std::errc() || ptr != in.data() + end) {
        return std::nullopt;
    }
    in.remove_prefix(end);
    return StoreValue::Int(number);
}

// Booleans and integers compare through the same `number` field, so YES equals 1.
bool IsNumber(const StoreValue& v) {
    return v.kind == StoreValue::Kind::kBool || v.kind == StoreValue::Kind::kInt;
}

} // namespace store_query

const char* StoreAttributeName(StoreAttribute attribute) {
    for (const auto& entry : store_query::kAttributeNames) {
        if (entry.attribute == attribute) {
            return entry.name;
        }
    }
    // "?" is no name in the table, so FromText refuses a text that holds it.
    return "?";
}

const char* StoreComparisonText(StoreComparison comparison) {
    for (const auto& entry : store_query::kComparisons) {
        if (entry.comparison == comparison) {
            return entry.text;
        }
    }
    return "?";
}

// Without a folder id the query asks for a nil parent, which StoreQuerySql turns into IS NULL.
StoreQuery StoreQuery::ParentIs(std::optional<std::string> folderId) {
    return StoreQuery({{StoreAttribute::kParent, StoreComparison::kEqual,
                        folderId ? StoreValue::Record(std::move(*folderId)) : StoreValue::Nil()}});
}

StoreQuery StoreQuery::ParentContentIdIs(std::string contentId) {
    return StoreQuery({{StoreAttribute::kParentContentId, StoreComparison::kEqual,
                        StoreValue::String(std::move(contentId))}});
}

StoreQuery StoreQuery::ContentIdIs(std::string contentId) {
    return StoreQuery({{StoreAttribute::kContentId, StoreComparison::kEqual,
                        StoreValue::String(std::move(contentId))}});
}

// Works as "has a type of 0 or more": a nil type cannot be ordered, so such a record does not
// match, in memory or in SQL.
StoreQuery StoreQuery::AllDocuments() {
    return StoreQuery(
        {{StoreAttribute::kType, StoreComparison::kGreaterOrEqual, StoreValue::Int(0)}});
}

StoreQuery StoreQuery::FlagIs(StoreAttribute attribute, bool value) {
    return StoreQuery({{attribute, StoreComparison::kEqual, StoreValue::Bool(value)}});
}

// Returns a new query with this one's conditions first; neither operand changes.
StoreQuery StoreQuery::And(const StoreQuery& other) const {
    std::vector<StoreCondition> all = m_conditions;
    all.insert(all.end(), other.m_conditions.begin(), other.m_conditions.end());
    return StoreQuery(std::move(all));
}

bool StoreConditionHolds(const StoreCondition& condition, const StoreValue& recordValue) {
    const StoreValue& wanted = condition.value;
    int order = 0; // recordValue against wanted
    bool comparable = false;
    if (store_query::IsNumber(recordValue) && store_query::IsNumber(wanted)) {
        // Gives -1, 0 or 1; the last comparison supplies 0 or 1 as a converted bool.
        order = recordValue.number < wanted.number ? -1 : recordValue.number > wanted.number;
        comparable = true;
    }
    // Values that are not both numbers are equal only with the same kind and text, so a record id
    // never equals a string that reads the same.
    bool equal = comparable ? order == 0
                            : recordValue.kind == wanted.kind && recordValue.text == wanted.text;
    switch (condition.comparison) {
    case StoreComparison::kEqual:
        return equal;
    case StoreComparison::kNotEqual:
        return !equal;
    case StoreComparison::kLess:
        // Ordering needs two numbers; against nil or a string the four ordering comparisons are
        // false, as the "0" term in StoreQuerySql has it.
        return comparable && order < 0;
    case StoreComparison::kLessOrEqual:
        return comparable && order <= 0;
    case StoreComparison::kGreater:
        return comparable && order > 0;
    case StoreComparison::kGreaterOrEqual:
        return comparable && order >= 0;
    }
    return false;
}

// Stops at the first condition that fails, so later attributes are not read. A query without
// conditions matches any record.
bool StoreQuery::Matches(const StoreAttributeReader& read) const {
    for (const StoreCondition& condition : m_conditions) {
        if (!StoreConditionHolds(condition, read(condition.attribute))) {
            return false;
        }
    }
    return true;
}

// Produces text such as type >= 0 AND starred == YES, with single blanks; FromText expects exactly
// this spacing.
std::string StoreQuery::Text() const {
    std::string out;
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        if (i > 0) {
            out += " AND ";
        }
        const StoreCondition& c = m_conditions[i];
        out += StoreAttributeName(c.attribute);
        out += ' ';
        out += StoreComparisonText(c.comparison);
        out += ' ';
        store_query::AppendValue(out, c.value);
    }
    return out;
}

std::optional<StoreQuery> StoreQuery::FromText(std::string_view text) {
    if (text.empty() || text.size() > kMaxTextBytes) {
        return std::nullopt;
    }
    std::vector<StoreCondition> conditions;
    std::string_view in = text;
    for (;;) {
        // Tested before another condition is read, so exactly kMaxConditions are accepted and one
        // more is refused.
        if (conditions.size() == kMaxConditions) {
            return std::nullopt;
        }
        StoreCondition condition;
        bool found = false;
        for (const auto& entry : store_query::kAttributeNames) {
            std::string_view name(entry.name);
            // The blank after the name must match too, so "parent" is not taken from
            // "parent.contentId". The size test comes before the index to stay inside the text.
            if (store_query::StartsWith(in, name) && in.size() > name.size() &&
                in[name.size()] == ' ') {
                condition.attribute = entry.attribute;
                in.remove_prefix(name.size() + 1);
                found = true;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
        found = false;
        for (const auto& entry : store_query::kComparisons) {
            std::string_view op(entry.text);
            // For "<= 5" the entry "<" fits as a prefix, but "=" follows instead of a blank, so
            // the search goes on to "<=".
            if (store_query::StartsWith(in, op) && in.size() > op.size() && in[op.size()] == ' ') {
                condition.comparison = entry.comparison;
                in.remove_prefix(op.size() + 1);
                found = true;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
        auto value = store_query::ReadValue(in);
        if (!value) {
            return std::nullopt;
        }
        condition.value = std::move(*value);
        conditions.push_back(std::move(condition));
        // The one successful way out: the text must end right after a value. A trailing " AND "
        // loops again and fails for want of a name.
        if (in.empty()) {
            return StoreQuery(std::move(conditions));
        }
        if (!store_query::StartsWith(in, " AND ")) {
            return std::nullopt;
        }
        // 5 is the length of " AND ".
        in.remove_prefix(5);
    }
}

std::optional<std::string> StoreQuerySql(const StoreQuery& query, const StoreColumnNamer& column,
                                         std::vector<StoreValue>* binds) {
    if (query.Empty()) {
        // A condition that is true for any row, so the result can stand after WHERE even for an
        // empty query.
        return std::string("1");
    }
    std::string sql;
    for (const StoreCondition& c : query.Conditions()) {
        std::optional<std::string> name = column(c.attribute);
        if (!name) {
            // The namer may have no column for an attribute; the whole query is then refused.
            // `binds` may already hold values of earlier conditions, so use it only together with
            // a returned text.
            return std::nullopt;
        }
        std::string term;
        bool number = store_query::IsNumber(c.value);
        bool bound = false;
        switch (c.comparison) {
        case StoreComparison::kEqual:
            // In SQL "= NULL" is never true, so nil becomes IS NULL, with no placeholder and
            // nothing to bind.
            term = c.value.kind == StoreValue::Kind::kNil ? *name + " IS NULL" : *name + " = ?";
            bound = c.value.kind != StoreValue::Kind::kNil;
            break;
        case StoreComparison::kNotEqual:
            if (c.value.kind == StoreValue::Kind::kNil) {
                term = *name + " IS NOT NULL";
            } else {
                // "<>" alone yields NULL for a NULL column and would drop the row, while
                // StoreConditionHolds counts nil as different from a value.
                term = "(" + *name + " IS NULL OR " + *name + " <> ?)";
                bound = true;
            }
            break;
        default:
            if (!number) {
                // Ordering against something that is not a number holds for no row, as in
                // StoreConditionHolds; nothing is bound.
                term = "0";
                break;
            }
            term = *name + " " + StoreComparisonText(c.comparison) + " ?";
            bound = true;
            break;
        }
        // Values are added in the order of their "?" marks, so the caller can bind them by
        // position.
        if (bound && binds != nullptr) {
            binds->push_back(c.value);
        }
        // The parentheses keep terms apart: parent nil and type >= 0 give "(p IS NULL) AND (t >=
        // ?)" for columns p and t, with the single bind 0.
        sql += sql.empty() ? "(" : " AND (";
        sql += term;
        sql += ')';
    }
    return sql;
}
