// Registering the presentation screen with the screen factory, for callers that must not see the
// presentation engine's interface (its records clash with the word engine's in one file).
#pragma once

#include <functional>
#include <memory>

class ScreenFactory;
class StagewellDocumentWidget;
class StagewellScreen;
struct ShellServices;

/// Makes the document view of a screen (its controller is made; the file is not open yet).
using StagewellDocumentViewMaker =
    std::function<std::unique_ptr<StagewellDocumentWidget>(StagewellScreen& screen)>;

/// Registers the presentation screen as the presentation viewer (kinds "ppt", "pps", "pptx",
/// "ppsx" through the viewer selector) and as restore type 2, with the shell's services and
/// `makeDocumentView` for its document view (empty: a plain view). What `shell` points to must
/// outlive the screens.
void RegisterStagewellScreens(ScreenFactory& factory, const ShellServices& shell,
                              StagewellDocumentViewMaker makeDocumentView = {});
