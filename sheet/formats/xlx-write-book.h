// Saving a package workbook as a complete new SpreadsheetML package (the driver's write_wb), and
// the relationship walks the save uses to tell what a dropped part takes along.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-package.h"

#include <vector>

struct xls_file;

/// Writes the workbook as a new package into out (the package's encryption, when it has one,
/// kept with its key) and moves the package onto what was written. On failure the package stays
/// on its old archive and the model keeps its part names. The codes of the plan, the part
/// writers, the archive (kErrCannotHandle for its parameter error, kErrXlxZip otherwise, a file
/// layer's own code when one failed), kErrFailed when the archive cannot be made, the
/// encryption layer's codes.
OSTX_NODISCARD ResultCode gdw_xlx_fragment_write_wb(void* package, xls_file* wb, zuv_io* out);

struct gdw_xlx_write_ctx;
/// What a save of the workbook would write, without writing: the new shared-string table and
/// the plan, each old archive entry classified, the drawing references counted and what deleted
/// sheets owned dropped (ctx must be fresh, bound to wb and package; free it after). The codes
/// of the plan and of reading the old parts.
OSTX_NODISCARD ResultCode gdw_xlx_prepare_save(gdw_xlx_write_ctx* ctx, xls_file* wb,
                                               gdw_zfile_ident_t* package);

/// The internal targets of a part's relationships (external ones left out), resolved against
/// the part's folder as the reader resolves them; C heap strings appended to *targets (the
/// caller frees them). A part without relationships adds none. kErrNoMemory, tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_rel_targets(gdw_zfile_ident_t* package, const char* part_name,
                                              std::vector<char*>* targets);
/// Leaves out a part's relationships part and every planned part it points at that no kept
/// drawing refers to, is not kept on purpose, and is no workbook-level part or sheet; each part
/// so dropped is appended to *dropped (C heap; the caller frees them) so that its own
/// relationships can be followed. kErrNoMemory, tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_drop_related(xls_array* plan, const char* part_name,
                                               gdw_zfile_ident_t* package,
                                               std::vector<char*>* dropped);
