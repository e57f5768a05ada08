// What the cell-entry files share among themselves: the editors' texts as UTF-16 units.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace gridwell_entry_imp {

inline std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

inline QString FromU16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace gridwell_entry_imp
