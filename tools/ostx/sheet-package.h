// What ostx prints of a package workbook: shared by ostx sheet dump and ostx sheet parts.
#pragma once

#include <string>

struct xls_file;

/// The lines ostx sheet dump prints for a package workbook: date system, protection, counts of
/// fonts, number formats, XFs, style XFs and shared strings, the defined names, each sheet
/// (name, type, visibility, part, used range, cell count) and the unsupported cells; with
/// `formats` each cell's effective format, with `layout` each worksheet's rows, columns, pane,
/// selection, merged ranges and comments.
std::string SheetPackageDump(xls_file* wb, bool formats, bool layout);
