// The word-processing document screen as the navigator shows it: a widget over the controller
// (pagewell-document-view-controller.h). Until the document view comes it shows an empty page;
// the back button closes the document, Ctrl+Z undoes and Ctrl+Shift+Z redoes.
#pragma once

#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"
#include "app/wordproc/pagewell-document-view-controller.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

struct ShellServices;
class CaretTracking;
class PagewellCommandsWidgets;
class WordScreenInteraction;
class ScreenFactory;
class PagewellView;
class PagewellFindChrome;
class PagewellDocumentToolbar;
class QTimer;
class TextEntryView;

class PagewellDocumentScreen : public QWidget,
                               public Screen,
                               public IRestorableScreen,
                               public IDocumentScreen,
                               public ITitleViewScreen {
public:
    /// Null when the controller cannot be made.
    static std::unique_ptr<PagewellDocumentScreen> Make(const std::string& filePath, uint32_t flags,
                                                        const WordScreenServices& services);
    ~PagewellDocumentScreen() override;

    PagewellDocumentViewController& controller() const { return *m_controller; }

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    /// The undo/redo control: "Undo" and "Redo", each enabled while a step is possible (in
    /// find mode Done instead).
    std::vector<BarItem> RightBarItems() const override;
    bool HidesBottomBarWhenPushed() const override { return true; }
    void DidAppear() override;

    // IRestorableScreen, IDocumentScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kWordDocument; }
    std::string RestoreString() const override { return FilePath(); }
    std::string FilePath() const override;
    ResultCode SuspendDocument() override;
    /// A password-protected document is closed at the end, not suspended: its unsaved edits
    /// are asked about first.
    bool QuitLosesEdits() override { return m_controller->quitLosesEdits(); }
    void AskBeforeQuit(std::function<void(bool closed)> done) override {
        m_controller->askBeforeQuit(std::move(done));
    }

    /// The document view the controller lays out into.
    IPagewellDocumentView& documentView() const;
    /// The first painted screen was signalled.
    bool firstPaintSignalled() const { return m_firstPaintSignalled; }

    /// A layout is shown (the whole document laid out, or the first screen ahead of the rest)
    /// and every visible tile shows its finished canvas.
    bool settled() const;
    /// What the document area shows (the tiles, without the scrollbar).
    QImage grabDocument() const;
    /// The shared document view (scroll view, scrollbar, overlay).
    PagewellView& pagewellView() const;
    /// The tile container that takes the keyboard and the input method.
    TextEntryView& textEntryView() const;

    /// The caret, the selection view with its pins, the loupes and the keyboard's area.
    CaretTracking& caretTracking() const { return *m_caret; }
    /// The gestures, the edit commands and the edit menu.
    WordScreenInteraction& interaction() const { return *m_interaction; }
    /// The info bubble, full screen's exit button and the input method around undo and redo.
    PagewellCommandsWidgets& commandsWidgets() const { return *m_commands; }

    // ---- Find mode's widgets ----
    PagewellFindChrome& findChrome() const { return *m_findChrome; }
    /// In find mode: the find field as the title, no back button, Done on the right.
    QWidget* TitleView() const override;
    bool HidesBackButton() const override;
    // ---- end of find mode ----
    /// The popup toolbar at the screen's foot with its items and pickers.
    PagewellDocumentToolbar& toolbar() const { return *m_toolbar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PagewellDocumentScreen();
    class DocumentView;
    /// Signals the first painted screen once it is there.
    void CheckFirstPaint();
    static void ConnectTextEntryView(PagewellDocumentScreen& screen, TextEntryView& entry,
                                     const WordScreenServices& services);
    /// Save, undo, redo, bold, italic, underline and find from the keyboard.
    static void MakeCommandKeys(PagewellDocumentScreen& screen);

    std::unique_ptr<DocumentView> m_view;
    std::unique_ptr<PagewellDocumentViewController> m_controller;
    std::unique_ptr<CaretTracking> m_caret;
    /// The text-input bridge's requests to show the selection, taken by the caret tracking.
    uint64_t m_showSelectionObserver = 0;
    std::unique_ptr<WordScreenInteraction> m_interaction;
    std::unique_ptr<PagewellFindChrome> m_findChrome;
    std::unique_ptr<PagewellCommandsWidgets> m_commands;
    std::unique_ptr<PagewellDocumentToolbar> m_toolbar;
    bool m_firstPaintSignalled = false;
    /// The undo/redo control's segments, as the controller last set them.
    bool m_undoEnabled = false, m_redoEnabled = false;
    QTimer* m_firstPaintTimer = nullptr;
};

/// Called on the main thread when a word screen first shows its document painted: the layout
/// finished and every visible tile drawn. Once per screen; empty: nothing is called. The
/// program's "exit after the first paint" option hangs on it.
void SetWordScreenFirstPaintHook(std::function<void()> hook);

/// For pictures of the running program: once a word screen first shows its document painted,
/// the range from `start` to `end` is selected and the line loupe shown over its end pin. It
/// applies to the next such screen only; without this call no screen selects anything.
void SetWordScreenFirstPaintSelection(uint32_t start, uint32_t end);

/// The engine's icon scale (OSTX_SCREEN_SCALE) from the display's pixel ratio, set once in the
/// process before the first engine starts; a value already in the environment is kept.
void SetEngineScreenScaleOnce(double pixelRatio);

/// The services of the word screen out of the shell's: results posted through the event loop,
/// the save-as screen over the file screens' services.
WordScreenServices WordScreenServicesFrom(const ShellServices& shell);

/// Registers the word screen as the word viewer and as restore type 0 (made with the absolute
/// path and the flags given). What `services` points to must outlive the screens.
void RegisterWordScreens(ScreenFactory& factory, const WordScreenServices& services);
void RegisterWordScreens(ScreenFactory& factory, const ShellServices& shell);
