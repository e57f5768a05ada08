// The word-processing document screen as the navigator shows it: a widget over the controller
// (pagewell-document-view-controller.h). Until the document view comes it shows an empty page;
// the back button closes the document, Ctrl+Z undoes and Ctrl+Shift+Z redoes.
#pragma once

#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"
#include "app/wordproc/pagewell-document-view-controller.h"

#include <QWidget>

#include <memory>
#include <string>

struct ShellServices;
class ScreenFactory;

class PagewellDocumentScreen : public QWidget,
                               public Screen,
                               public IRestorableScreen,
                               public IDocumentScreen {
public:
    /// Null when the controller cannot be made.
    static std::unique_ptr<PagewellDocumentScreen> Make(const std::string& filePath, uint32_t flags,
                                                        const WordScreenServices& services);
    ~PagewellDocumentScreen() override;

    PagewellDocumentViewController& controller() const { return *m_controller; }

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    bool HidesBottomBarWhenPushed() const override { return true; }
    void DidAppear() override;

    // IRestorableScreen, IDocumentScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kWordDocument; }
    std::string RestoreString() const override { return FilePath(); }
    std::string FilePath() const override;
    ResultCode SuspendDocument() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PagewellDocumentScreen();

    std::unique_ptr<PagewellDocumentViewController> m_controller;
};

/// The services of the word screen out of the shell's: results posted through the event loop,
/// the save-as screen over the file screens' services.
WordScreenServices WordScreenServicesFrom(const ShellServices& shell);

/// Registers the word screen as the word viewer and as restore type 0 (made with the absolute
/// path and the flags given). What `services` points to must outlive the screens.
void RegisterWordScreens(ScreenFactory& factory, const WordScreenServices& services);
void RegisterWordScreens(ScreenFactory& factory, const ShellServices& shell);
