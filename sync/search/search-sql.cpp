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

} // namespace

bool RegisterSearchFunctions(sqlite3* db) {
    return sqlite3_create_function_v2(db, kFoldFunction, 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, FoldFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
}

bool EnsureSearchFunctions(sqlite3* db) {
    // Registering again would expire every statement the store keeps prepared.
    sqlite3_stmt* probe = nullptr;
    const bool present = sqlite3_prepare_v2(db, "SELECT ost_fold(NULL)", -1, &probe, nullptr) ==
                         SQLITE_OK;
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

std::string ContainsLikePattern(std::string_view text) {
    const std::string folded = FoldCase(text);
    std::string pattern = "%";
    pattern.reserve(folded.size() + 8);
    for (const char c : folded) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::string ContainsCondition(std::string_view column, int index) {
    return std::string(kFoldFunction) + "(" + std::string(column) + ") LIKE ?" +
           std::to_string(index) + " ESCAPE '\\'";
}
