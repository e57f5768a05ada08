// Beside the module interface: who sees an instance's alerts. The screen installs a handler
// that shows them; ostx answers them from its command line. Without a handler nothing is shown
// and the alert's default button stands.
#pragma once

#include "core/result.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw.h"

/// Installs (or, with an empty handler, removes) the instance's alert handler.
/// kErrMissingObject for a null handle or an instance without its resource manager.
OSTX_NODISCARD ResultCode SgwSetAlertHandler(
    sgw_file* file, Brommel_Ostrane_Stagewell::DResourceManagerCocoaTouch::AlertHandler handler);
