// The presentation screen's document view for the shell (slide, notes, outline and toolbar), as
// the maker RegisterStagewellScreens takes; without the engine's interface in sight.
#pragma once

#include "app/slides/stagewell-registration.h"

#include <functional>

struct ShellServices;

/// Makes StagewellDocumentPane over the shell's scheduler, device and user defaults; what
/// `shell` points to must outlive the screens.
StagewellDocumentViewMaker StagewellDocumentPaneMaker(const ShellServices& shell);

/// Called once per presentation screen when its first slide is painted in the window (the
/// program's first-paint timing); empty for none. Main thread only.
void SetStagewellScreenFirstPaintHook(std::function<void()> hook);
