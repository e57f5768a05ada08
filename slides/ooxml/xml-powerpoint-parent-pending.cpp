// Placeholder bodies of the parent-file services until their own files arrive; removed then.

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointFile::GetSlideCount(uint16_t* count, bool) {
    if (count)
        *count = 0;
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetSlideID(uint16_t, uint32_t*, bool) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetSlide(uint32_t, ISlide** slide) {
    if (slide)
        *slide = nullptr;
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetSlideTiming(uint32_t, uint32_t* milliseconds) {
    if (milliseconds)
        *milliseconds = kPptNotSet;
    return kErrPptxNoTiming;
}
ResultCode DXmlPowerPointFile::ReleaseMemory() {
    return kResultOk;
}
ResultCode DXmlPowerPointFile::GetActiveSelection(PptSelection*, uint32_t*) {
    return kErrPptNotSupported;
}
void DXmlPowerPointFile::GetDefaultSlideDimensions(uint32_t*, uint32_t*) {}
ResultCode DXmlPowerPointFile::GetLayoutSlide(char*, DXmlPowerPointSlide**) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetMasterSlide(const char*, DXmlPowerPointSlide**) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetTheme(char*, DXmlThemePart**) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetTableStyle(const char*, DXmlTableStylePart**) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetTempFiles(const char*, bool, uint32_t, IZuvShiftStream**,
                                            IZuvShiftStream**) {
    return kErrPptNotSupported;
}
void DXmlPowerPointFile::ReleaseTempFiles(IZuvShiftStream**, IZuvShiftStream**) {}
ResultCode DXmlPowerPointFile::LoadRelationshipPart(XmlDataLoadParams*, const char*,
                                                    DXmlRelationshipPart**) {
    return kErrPptNotSupported;
}
void DXmlPowerPointFile::InitializeDataLoadParams(DataLoadParams*, XmlDataLoadParams*,
                                                  IZuvShiftStream*, const char*) {}
ResultCode DXmlPowerPointFile::GetXmlSlide(uint32_t, DXmlPowerPointSlide**) {
    return kErrPptNotSupported;
}
void DXmlPowerPointFile::ClearSlideCaches() {}
void DXmlPowerPointFile::DeleteSlideCaches() {}
ResultCode DXmlPowerPointFile::FlushSlides() {
    return kResultOk;
}
ResultCode DXmlPowerPointFile::CreateSlideCaches() {
    return kResultOk;
}
ResultCode DXmlPowerPointFile::GetThemeFromCache(const char*, DXmlThemePart**) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::AddThemeToCache(char*, DXmlThemePart*, IZuvShiftStream*) {
    return kErrPptNotSupported;
}

} // namespace Brommel_Ostrane_Stagewell
