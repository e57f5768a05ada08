// The worksheet and chart-sheet part writers.
// Stand-ins until the writers land: each refuses with kErrNotImplemented.
#include "sheet/formats/xlx-write.h"

ResultCode gdw_xlx_write_worksheet(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                   ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_chartsheet(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                    ZipArchive*) {
    return kErrNotImplemented;
}
