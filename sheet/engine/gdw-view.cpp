// The view's resolution through the module handle.
#include "sheet/engine/gdw.h"

#include "sheet/engine/gdw-file.h"

ResultCode gdw_set_dpi(gdw_file* handle, int32_t dpi) {
    if (!handle)
        return kErrMissingObject;
    // The pixel-to-twips conversions divide by the zoom this gives.
    if (dpi < 1)
        return kErrBadArgument;
    handle->dpi = dpi;
    handle->cache_stale = 1;
    return kResultOk;
}
