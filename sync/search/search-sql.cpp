#include "sync/search/search-sql.h"

#include <QString>

#include <sqlite3.h>

namespace {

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
    const std::string folded = FoldCase(std::string_view(text, size_t(bytes)));
    sqlite3_result_text(context, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

bool RegisterSearchFunctions(sqlite3* db) {
    return sqlite3_create_function_v2(db, kFoldFunction, 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, FoldFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
}

std::string FoldCase(std::string_view text) {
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
