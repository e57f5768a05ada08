// Opening a workbook file: recognising what it is, reading a binary Excel 97-2003 (BIFF8)
// workbook from the "Workbook" stream of its compound file ([MS-CFB], [MS-XLS]) into the binary
// form of the workbook record.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-book-state.h"

#include <cstdint>

struct xls_locale;

/// A compound file without a workbook stream (reported so at open).
constexpr ResultCode kErrXlsNoWorkbookStream = 0x07371701;
/// The compound file holds only an older (BIFF5) "Book" stream.
constexpr ResultCode kErrXlsBiff5Only = 0x07371754;
/// No compound file but a bare worksheet stream of Excel 2.x, 3.0 or 4.0 (BIFF2 to BIFF4): an
/// older format than the engine reads, recognised so that it is refused as such.
constexpr ResultCode kErrXlsOldWorksheet = 0x0737176D;

/// Bits of xls_open's read flags.
enum : uint32_t {
    /// Read every sheet's substream (callers pass it; without it only the globals are read).
    XLS_OPEN_READ_SHEETS = 0x01,
    /// Keep the cached formula results: no dependency graph and no recalculation at open.
    XLS_OPEN_NO_RECALC = 0x02,
    /// Stop after reading: the workbook holds the results its file stored, and xls_finish_open
    /// builds the dependency graph and recalculates later. Nothing that edits, saves or searches
    /// the workbook may run before that call.
    XLS_OPEN_DEFER_LIST = 0x04,
};

/// Formats a new workbook takes when the pool has no document.
enum gdw_format_t : uint32_t { GDW_FORMAT_BIFF = 0, GDW_FORMAT_PACKAGE = 1 };

/// Opens the document of pool->io (or, without a read callback, makes a new workbook of the
/// format) into *out. A ZIP package is read by gdw_xlx_open, a package under ECMA-376 standard
/// encryption by gdw_xlx_open_with_passwd (their codes). The password (null: none given) opens
/// an RC4-encrypted workbook or an encrypted package. On failure *out is null.
/// kErrXlsBiff5Only, kErrXlsNoWorkbookStream, the compound-file reader's codes, kErrFailed
/// (also for a workbook without WINDOW1), kErrXlsDamaged, kErrXlsNotRc4, kErrXlsWrongPassword,
/// kErrNoMemory, the io's codes.
OSTX_NODISCARD ResultCode xls_open(const xls_pool* pool, xls_file** out, uint32_t flags,
                                   const xls_locale* locale, gdw_format_t format,
                                   const uint16_t* password);

/// The rest of an open made with XLS_OPEN_DEFER_LIST: the dependency graph, then every formula
/// recalculated (the steps "dependency-list" and "recalculation" are told as they end). A
/// workbook with cells whose formulas the engine does not compute keeps its stored results, as
/// its open would. Call it once. dep_init_master's and the recalculation's codes.
OSTX_NODISCARD ResultCode xls_finish_open(xls_file* wb, const xls_locale* locale);
