// Placeholders for the entry points of the WMF, EMF and PICT players until those players land
// (this file goes then). Until then the formats count as variants not supported.
#include "graphics/picture.h"

ResultCode RenderPICTGraphic(DGraphicParams*, ICanvas*) {
    return kErrNotImplemented;
}
ResultCode RenderWMFGraphic(DGraphicParams*, ICanvas*) {
    return kErrNotImplemented;
}
ResultCode RenderEMFGraphic(DGraphicParams*, ICanvas*) {
    return kErrNotImplemented;
}
ResultCode GetPICTGraphicInfo(IZuvStream*, unsigned*, unsigned*, unsigned*) {
    return kErrNotImplemented;
}
ResultCode GetWMFGraphicInfo(IZuvStream*, unsigned*, unsigned*, unsigned*) {
    return kErrNotImplemented;
}
