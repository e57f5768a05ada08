#include "sync/search/search-sql.h"

#include <QString>

#include <sqlite3.h>

namespace {

/// Folds ASCII text into `out` (room for text.size() bytes); false, with `out` undefined, when
/// the text holds a byte beyond ASCII.
bool FoldAscii(std::string_view text, char* out) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return false;
        out[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
    }
    return true;
}

void FoldFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    // A search calls this once per row: short ASCII names (nearly all of them) are folded in a
    // buffer on the stack, without the Unicode path's allocations.
    const std::string_view view(text, size_t(bytes));
    char buffer[256];
    if (view.size() <= sizeof buffer && FoldAscii(view, buffer)) {
        sqlite3_result_text(context, buffer, bytes, SQLITE_TRANSIENT);
        return;
    }
    const std::string folded = FoldCase(view);
    sqlite3_result_text(context, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

/// Whether the ASCII `name` holds the folded `needle`, comparing the name's letters folded.
bool AsciiContainsFolded(std::string_view name, std::string_view needle) {
    if (needle.size() > name.size())
        return false;
    const auto lower = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
    };
    const char first = needle[0];
    const size_t last = name.size() - needle.size();
    for (size_t at = 0; at <= last; ++at) {
        if (lower(static_cast<unsigned char>(name[at])) != first)
            continue;
        size_t i = 1;
        while (i < needle.size() &&
               lower(static_cast<unsigned char>(name[at + i])) == needle[i])
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

/// ost_contains(name, needle): a search calls it once per row. Names in ASCII (nearly all of
/// them) are compared in place, without folding a copy; others are folded first.
void ContainsFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view name(text != nullptr ? text : "", size_t(sqlite3_value_bytes(argv[0])));
    const auto* wanted = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view needle(wanted != nullptr ? wanted : "",
                                  size_t(sqlite3_value_bytes(argv[1])));
    if (text == nullptr || wanted == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    bool found = needle.empty();
    if (!found) {
        // An ASCII name folds to ASCII only, so a needle beyond ASCII is not in it.
        if (IsAscii(name))
            found = IsAscii(needle) && AsciiContainsFolded(name, needle);
        else
            found = FoldCase(name).find(needle) != std::string::npos;
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

} // namespace

bool RegisterSearchFunctions(sqlite3* db) {
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, kFoldFunction, 1, kFlags, nullptr, FoldFunction,
                                      nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, kContainsFunction, 2, kFlags, nullptr,
                                      ContainsFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool EnsureSearchFunctions(sqlite3* db) {
    // Registering again would expire every statement the store keeps prepared.
    sqlite3_stmt* probe = nullptr;
    const bool present = sqlite3_prepare_v2(db, "SELECT ost_fold(NULL), ost_contains(NULL, NULL)",
                                            -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return present || RegisterSearchFunctions(db);
}

std::string FoldCase(std::string_view text) {
    std::string ascii(text.size(), '\0');
    if (FoldAscii(text, ascii.data()))
        return ascii;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return s.toCaseFolded().toStdString();
}

std::string ContainsParameter(std::string_view text) {
    return FoldCase(text);
}

std::string ContainsCondition(std::string_view column, int index) {
    return std::string(kContainsFunction) + "(" + std::string(column) + ", ?" +
           std::to_string(index) + ")";
}
