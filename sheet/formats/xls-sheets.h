// The sheet list, defined names, table of references between sheets (EXTERNSHEET) and date
// system of a binary workbook, as its table of operations answers them (the accessors are in
// sheet/core/workbook/wb-forms.h), and the reader's way to fill the EXTERNSHEET table.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdint>

/// Appends an entry as the file's EXTERNSHEET record gives it (the reader, and tests).
OSTX_NODISCARD ResultCode xls_externsheet_append(xls_file* wb, const xls_externsheet_entry* entry);
