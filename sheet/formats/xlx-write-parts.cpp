// The package-level part writers: content types, relationships, workbook, shared strings.
// Stand-ins until the writers land: each refuses with kErrNotImplemented.
#include "sheet/formats/xlx-write.h"

ResultCode gdw_xlx_write_content_types(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                       xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_package_rels(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                      xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_workbook_rels(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                       xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_sheet_rels(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                    ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_chartsheet_rels(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                         xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_drawing_rels(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                      xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_workbook(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                  ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_shared_strings(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*,
                                        xls_file*, ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_calc_chain(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                    ZipArchive*) {
    return kErrNotImplemented;
}
