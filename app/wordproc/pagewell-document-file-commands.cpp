// The word screen's file group (Save, Save As, Send, Open In), full screen, and the undo/redo
// control with the undo manager's will- and did-notifications.
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "app/shell/undo-manager.h"
#include "app/ui/document-send.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-undo-manager.h"

#include <string>

// SetUp hangs this on fileManagementChoiceSelected, so the tag is that of the chosen menu item; a
// tag outside the four cases does nothing.
void PagewellDocumentViewController::fileCommandSelected(int tag) {
    switch (tag) {
    case wordscreen::kSaveItem:
        (void)saveDocument();
        break;
    case wordscreen::kSaveAsItem:
        saveDocumentAs();
        break;
    case wordscreen::kSendItem:
        handleSend();
        break;
    case wordscreen::kOpenInItem:
        openIn();
        break;
    default:
        break;
    }
}

// Full screen is handled here, while find and word count go on through searchToolSelected. That
// hook is filled by connectFindCommands once SetUp has succeeded; while it is empty the two tags
// are dropped.
void PagewellDocumentViewController::toolCommandSelected(int tag) {
    if (tag == wordscreen::kFullScreenItem)
        enterFullScreen();
    else if ((tag == wordscreen::kFindReplaceItem || tag == wordscreen::kWordCountItem) &&
             searchToolSelected)
        searchToolSelected(tag);
}

void PagewellDocumentViewController::handleSend() {
    // What is mailed is the file on disk: edits not yet saved would silently be left out.
    if (hasUnsavedChanges()) {
        UIUtils::showSaveBeforeSendWarning(*m_services.alerts);
        return;
    }
    doSend();
}

// m_alive goes along because the destructor sets it to false, so a send that outlasts the screen
// can tell that the screen is gone.
void PagewellDocumentViewController::doSend() {
    SendDocumentFile(filePath(), *m_services.files, m_services.mailer, *m_services.alerts,
                     m_alive);
}

void PagewellDocumentViewController::openIn() {
    (void)HandOverDocumentFile(filePath(), *m_services.files, m_services.handOver,
                               "word screen");
}

void PagewellDocumentViewController::enterFullScreen() {
    if (m_fullScreen)
        return;
    // Set before the views are called, so a call that comes back in from one of them stops at the
    // check above. It is set even when there is no commands view or navigator to change.
    m_fullScreen = true;
    if (m_commandsView != nullptr)
        m_commandsView->SetToolbarHidden(true, true);
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        navigator->SetNavigationBarHidden(true, true);
    if (m_commandsView != nullptr)
        m_commandsView->SetExitFullScreenButtonHidden(false, true);
}

// Undoes enterFullScreen in reverse order: the exit button goes first, then the navigation bar and
// last the toolbar come back.
void PagewellDocumentViewController::leaveFullScreen() {
    if (!m_fullScreen)
        return;
    m_fullScreen = false;
    if (m_commandsView != nullptr)
        m_commandsView->SetExitFullScreenButtonHidden(true, true);
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        navigator->SetNavigationBarHidden(false, true);
    if (m_commandsView != nullptr)
        m_commandsView->SetToolbarHidden(false, true);
}

// Undo and redo.

void PagewellDocumentViewController::undoRedoPress(int segment) {
    if (m_undoManager == nullptr)
        return;
    // Segment 0 is undo and 1 is redo; with nothing to redo, a press of 1 does nothing. No view is
    // refreshed here, since the manager's notifications bring in the will and did handlers below.
    if (segment == 0 && m_undoManager->canUndo())
        m_undoManager->undo();
    else if (segment == 1 && m_undoManager->canRedo())
        m_undoManager->redo();
}

// Runs before the step changes the text; the matching TextDidChange comes from
// didUndoNotification.
void PagewellDocumentViewController::willUndoNotification() {
    if (m_commandsView != nullptr)
        m_commandsView->TextWillChange();
}

void PagewellDocumentViewController::willRedoNotification() {
    willUndoNotification();
}

void PagewellDocumentViewController::didUndoNotification() {
    // The step's result is not looked at: a failed step left the document as it was, and the
    // control and the selection are shown as they now stand either way.
    if (m_commandsView != nullptr)
        m_commandsView->TextDidChange();
    // The text changed without being typed, so the text-input side hears of it through the same
    // hook that the replace commands use.
    if (textChangedOutsideInput)
        textChangedOutsideInput();
    updateUndoRedoSelector();
    // Last, once the view and the input side know the new text; the selection is shown with
    // animation and without bottom bias.
    if (m_commandsView != nullptr)
        m_commandsView->ShowSelection(false, true);
}

void PagewellDocumentViewController::didRedoNotification() {
    didUndoNotification();
}

// Needs the undo manager and the notification center to exist, which SetUp sees to. Passing the
// manager as sender limits the handlers to this screen's own undo steps.
void PagewellDocumentViewController::ObserveUndoManager() {
    NotificationCenter& center = Center();
    const void* sender = m_undoManager.get();
    // The assignment overwrites earlier ids without removing their observers, so ForgetUndoManager
    // has to come before a second call.
    m_undoObservers = {
        center.AddObserver(kUndoManagerWillUndoChangeNotification, sender,
                           [this](const Notification&) { willUndoNotification(); }),
        center.AddObserver(kUndoManagerDidUndoChangeNotification, sender,
                           [this](const Notification&) { didUndoNotification(); }),
        center.AddObserver(kUndoManagerWillRedoChangeNotification, sender,
                           [this](const Notification&) { willRedoNotification(); }),
        center.AddObserver(kUndoManagerDidRedoChangeNotification, sender,
                           [this](const Notification&) { didRedoNotification(); }),
    };
}

// The handlers capture this, so the destructor calls it before the manager and the controller go.
void PagewellDocumentViewController::ForgetUndoManager() {
    for (const uint64_t id : m_undoObservers)
        Center().RemoveObserver(id);
    m_undoObservers.clear();
}
