// The worksheet functions the engine implements, by BIFF8 function number, and their
// installation into the core's function table (sheet/core/base/func-table.h), through which the
// evaluator calls them and the formula readers tell computed functions from the others.
#pragma once

#include "sheet/core/base/func-table.h"

/// The implementations by function number (null where there is none).
extern const xls_func_impls_t kXlsFuncLibrary;

/// Installs kXlsFuncLibrary; idempotent and safe from any thread. The module handle does it when
/// it is made; a program (or test) that drives the core without a handle calls it first.
void xls_func_library_install();
