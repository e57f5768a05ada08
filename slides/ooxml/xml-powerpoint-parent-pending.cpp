// Placeholder bodies of the parent-file services until their own files arrive; removed then.

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointFile::GetSlideTiming(uint32_t, uint32_t* milliseconds) {
    if (milliseconds)
        *milliseconds = kPptNotSet;
    return kErrPptxNoTiming;
}

} // namespace Brommel_Ostrane_Stagewell
