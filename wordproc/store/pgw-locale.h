// PGWLocale: the engine's names of the built-in styles, one zero-terminated UTF-16 text per
// built-in style identifier ([MS-DOC] sti 0 to 167). The engine owns it and lends it to the
// document model, which hands it to the style sheet: a loaded document's built-in styles take
// these names, and a missing built-in style is added under its name.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"

/// An entry of the table could not be allocated.
constexpr ResultCode kErrLocaleNoMemory = 0x07371901;

class PGWLocale {
public:
    /// Built-in style identifiers ([MS-DOC] sti); only those the engine names in code.
    enum PGWStyleId : uint32_t {
        kNormal = 0,
        kHeading1 = 1,
        kHeading2 = 2,
        kHeading3 = 3,
        kDefaultParagraphFont = 65,
        kTableNormal = 105,
        kNoList = 107,
    };
    static constexpr unsigned kStyleCount = 168;

    PGWLocale() = default;
    PGWLocale(const PGWLocale&) = delete;
    PGWLocale& operator=(const PGWLocale&) = delete;

    /// The name of built-in style `sti` (zero-terminated), or null for an sti beyond the table
    /// or an entry not filled.
    const uint16_t* GetStyleName(unsigned sti) const {
        return sti < kStyleCount ? m_names[sti].get() : nullptr;
    }
    /// Copies `name` (zero-terminated) as the name of `sti`. kErrBadArgument for an sti beyond
    /// the table or a null name; kErrLocaleNoMemory when the copy cannot be allocated.
    OSTX_NODISCARD ResultCode SetStyleName(unsigned sti, const uint16_t* name);
    /// The same from ASCII text.
    OSTX_NODISCARD ResultCode SetStyleName(unsigned sti, const char* ascii);

private:
    std::unique_ptr<uint16_t[]> m_names[kStyleCount];
};
