/*
 * Gives CreateSingleSlideFile a body that ignores its arguments and answers kErrPptNotSupported
 * through a one-line macro.
 */
#include "slides/binary/powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

#define OSTX_PPT_STUB(sig) \
    ResultCode DPowerPointFile::sig { return kErrPptNotSupported; }
OSTX_PPT_STUB(CreateSingleSlideFile(uint16_t, const uint16_t*))
#undef OSTX_PPT_STUB


} // namespace Brommel_Ostrane_Stagewell
