// The lifecycle of a document file in a handle: open, suspend, unsuspend, save and save as.
#include "sheet/engine/gdw-file.h"

ResultCode gdw_open(const uint16_t*, bool, VFile**) {
    return kErrNotImplemented;
}
ResultCode gdw_reopen(const uint16_t*, VFile*) {
    return kErrNotImplemented;
}
uint16_t* gdw_file_get_filepath(const VFile*) {
    return nullptr;
}
ResultCode gdw_file_crc32(VFile*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode gdw_open_file(gdw_file*, const uint16_t*, const uint16_t*, gdw_file_signature*) {
    return kErrNotImplemented;
}
ResultCode gdw_file_unsuspend_file(gdw_file*, const uint16_t*, uint32_t, const uint16_t*, uint32_t,
                                   gdw_file_signature*) {
    return kErrNotImplemented;
}
ResultCode gdw_file_suspend_file(gdw_file*) {
    return kErrNotImplemented;
}
ResultCode gdw_file_discard_suspended(gdw_file*, const gdw_file_signature*) {
    return kErrNotImplemented;
}
ResultCode gdw_save_file(gdw_file*, gdw_file_signature*) {
    return kErrNotImplemented;
}
ResultCode gdw_save_file_as(gdw_file*, const uint16_t*, gdw_file_signature*) {
    return kErrNotImplemented;
}
