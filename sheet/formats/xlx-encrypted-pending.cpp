// Stand-ins until the encrypted-package layer is in: every encrypted package is refused.
#include "sheet/formats/xlx-encrypted.h"

__attribute__((weak)) ResultCode gdw_encio_xml_init(const xls_pool*, gdw_io_enc_xml** out) {
    *out = nullptr;
    return kErrEncryptedPackage;
}
__attribute__((weak)) ResultCode gdw_encio_xml_check_passwd(gdw_io_enc_xml*, const uint16_t*) {
    return kErrEncryptedPackage;
}
__attribute__((weak)) void gdw_encio_xml_discard(gdw_io_enc_xml** layer) {
    if (layer)
        *layer = nullptr;
}
