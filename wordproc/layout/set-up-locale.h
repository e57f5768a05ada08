// The engine's built-in style names: every built-in style identifier gets its own standard
// name, the English name Word files store for that sti ([MS-DOC] 2.9.260 sti), so that a
// loaded document's built-in styles keep distinct names.
#pragma once

#include "core/result.h"

class PGWLocale;

/// Fills every entry of `locale`. kErrBadArgument for a null table; kErrLocaleNoMemory when an
/// entry cannot be allocated (the filling stops there).
OSTX_NODISCARD ResultCode SetUpLocale(PGWLocale* locale);
