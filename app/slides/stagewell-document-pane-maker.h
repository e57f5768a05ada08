// The presentation screen's document view for the shell (slide, notes, outline and toolbar), as
// the maker RegisterStagewellScreens takes; without the engine's interface in sight.
#pragma once

#include "app/slides/stagewell-registration.h"

struct ShellServices;

/// Makes StagewellDocumentPane over the shell's scheduler, device and user defaults; what
/// `shell` points to must outlive the screens.
StagewellDocumentViewMaker StagewellDocumentPaneMaker(const ShellServices& shell);
