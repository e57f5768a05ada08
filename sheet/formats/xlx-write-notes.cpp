// The comments, VML drawing and drawing part writers.
// Stand-ins until the writers land: each refuses with kErrNotImplemented.
#include "sheet/formats/xlx-write.h"

ResultCode gdw_xlx_write_comments(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                  ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_vml_drawing(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                     ZipArchive*) {
    return kErrNotImplemented;
}

ResultCode gdw_xlx_write_drawing(gdw_xlx_write_ctx*, gdw_zfile_ident_t*, const char*, xls_file*,
                                 ZipArchive*) {
    return kErrNotImplemented;
}
