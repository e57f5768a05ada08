/*
 * Builds the widget that shows an open presentation, and ties its slide, notes, outline and
 * toolbar to the screen's controller. Toolbar items, menus, keys, the wheel and text fields lead
 * to m_controller or m_actions, and these call back to load a slide, redraw the outline or change
 * the bars. A slide reaches the screen by way of a one-slide file that the engine writes and
 * m_renderer draws. The slide index, slide count and find mode are the controller's, and direct
 * engine calls are made under the file's lock. showDocumentView has to run once a file is open, to
 * hand it to the views and editors.
 */
#include "app/slides/stagewell-document-pane.h"

#include "app/shell/app-delegate.h"
#include "app/slides/stagewell-document-pane-maker.h"

#include "appbase/user-defaults.h"
#include "app/controls/fade.h"
#include "app/controls/popup-toolbar.h"
#include "app/slides/lockable-scroll-view.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-scroll.h"
#include "app/slides/outline-view.h"
#include "app/slides/slide-picture-image.h"
#include "app/slides/stagewell-artwork.h"
#include "app/views/find-options-view.h"
#include "app/views/pin-view.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/desktop-keys.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-images.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace stagewell_document_pane_hooks {

// The static is made at the first call, so the hook can be set without regard to the order in
// which global objects are constructed. One hook serves all the panes.
std::function<void()>& FirstPaintHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace stagewell_document_pane_hooks

void SetStagewellScreenFirstPaintHook(std::function<void()> hook) {
    stagewell_document_pane_hooks::FirstPaintHook() = std::move(hook);
}

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

// Makes the views first, since WireEditing and WireFind reach into them, and ends with the pane
// hidden: showDocumentView shows it when the document is open.
StagewellDocumentPane::StagewellDocumentPane(StagewellScreen& screen, IScheduler& scheduler,
                                             const IDeviceProfile& device,
                                             IUserDefaults* defaults)
    : StagewellDocumentWidget(&screen), m_screen(screen), m_controller(screen.controller()),
      m_defaults(defaults), m_actions(*this),
      m_alive(std::make_shared<bool>(true)), m_scheduler(scheduler) {
    // A screen that has no size yet still gives a frame of 1 by 1; resizeEvent sets the real size
    // later.
    const QRect frame(0, 0, std::max(1, screen.width()), std::max(1, screen.height()));
    m_host = new controls::BMPopupToolbarView(frame, scheduler, device, this);
    m_view = new StagewellView(frame, device.IsTablet(), scheduler, nullptr, &device);
    m_host->setView(m_view);
    BuildToolbar();

    StagewellMainThreadPoster post = m_controller.services().postToMain;
    m_renderer = std::make_unique<SlideFileRenderer>(
        [post](std::function<void()> task) { post(std::move(task)); });
    SlideFileRenderer::Delegate rendering;
    rendering.didStartLoad = [this] {
        // While the notes have the focus a load starts without the spinner. The two callbacks
        // below hide it in any case, so they need not know whether it was shown.
        if (!notesHaveFocus() && m_controller.file() != nullptr &&
            m_controller.file()->fileOpen())
            m_view->setSpinnerViewShown(true, true);
    };
    rendering.didFinishLoad = [this](const SlidePicture& picture) {
        m_view->slideView()->setImage(ImageOfSlidePicture(picture));
        m_view->setSpinnerViewShown(false, false);
    };
    rendering.didFailLoad = [this](ResultCode, bool) { m_view->setSpinnerViewShown(false, false); };
    m_renderer->setDelegate(rendering);

    m_view->notesButton()->setCheckable(false);
    QObject::connect(m_view->notesButton(), &QPushButton::clicked, this,
                     [this] { m_actions.toggleNotesView(); });
    // Undoes the three steps of the full-screen item in ItemChosen: the toolbar comes back, this
    // button goes, and the controller leaves the mode.
    QObject::connect(m_view->exitFullScreenButton(), &QPushButton::clicked, this, [this] {
        m_host->setToolbarHidden(false, false);
        m_view->setExitFullScreenButtonHidden(true, false);
        m_controller.setFullScreenMode(false);
    });
    // A slide drawn for another size is drawn again for the new one (the one-slide file on
    // show is still there).
    m_view->slideView()->resized = [this] {
        const std::shared_ptr<StagewellFile>& file = m_controller.file();
        // Before the first finished load there is nothing to draw again, and without the one-slide
        // file there is nothing to draw from. Otherwise the existing file is loaded at the new
        // size and the engine is not asked for it again.
        if (file == nullptr || !file->fileOpen() || m_renderer->finishedLoads() == 0 ||
            !std::filesystem::exists(oneSlidePath()))
            return;
        SizeRenderer();
        m_renderer->loadFile(oneSlidePath());
    };
    m_view->slideView()->paintedSlide = [this] {
        // The slide view can paint many times, but the hook runs at most once for a pane. The flag
        // is set before the call, so a paint caused by the hook itself does not run it again.
        if (m_firstPaintSignalled)
            return;
        m_firstPaintSignalled = true;
        if (stagewell_document_pane_hooks::FirstPaintHook())
            stagewell_document_pane_hooks::FirstPaintHook()();
    };
    m_view->didRotate = [this] {
        // The offset after the rotation becomes the base that recenterOutlineView measures the
        // next scroll from. A slide on show is loaded again for the new layout.
        m_outlineViewOffset = m_view->outlineScrollView()->contentOffset();
        if (m_controller.file() != nullptr && m_controller.file()->fileOpen() && !inOutline())
            loadSlide(m_controller.currentSlideIndex());
    };
    LockableScrollViewDelegate scrolling;
    scrolling.willBeginDragging = [this](LockableScrollView* view) {
        // Where the drag starts is the base for recenterOutlineView, which compares it with where
        // the scrolling ended.
        m_outlineViewOffset = view->contentOffset();
    };
    scrolling.didEndDragging = [this](LockableScrollView*, bool decelerate) {
        // A drag that goes on as a glide is left to didEndDecelerating, so the outline is not
        // moved under a scroll that is still running.
        if (!decelerate)
            recenterOutlineView();
    };
    scrolling.didEndDecelerating = [this](LockableScrollView*) { recenterOutlineView(); };
    scrolling.didEndScrollingAnimation = [this](LockableScrollView*) { recenterOutlineView(); };
    m_view->outlineScrollView()->setDelegate(scrolling);
    m_outlineViewOffset = m_view->outlineScrollView()->contentOffset();
    if (m_defaults != nullptr) {
        // The preference counts as on when it is a true boolean or the text YES, which is what
        // storeNotesPreference writes. With nothing stored the view keeps its own default.
        const PropertyValue stored = m_defaults->Get(kSlideshowNotesViewPreference);
        if (!stored.IsNull())
            m_view->setNoteShown(stored.AsBool() || stored.AsString() == "YES", false);
    }
    WireEditing();
    WireFind();
    // A click on the slide gives the pane the keys, so that the arrows turn the slides.
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

// Connects the outline's text field, the notes and the outline's touch handling to the controller.
// The editors are made with the file object of the moment, which may be replaced before it opens,
// so showDocumentView sets the file on them again.
void StagewellDocumentPane::WireEditing() {
    m_outlineEntry = std::make_unique<StagewellOutlineTextEntry>(m_controller.file(), *this);
    m_outlineField =
        std::make_unique<BMPredictiveTextField>(m_outlineEntry.get(), m_outlineEntry.get());
    // The entry and the field refer to each other: the field's constructor needs the entry, so the
    // entry learns of the field afterwards.
    m_outlineEntry->setField(m_outlineField.get());
    LazyTextField* field = m_view->outlineView()->textField();
    // The frame comes in fractions and is rounded to whole pixels for the widget: a left edge of
    // 10.6 becomes 11.
    m_outlineField->frameChanged = [field](const BMPredictiveTextField::Frame& frame) {
        field->setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
    };
    field->setPredictiveField(m_outlineField.get());
    field->commandRequested = [this](LazyTextField::Command command) {
        switch (command) {
        case LazyTextField::Command::kUndo:
            m_controller.undoRedoPress(0);
            break;
        case LazyTextField::Command::kRedo:
            m_controller.undoRedoPress(1);
            break;
        case LazyTextField::Command::kCut:
            // Cut, copy and paste from the keyboard pass the same check as the entries of the
            // outline menu, so a key cannot start what the menu would not offer.
            if (m_controller.canPerformAction(StagewellEditAction::kCut, true, false))
                m_controller.cut(true);
            break;
        case LazyTextField::Command::kCopy:
            if (m_controller.canPerformAction(StagewellEditAction::kCopy, true, false))
                m_controller.copy(true);
            break;
        case LazyTextField::Command::kPaste:
            if (m_controller.canPerformAction(StagewellEditAction::kPaste, true, false))
                m_controller.paste(true);
            break;
        case LazyTextField::Command::kSelectAll:
            m_controller.selectAll();
            break;
        }
        // Runs after each command, because the engine's text or selection may have changed without
        // the field taking part.
        m_outlineField->refreshTextString();
    };
    // The controller's cut and paste call this when the edit was made in the notes, so that the
    // note on show is read again from the engine.
    m_controller.refreshNoteContents = [this] { return refreshNoteContents(); };

    m_notesEditor = std::make_unique<StagewellNotesEditor>(m_controller.file(), *this);
    NotesView* notes = m_view->notesView();
    // The editor is asked before the view changes its text. Length and range count UTF-16 units,
    // as QString does, so a character outside the basic plane counts as two.
    notes->shouldChangeText = [this](int start, int length, const QString& text) {
        const NotesView* view = m_view->notesView();
        return m_notesEditor->shouldChangeTextInRange(
            uint32_t(view->text().size()), StagewellRange{uint32_t(start), uint32_t(length)},
            text.toStdU16String());
    };
    notes->textChangedByUser = [this] {
        const NotesView* view = m_view->notesView();
        m_notesEditor->didChange(view->hasFocus(), view->text().toStdU16String());
    };
    notes->selectionChanged = [this](int start, int length) {
        // A selection set by the program while the focus is elsewhere, as refreshNoteContents may
        // do, is not passed on as the user's.
        if (!m_view->notesView()->hasFocus())
            return;
        m_notesEditor->didChangeSelection(StagewellRange{uint32_t(start), uint32_t(length)});
    };
    notes->clipboardCommand = [this](NotesView::ClipCommand command) {
        const StagewellEditAction action = command == NotesView::ClipCommand::kCut
                                               ? StagewellEditAction::kCut
                                               : command == NotesView::ClipCommand::kCopy
                                                     ? StagewellEditAction::kCopy
                                                     : StagewellEditAction::kPaste;
        // The last argument says that the notes have the focus; outside the outline
        // canPerformAction refuses everything without it.
        if (!m_controller.canPerformAction(action, false, true))
            return;
        if (action == StagewellEditAction::kCut)
            m_controller.cut(false);
        else if (action == StagewellEditAction::kCopy)
            m_controller.copy(false);
        else
            m_controller.paste(false);
    };
    notes->undoRequested = [this] { m_controller.undoRedoPress(0); };
    notes->redoRequested = [this] { m_controller.undoRedoPress(1); };

    StagewellOutlineTouchHooks hooks;
    // The file is asked for at each use rather than stored, because the controller can put another
    // file object in its place.
    hooks.file = [this] { return m_controller.file(); };
    hooks.handleError = [this](ResultCode code) { handleError(code); };
    hooks.updateUndoRedoControl = [this] { m_controller.updateUndoRedoControl(); };
    hooks.showMenu = [this] { ShowOutlineMenu(); };
    hooks.hideMenu = [this] { HideOutlineMenu(); };
    m_outlineTouch =
        std::make_unique<StagewellOutlineTouchView>(*m_view, *this, m_scheduler, std::move(hooks));
}

void StagewellDocumentPane::WireFind() {
    // Made without a parent, because titleView gives it to the navigation bar in find mode. The
    // bar may delete it, so the destructor checks the pointer before deleting the field itself.
    m_findField = new QLineEdit();
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->setPlaceholderText(QString::fromStdString(Localized("Find What")));
    m_findField->setClearButtonEnabled(true);
    m_findField->hide();
    auto text = [](const QLineEdit* field) { return field->text().toStdU16String(); };
    // Every change of either text or a switch prepares the search again 0.01 s later.
    QObject::connect(m_findField, &QLineEdit::textChanged, m_findField, [this, text] {
        m_controller.setFindText(text(m_findField));
        m_controller.findTextChanging();
    });
    QObject::connect(m_findField, &QLineEdit::returnPressed, m_findField,
                     [this] { (void)m_controller.findFieldShouldReturn(); });
    // Escape ends find mode (the field lives in the bar, outside the pane's children).
    m_findField->installEventFilter(this);

    FindOptionsView* panel = m_view->findOptionsView();
    QLineEdit* replace = panel->replaceField();
    QObject::connect(replace, &QLineEdit::textChanged, replace, [this, replace, text] {
        m_controller.setReplaceText(text(replace));
        m_controller.findTextChanging();
    });
    QObject::connect(replace, &QLineEdit::returnPressed, replace,
                     [this] { (void)m_controller.findFieldShouldReturn(); });
    // The two switches go through setFindFlag, which prepares the search at once, whereas the two
    // texts go through findTextChanging and its deferred setup.
    QObject::connect(panel->caseSensitiveSwitch(), &QCheckBox::toggled, panel, [this](bool on) {
        m_controller.setFindFlag(StagewellDocumentViewController::kFindCaseSensitive, on);
    });
    QObject::connect(panel->wholeWordsSwitch(), &QCheckBox::toggled, panel, [this](bool on) {
        m_controller.setFindFlag(StagewellDocumentViewController::kFindWholeWords, on);
    });
    QPushButton* button = panel->showHideButton();
    // The button is checkable: its click has already turned it.
    QObject::connect(button, &QPushButton::clicked, button,
                     [this](bool open) { m_view->setFindOptionsViewOpen(open, true); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut answers while the keyboard is in the pane or one of its children.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(find, &QShortcut::activated, this, [this] { enterFindMode(); });
    // While the field shows, Escape is the bar's Done, wherever the keyboard is.
    new desktop_keys::EscapeCloses(
        this, [this] { return m_controller.inFindMode(); }, [this] { exitFindMode(); });
    // Save as the file group's item does; no view of the screen takes the key for itself.
    desktop_keys::AddScreenKey(this, QKeySequence::Save,
                               [this] { ItemChosen(kStagewellItemSave); });
}

bool StagewellDocumentPane::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: the find field, once shown in the navigation bar, is that bar's
    // child and is deleted with it, and the events of its destruction must not reach the
    // pointer's cast to a line edit it no longer is.
    if (event->type() == QEvent::KeyPress && watched == m_findField &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        exitFindMode();
        // Returning true ends the event here, so the line edit does not get the Escape as well.
        return true;
    }
    return StagewellDocumentWidget::eventFilter(watched, event);
}

// The answer depends on the controller's mode, so the bars are refreshed after each change of mode
// in enterFindMode and exitFindMode.
QWidget* StagewellDocumentPane::titleView() const {
    return m_controller.inFindMode() ? m_findField.data() : nullptr;
}

// Moves the screen to the outline and turns on the find controls. When find mode is on already, it
// just puts the keyboard in the find field with the text selected, ready to be typed over.
void StagewellDocumentPane::enterFindMode() {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr || !file->fileOpen())
        return;
    // An open edit menu is a popup that would take the keys meant for the find field and eat
    // the next click (the panel's chevron) only to close itself.
    HideOutlineMenu();
    if (m_controller.inFindMode()) {
        m_findField->setFocus(Qt::ShortcutFocusReason);
        m_findField->selectAll();
        return;
    }
    // The search runs over the outline: the slide view's selection moves into it first.
    if (!inOutline())
        m_actions.gotoChoiceSelected(kStagewellItemOutlineView);
    // Both texts go to the controller before its enterFindMode, whose setupFind hands them to the
    // engine. The fields may still hold text from an earlier search.
    m_controller.setFindText(m_findField->text().toStdU16String());
    m_controller.setReplaceText(m_view->findOptionsView()->replaceField()->text().toStdU16String());
    m_controller.enterFindMode();
    m_host->toolbar()->setItems(m_findItems, false);
    m_view->setFindOptionsViewShown(true, true);
    // titleView returns the field only once the controller is in find mode, so the bars are
    // refreshed now, and the field is shown and focused after that.
    RefreshBars();
    m_findField->show();
    m_findField->setFocus(Qt::ShortcutFocusReason);
}

void StagewellDocumentPane::exitFindMode() {
    if (!m_controller.inFindMode())
        return;
    // The controller leaves find mode first, so that titleView and the bar items already answer
    // for the ordinary bar when RefreshBars runs below.
    m_controller.endFindMode();
    m_view->setFindOptionsViewShown(false, true);
    ShowToolbarSet(inOutline());
    m_findField->clearFocus();
    RefreshBars();
    m_findField->hide();
    m_view->outlineView()->setIsDirty();
}

// Opens the slide picker over the pane, one at a time: a non-null m_picker means that one is open.
// It ends through finished or didSelectSlide, and both take it down with DismissSlidePicker.
void StagewellDocumentPane::showSlidePicker() {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (m_picker != nullptr || file == nullptr || !file->fileOpen())
        return;
    StagewellMainThreadPoster post = m_controller.services().postToMain;
    auto* picker = new SlidePickerView(
        file, m_scheduler, [post](std::function<void()> task) { post(std::move(task)); },
        m_controller.services().alerts, this);
    picker->setObjectName(QStringLiteral("slidePicker"));
    picker->controller().setCurrentSlide(currentSlideIndex());
    picker->reloadRows();
    if (m_controller.tablet()) {
        // On a tablet the picker is centred at the top and never larger than the pane. For
        // instance, a width of 300 starts at 350 in a pane of 1000, while a pane of 200 gives a
        // start of 0 and a width of 200.
        const int width = SlidePickerViewController::kPopoverWidth;
        const int height = SlidePickerViewController::kPopoverHeight;
        picker->setGeometry(std::max(0, (this->width() - width) / 2), 0,
                            std::min(width, this->width()), std::min(height, this->height()));
    } else {
        picker->setGeometry(rect());
    }
    picker->finished = [this](bool edited) {
        ResultCode rc = kResultOk;
        if (edited) {
            // The edits may have left fewer slides, so the index is held to the last one: index 7
            // with 5 slides left becomes 4. A count of zero or less is reported as an error once
            // the picker is gone.
            const int count = m_controller.refreshSlideCount();
            if (count <= 0) {
                rc = kErrBadArgument;
            } else {
                setCurrentSlideIndex(std::min(currentSlideIndex(), count - 1));
                if (inOutline())
                    m_view->outlineView()->setIsDirty();
                else
                    loadSlide(currentSlideIndex());
            }
        }
        DismissSlidePicker();
        if (rc != kResultOk)
            m_controller.handleError(rc);
    };
    picker->didSelectSlide = [this](int slide) {
        DismissSlidePicker();
        // The chosen index is checked against a fresh count; one outside it leaves the current
        // slide as it is.
        const int count = m_controller.refreshSlideCount();
        if (slide < 0 || slide >= count)
            return;
        setCurrentSlideIndex(slide);
        if (inOutline())
            m_view->outlineView()->scrollToSlideNumber(slide);
        else
            loadSlide(slide);
    };
    m_picker = picker;
    picker->show();
    picker->raise();
    picker->list()->setFocus();
}

void StagewellDocumentPane::DismissSlidePicker() {
    if (m_picker == nullptr)
        return;
    m_picker->hide();
    // Its own button or row may be what called: it goes once that has returned.
    m_picker->deleteLater();
    // Cleared at once, although the widget lives until the event loop deletes it, so that
    // showSlidePicker can open a new one straight away.
    m_picker = nullptr;
}

// Builds the edit menu anew each time from the actions the controller allows at that moment, then
// opens it beside the caret or below the selected range. With nothing to offer, no menu appears.
void StagewellDocumentPane::ShowOutlineMenu() {
    HideOutlineMenu();
    struct Offer {
        StagewellEditAction action;
        const char* title;
    };
    static constexpr Offer kOffers[] = {
        {StagewellEditAction::kCut, "Cut"},       {StagewellEditAction::kCopy, "Copy"},
        {StagewellEditAction::kPaste, "Paste"},   {StagewellEditAction::kSelect, "Select"},
        {StagewellEditAction::kSelectAll, "Select All"},
    };
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes. One that is never shown never closes, so the empty
    // menu below is deleted by hand.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    for (const Offer& offer : kOffers) {
        if (!m_controller.canPerformAction(offer.action, true, false))
            continue;
        const StagewellEditAction action = offer.action;
        QAction* item = menu->addAction(QString::fromStdString(Localized(offer.title)));
        QObject::connect(item, &QAction::triggered, this, [this, action] {
            switch (action) {
            case StagewellEditAction::kCut:
                m_controller.cut(true);
                break;
            case StagewellEditAction::kCopy:
                m_controller.copy(true);
                break;
            case StagewellEditAction::kPaste:
                m_controller.paste(true);
                break;
            case StagewellEditAction::kSelect:
                // The word at the caret, as a double tap there selects it.
                m_outlineTouch->touch().gotDoubleTapAtPoint(m_outlineMenuPoint);
                break;
            case StagewellEditAction::kSelectAll:
                m_controller.selectAll();
                break;
            default:
                break;
            }
            // The chosen command may have changed the text or selection behind the field, so the
            // field reads them again, as after a keyboard command.
            m_outlineField->refreshTextString();
        });
    }
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    m_outlineMenu = menu;
    OutlineView* outline = m_view->outlineView();
    // Typing, the delete keys and Ctrl+C, Ctrl+X ... go on to the outline's field, which acts
    // on the word the menu was opened for.
    auto* keys = new desktop_keys::MenuKeysForward(menu, menu);
    keys->target = outline->textField();
    menu->installEventFilter(keys);
    // The touch that asks for the menu has just changed the selection: the caret and the pins
    // are placed for it now, not at the next paint, so that the menu opens beside them.
    outline->updateCanvas();
    const controls::Cursor* caret = outline->cursor();
    QPoint at = caret->geometry().bottomLeft();
    if (!caret->isShown()) {
        // A range: below its last line, clear of the end pin's head, from where the selection
        // starts on that line.
        const QRectF start = outline->startPin()->frame(), end = outline->endPin()->frame();
        // Pins with equal tops stand on one line: a start pin at 40 then gives x 40. A selection
        // over several lines has different tops and the menu opens at x 0.
        const double x = start.top() == end.top() ? start.left() : 0;
        at = QPointF(x, end.bottom() + PinView::kIconSize).toPoint();
    }
    // Kept for the Select entry, which runs later as a double tap at this point: popup returns at
    // once, without waiting for a choice.
    const QPointF centre = QRectF(caret->geometry()).center();
    m_outlineMenuPoint = {centre.x(), centre.y()};
    menu->popup(outline->mapToGlobal(at));
}

void StagewellDocumentPane::HideOutlineMenu() {
    if (m_outlineMenu != nullptr)
        m_outlineMenu->close();
    m_outlineMenu = nullptr;
}

void StagewellDocumentPane::setOutlineDirty() {
    m_view->outlineView()->setIsDirty();
}

void StagewellDocumentPane::updateUndoRedoControl() {
    m_controller.updateUndoRedoControl();
}

double StagewellDocumentPane::outlineScrollHeight() const {
    return m_view->outlineScrollView()->height();
}

void StagewellDocumentPane::showCannotEditNote() {
    m_controller.showNoteNotEditable();
}

void StagewellDocumentPane::setUndoRedoEnabled(bool canUndo, bool canRedo) {
    m_canUndo = canUndo;
    m_canRedo = canRedo;
}

// Brings the place of an undone or redone change into view, switching between the outline and the
// slide if it lies in the other one. In the outline the text field is refreshed last; for a note
// the caret goes to the end of the change.
void StagewellDocumentPane::showUndoneSelection(sgw_view_mode view, int slide, uint32_t end) {
    if (view == kSgwViewOutline) {
        if (!inOutline())
            setInOutline(true);
        m_view->outlineView()->setIsDirty();
        // The outline is first moved to where the selection is, and the finer scroll follows only
        // if that worked. The first error is the one reported.
        ResultCode rc = ensureOutlineSelectionInView();
        if (rc == kResultOk)
            rc = scrollOutlineSelectionOnscreenAndBringToTop(false);
        if (rc != kResultOk)
            m_controller.handleError(rc);
        m_outlineField->refreshTextString();
        return;
    }
    if (inOutline())
        setInOutline(false);
    loadSlide(slide);
    NotesView* notes = m_view->notesView();
    if (!notes->hasFocus())
        notes->setFocus();
    const int length = int(notes->text().size());
    // The end counts in the engine's text and m_note.start is where this note begins in it, as
    // loadSlide has just read: an end of 120 with a start of 100 puts the caret at 20. The result
    // is kept within the note's length.
    const int at = std::clamp(int(end) - int(m_note.start), 0, length);
    QTextCursor cursor = notes->textCursor();
    cursor.setPosition(at);
    notes->setTextCursor(cursor);
    notes->ensureCursorVisible();
}

// The find field may sit in the navigation bar or be gone already, which the null check tells. The
// filter is taken off before the deletion, so the field's last events do not come to a pane that
// is being destroyed.
StagewellDocumentPane::~StagewellDocumentPane() {
    if (m_findField != nullptr) {
        m_findField->removeEventFilter(this);
        delete m_findField.data();
    }
    m_alive.reset();
    m_renderer.reset(); // its worker stops before the views go
}

// The maker refers to the scheduler and the device without owning them, so both must last as long
// as the maker and the panes it makes.
StagewellDocumentViewMaker StagewellDocumentPane::Maker(IScheduler& scheduler,
                                                        const IDeviceProfile& device,
                                                        IUserDefaults* defaults) {
    return [&scheduler, &device, defaults](StagewellScreen& screen) {
        return std::make_unique<StagewellDocumentPane>(screen, scheduler, device, defaults);
    };
}

// Makes one toolbar button from the specification of its id. The item carries just that id as its
// tag, and ItemChosen looks the action up from it when the button is pressed.
std::shared_ptr<controls::BMPopupToolbarItem> StagewellDocumentPane::Item(int id) {
    const StagewellToolbarItemSpec spec = StagewellToolbarItemForId(id);
    std::optional<QString> title;
    if (spec.title)
        title = QString::fromStdString(Localized(*spec.title));
    auto item = std::make_shared<controls::BMPopupToolbarItem>(
        title, StagewellArtwork(spec.image, devicePixelRatioF()), this,
        [this](controls::BMPopupToolbarItem* chosen) { ItemChosen(chosen->tag()); });
    item->setTag(id);
    return item;
}

namespace stagewell_document_pane {

// Gives the word for a group that has no artwork. Several ids share one, as 0 and 4 do with File,
// and an id not listed here, such as 3, falls to Tools.
const char* GroupTitle(int id) {
    switch (id) {
    case 0:
    case 4:
        return "File";
    case 1:
        return "Go";
    case 2:
    case 6:
        return "Slide";
    case 5:
        return "Indent";
    default:
        return "Tools";
    }
}

} // namespace stagewell_document_pane

using stagewell_document_pane::GroupTitle;

// Makes the normal, outline and find sets once. ShowToolbarSet and enterFindMode then swap whole
// sets in the toolbar without building items again.
void StagewellDocumentPane::BuildToolbar() {
    const StagewellToolbarSets sets = StagewellInitializeToolbarItems();
    auto groups = [this](const std::vector<StagewellToolbarGroupSpec>& specs) {
        std::vector<std::shared_ptr<controls::BMPopupToolbarItem>> out;
        for (const StagewellToolbarGroupSpec& spec : specs) {
            auto group = std::make_shared<controls::BMPopupToolbarGroupItem>();
            group->setImage(StagewellArtwork(spec.image, devicePixelRatioF()));
            // Without its artwork a group shows what it holds in words.
            if (group->image().isNull())
                group->setTitle(QString::fromStdString(Localized(GroupTitle(spec.id))));
            group->setTag(spec.id);
            std::vector<controls::PopupToolbarItemPtr> items;
            for (int id : spec.items)
                items.push_back(Item(id));
            group->setItems(items);
            out.push_back(group);
        }
        return out;
    };
    m_normalItems = groups(sets.normal);
    m_outlineItems = groups(sets.outline);
    // The find set's words are drawn as bordered bar buttons: the plain title buttons are too
    // wide for the three of them on a phone's bar, which then hid Replace All.
    for (const StagewellToolbarItemSpec& spec : sets.find) {
        m_findItems.push_back(Item(spec.id));
        m_findItems.back()->setBordered(true);
    }
    m_toolbarDelegate = std::make_unique<controls::BMPopupToolbarDelegate>();
    // No state is stored when the items are made: the toolbar asks here, and m_actions answers
    // from the item's id at that moment.
    m_toolbarDelegate->updateStateForItem = [this](controls::BMPopupToolbar*,
                                                   controls::BMPopupToolbarItem* item, void*) {
        item->setState(m_actions.stateForItem(item->tag()));
    };
    m_host->toolbar()->setDelegate(m_toolbarDelegate.get());
    // A click on the toolbar leaves the keys with the slide (an arrow key on a focused button
    // would only move the focus on).
    m_host->toolbar()->setButtonsTakeClickFocus(false);
    ShowToolbarSet(false);
}

void StagewellDocumentPane::ShowToolbarSet(bool outline) {
    m_host->toolbar()->setItems(outline ? m_outlineItems : m_normalItems, false);
}

// Carries out a toolbar choice; the Save shortcut and the Delete key come here too, so they act as
// their buttons do. The action in the item's specification picks the handler, which gets the tag
// to tell its own items apart.
void StagewellDocumentPane::ItemChosen(int tag) {
    const StagewellItemAction action = StagewellToolbarItemForId(tag).action;
    switch (action) {
    case StagewellItemAction::kFileManagement:
        m_controller.fileManagementChoiceSelected(tag);
        return;
    case StagewellItemAction::kGoto:
        m_actions.gotoChoiceSelected(tag);
        return;
    case StagewellItemAction::kTool:
        if (tag == kStagewellItemFindReplace) {
            enterFindMode();
            return;
        }
        if (tag == kStagewellItemSlidePicker) {
            showSlidePicker();
            return;
        }
        // Full screen hides the toolbar, so the exit button has to appear with it as the way back;
        // the button's handler in the constructor reverses these steps.
        if (tag == kStagewellItemFullScreen) {
            m_host->setToolbarHidden(true, true);
            m_view->setExitFullScreenButtonHidden(false, true);
            m_controller.setFullScreenMode(true);
        }
        return;
    case StagewellItemAction::kSlide:
        m_controller.slideChoiceSelected(tag);
        return;
    case StagewellItemAction::kIndent:
        m_controller.indentChoiceSelected(tag);
        return;
    case StagewellItemAction::kFind:
        m_controller.findChoiceSelected(tag);
        return;
    default:
        // No other item acts from here (find and the slide picker are tools, above).
        return;
    }
}

void StagewellDocumentPane::setSpinnerShown(bool shown, bool delayed) {
    m_view->setSpinnerViewShown(shown, true, delayed);
}

void StagewellDocumentPane::refreshOutlineText() {
    m_outlineField->refreshTextString();
}

// Used when the engine's outline has changed without the text field taking part: the canvas is
// marked and repainted, and the field takes its text again.
void StagewellDocumentPane::invalidateOutlineView() {
    m_view->outlineView()->setIsDirty();
    m_view->outlineView()->update();
    m_outlineField->refreshTextString();
}

void StagewellDocumentPane::RefreshBars() {
    // A screen that is not in a navigator has no bars, and then nothing happens.
    if (INavigator* navigator = m_screen.Navigator())
        navigator->RefreshBars(&m_screen);
}

void StagewellDocumentPane::resizeEvent(QResizeEvent* event) {
    StagewellDocumentWidget::resizeEvent(event);
    m_host->setGeometry(rect());
}

// Handles the keys that no child widget has taken. Undo and redo come first and work in the
// outline too; the keys below them act only on a slide on show in an open file, and the rest go to
// the base class.
void StagewellDocumentPane::keyPressEvent(QKeyEvent* event) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    // Undo and redo as the bar's control does them; the outline's field and the notes take
    // these keys themselves while they have the keyboard, so what reaches here is the slide's.
    const bool undo = event->matches(QKeySequence::Undo);
    if (undo || desktop_keys::IsRedo(event)) {
        m_controller.undoRedoPress(undo ? 0 : 1);
        event->accept();
        return;
    }
    // Delete has to come without any modifier, so Shift+Delete does not delete the slide; it falls
    // through to the default branch below.
    if (!inOutline() && file != nullptr && file->fileOpen() && event->modifiers() == Qt::NoModifier &&
        event->key() == Qt::Key_Delete) {
        // The slide group's Delete slide, on the slide on show.
        ItemChosen(kStagewellItemDeleteSlide);
        event->accept();
        return;
    }
    // Shift and the keypad modifier are not in this test, so the arrows of a numeric keypad turn
    // the slides as well.
    if (inOutline() || file == nullptr || !file->fileOpen() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        StagewellDocumentWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        m_actions.nextPreviousPress(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        m_actions.nextPreviousPress(0);
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        // With no slides End gives -1, which is ignored, and the slide already on show is not
        // loaded a second time.
        const int target = event->key() == Qt::Key_Home ? 0 : numSlides() - 1;
        if (target >= 0 && target != currentSlideIndex())
            loadSlide(target);
        break;
    }
    default:
        StagewellDocumentWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Turns slides with the wheel while a slide is on show. In the outline, without an open file or
// with Ctrl held, the event goes to the base class.
void StagewellDocumentPane::wheelEvent(QWheelEvent* event) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (inOutline() || file == nullptr || !file->fileOpen() ||
        (event->modifiers() & Qt::ControlModifier)) {
        StagewellDocumentWidget::wheelEvent(event);
        return;
    }
    // The remainder is kept between events, so fine wheels add up: three events of -50 reach -150,
    // which moves one slide on and leaves -30. A delta of 240 goes two slides back.
    m_wheelRest += event->angleDelta().y();
    // One slide a notch (120 eighths of a degree); down (a negative delta) is the next one.
    while (m_wheelRest <= -120) {
        m_wheelRest += 120;
        m_actions.nextPreviousPress(1);
    }
    while (m_wheelRest >= 120) {
        m_wheelRest -= 120;
        m_actions.nextPreviousPress(0);
    }
    event->accept();
}

double StagewellDocumentPane::viewScale() const {
    return m_view->outlineView()->contentsScale();
}

// The renderer is given device pixels: a view of 800 by 600 at a ratio of 1.5 asks for 1200 by
// 900. Each side is at least 1, so a view without a size still gives a valid picture size.
void StagewellDocumentPane::SizeRenderer() {
    const double scale = m_view->slideView()->devicePixelRatioF();
    const QSize size = m_view->slideView()->size();
    m_renderer->setViewSize(std::max(1, int(size.width() * scale)),
                            std::max(1, int(size.height() * scale)));
}

// Shows the pane for a document that has just opened. The controller may have replaced its file
// object since the pane was made, so the outline, its text entry and the notes editor get the
// current one before the first slide loads.
void StagewellDocumentPane::showDocumentView() {
    m_view->outlineView()->setFile(m_controller.file());
    m_outlineEntry->setFile(m_controller.file());
    m_notesEditor->setFile(m_controller.file());
    show();
    m_host->setGeometry(rect());
    // The document fades in where the spinner was.
    controls::BMPopupToolbarView* host = m_host;
    controls::SetWidgetAlpha(host, 0);
    // After show() the pane is still not visible if its parent is hidden, and the fade then takes
    // no time at all.
    m_view->animations().Run(
        StagewellAnimation::kFileOpenFadeIn,
        isVisible() ? StagewellAnimation::kFileOpenFadeInMs : 0,
        StagewellAnimations::Curve::kEaseIn,
        [host](double p) { controls::SetWidgetAlpha(host, p); });
    loadSlide(m_controller.currentSlideIndex());
    // The pane itself takes the keyboard, so the arrow keys turn the slides from the start.
    if (!inOutline())
        setFocus(Qt::OtherFocusReason);
}

// Gives the path of the one-slide file in the document's working folder, with the document's
// extension in lower case: Talk.PPTX gives slidefile.pptx. The path is the same for every slide,
// so the file holds the slide written last.
std::string StagewellDocumentPane::oneSlidePath() const {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return std::string();
    std::string extension = std::filesystem::path(file->filePath()).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return file->folder() + "/slidefile" + extension;
}

// Makes a slide the current one: the engine writes it to the one-slide file, the renderer starts
// drawing that file, and the note is read. The picture comes later through didFinishLoad, so the
// old one may still show when this returns.
void StagewellDocumentPane::loadSlide(int index) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return;
    // Set before the rest because refreshNoteContents reads the note of the controller's current
    // slide, not of an index passed to it.
    m_controller.setCurrentSlideIndex(index);
    const std::string path = oneSlidePath();
    const std::u16string wide = QString::fromStdString(path).toStdU16String();
    ResultCode rc = kResultOk;
    {
        // refreshNoteContents takes the same lock again on this thread while it is held here, so
        // the file's lock has to be re-entrant.
        std::lock_guard<StagewellFile> lock(*file);
        rc = file->engine().createSingleSlideFile(file->file(), index,
                                                  reinterpret_cast<const uint16_t*>(wide.c_str()));
        if (rc == kResultOk) {
            // The renderer needs its size before loadFile, as that is the size the slide is drawn
            // for.
            SizeRenderer();
            m_renderer->loadFile(path);
            rc = refreshNoteContents();
        }
    }
    RefreshBars(); // the navigation bar's controls follow the slide
    if (rc != kResultOk)
        m_controller.handleError(rc);
}

// Reads the current slide's note into m_note and puts its text and selection into the notes view.
// The controller calls it after a cut or paste in the notes, loadSlide for each slide it loads.
ResultCode StagewellDocumentPane::refreshNoteContents() {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return kResultOk;
    std::lock_guard<StagewellFile> lock(*file);
    const ResultCode rc =
        StagewellReadNote(file->engine(), file->file(), m_controller.currentSlideIndex(), &m_note);
    NotesView* notes = m_view->notesView();
    notes->setText(QString::fromStdU16String(m_note.text));
    // While the view shows its placeholder, its text is not the note's, and the note's offsets
    // would not fit it.
    if (!notes->hasPlaceholderText()) {
        QTextCursor cursor = notes->textCursor();
        const int length = int(m_note.text.size());
        // The first position sets the anchor and the second extends the selection from it. Both
        // are held to the text's length: an end of 50 in a note of 30 units selects up to 30.
        cursor.setPosition(std::min(int(m_note.selectionStart), length));
        cursor.setPosition(std::min(int(m_note.selectionEnd), length), QTextCursor::KeepAnchor);
        notes->setTextCursor(cursor);
    }
    m_notesEditor->setFile(file);
    // The editor is told after the text and cursor are in place. It gets the length of what the
    // view shows, which need not be the note's own length when the placeholder is up.
    m_notesEditor->noteLoaded(m_note, uint32_t(notes->text().size()));
    return rc;
}

// Switches between the outline and the slide with its note, taking the engine's selection, the
// toolbar set, the keyboard focus and the bars along. The lock is released before the views
// change.
void StagewellDocumentPane::setInOutline(bool outline) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return;
    {
        std::lock_guard<StagewellFile> lock(*file);
        const StagewellEngineCalls& engine = file->engine();
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        ResultCode rc = engine.getSelection(file->file(), &view, &slide, &start, &end);
        // A selection already in the outline on the current slide stays as it is. Otherwise a
        // caret is set at the start of the slide's text in the target view: a range of 40 to 90
        // gives a selection from 40 to 40.
        if (rc == kResultOk && !(view == kSgwViewOutline && slide == currentSlideIndex())) {
            const sgw_view_mode target = outline ? kSgwViewOutline : kSgwViewNotes;
            uint32_t slideStart = 0, slideEnd = 0;
            rc = engine.getSlideCharacterRange(file->file(), target, currentSlideIndex(),
                                               &slideStart, &slideEnd);
            if (rc == kResultOk)
                rc = engine.setSelection(file->file(), target, slideStart, slideStart);
        }
        if (rc == kResultOk)
            ShowToolbarSet(outline);
    }
    m_view->setInOutlineView(outline, true);
    if (outline) {
        // The engine makes its outline view when the view's canvas arrives, and the caller asks
        // it where the caret is next: the canvas goes to it now, not at the first paint.
        m_view->outlineView()->updateCanvas();
        m_view->outlineView()->textField()->setFocus();
    } else {
        // Outside the outline the focus goes to the pane, whose key handler turns the slides.
        setFocus();
    }
    RefreshBars();
}

bool StagewellDocumentPane::inOutline() const {
    return m_view->inOutlineView();
}

uint32_t StagewellDocumentPane::lastTopLeftCharacter() const {
    return m_view->outlineView()->lastTopLeftCharacter();
}

void StagewellDocumentPane::setLastTopLeftCharacter(uint32_t offset) {
    m_view->outlineView()->setLastTopLeftCharacter(offset);
}

// Stops what could go on working with the document while it closes: the renderer's load, the
// autoscroll, both loupes and the open edit menu.
void StagewellDocumentPane::documentWillClose() {
    m_renderer->stopLoading();
    m_outlineTouch->touch().stopAutoscroll();
    m_outlineTouch->hideLoupe();
    m_outlineTouch->hideSelectionLoupe(false);
    HideOutlineMenu();
}

void StagewellDocumentPane::closeToolbarPopup(bool animated) {
    m_host->toolbar()->dismissPopupAnimated(animated);
}

// An undo may have changed the slide's picture or its note, and loadSlide renews both; the outline
// needs just a redraw.
void StagewellDocumentPane::updateAfterUndoRedo() {
    if (inOutline())
        m_view->outlineView()->setIsDirty();
    else
        loadSlide(currentSlideIndex());
}

// Offers Done in the outline, except in find mode, where rightBarItems has a Done of its own that
// ends the search first.
std::vector<BarItem> StagewellDocumentPane::leftBarItems() const {
    if (!inOutline() || m_controller.inFindMode())
        return {};
    return {BarItem::Button(Localized("Done"), [this] {
        const_cast<StagewellDocumentPane*>(this)->m_actions.didPressDoneButton();
    })};
}

// Gives the find mode's Done or, for a slide, the two arrows; the outline has none. The items are
// a snapshot, so RefreshBars has to run after a change of slide for the arrows' enabled state to
// follow.
std::vector<BarItem> StagewellDocumentPane::rightBarItems() const {
    if (m_controller.inFindMode())
        return {BarItem::Button(Localized("Done"), [this] {
            const_cast<StagewellDocumentPane*>(this)->exitFindMode();
        })};
    if (inOutline())
        return {};
    // The method is const, but the button's handler runs later and turns the slide, hence the
    // cast.
    BarItem previous = BarItem::Button("\u25B2", [this] {
        const_cast<StagewellDocumentPane*>(this)->m_actions.nextPreviousPress(0);
    });
    previous.enabled = m_actions.previousEnabled();
    BarItem next = BarItem::Button("\u25BC", [this] {
        const_cast<StagewellDocumentPane*>(this)->m_actions.nextPreviousPress(1);
    });
    next.enabled = m_actions.nextEnabled();
    return {previous, next};
}

int StagewellDocumentPane::numSlides() const {
    return m_controller.numSlides();
}

int StagewellDocumentPane::currentSlideIndex() const {
    return m_controller.currentSlideIndex();
}

void StagewellDocumentPane::setCurrentSlideIndex(int index) {
    m_controller.setCurrentSlideIndex(index);
}

// Moves the outline to the part that holds the end of the selection. It does nothing outside the
// outline, and the lock is released before the view scrolls.
ResultCode StagewellDocumentPane::ensureOutlineSelectionInView() {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr || !inOutline())
        return kResultOk;
    uint32_t start = 0, end = 0;
    {
        std::lock_guard<StagewellFile> lock(*file);
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        OSTX_TRY(file->engine().getSelection(file->file(), &view, &slide, &start, &end));
    }
    // A range asks for its last character and a caret for the one after it: a selection from 5 to
    // 9 asks for 8 to 9, and a caret at 9 for 9 to 10.
    if (start < end)
        m_view->outlineView()->scrollToRangeStart(end == 0 ? 0 : end - 1, end);
    else
        m_view->outlineView()->scrollToRangeStart(end, end + 1);
    return kResultOk;
}

// Scrolls until the end of the selection can be seen, or until it is at the top when toTop is set.
// Outside the outline it does nothing and answers kResultOk.
ResultCode StagewellDocumentPane::scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr || !inOutline())
        return kResultOk;
    std::lock_guard<StagewellFile> lock(*file);
    const StagewellEngineCalls& engine = file->engine();
    sgw_view_mode view = kSgwViewOutline;
    int slide = 0;
    uint32_t start = 0, end = 0;
    OSTX_TRY(engine.getSelection(file->file(), &view, &slide, &start, &end));
    std::vector<ost_rect> rects(8);
    // Passed in as the room in rects and read afterwards as the number of rectangles given back.
    // An empty range from end to end asks for the caret's place, and zero means that there is
    // nothing to scroll to.
    uint32_t count = uint32_t(rects.size());
    OSTX_TRY(engine.getCharacterRangeRegion(file->file(), kSgwViewOutline, end, end, rects.data(),
                                            &count));
    if (count == 0)
        return kResultOk;
    const ost_rect caret = rects.front();
    const double scale = viewScale();
    LockableScrollView* scroll = m_view->outlineScrollView();
    // The engine's rectangle is in scaled canvas units within the content view, so it is divided
    // by the scale and moved by that view's top: a y of 300 at scale 2 with a top of 1000 gives
    // 1150.
    const double top = caret.y / scale + scroll->contentViewFrame().top();
    // The switch is on just for the program's own scroll and is turned off right after it.
    scroll->setAllowSetContentOffset(true);
    if (toTop)
        scroll->setContentOffset(QPointF(0, top), true);
    else
        scroll->scrollRectToVisible(QRectF(scroll->contentViewFrame().left(), top,
                                           std::max(caret.width / scale, 1.0),
                                           std::max(caret.height / scale, 1.0)),
                                    true);
    scroll->setAllowSetContentOffset(false);
    return kResultOk;
}

// Runs when a scroll has ended. The distance from the stored offset goes to
// StagewellScrollOutlineBy, which can answer with another y; the scroll view and the outline's
// frame then both move to that place.
void StagewellDocumentPane::recenterOutlineView() {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return;
    LockableScrollView* scroll = m_view->outlineScrollView();
    const QPointF offset = scroll->contentOffset();
    // Read before m_outlineViewOffset is overwritten with the new offset, which is the base for
    // the next scroll.
    const double stored = m_outlineViewOffset.y();
    m_outlineViewOffset = offset;
    const QRectF frame = scroll->contentViewFrame();
    // Starts as the present offset, so if the call leaves it alone no correction follows.
    double y = offset.y();
    (void)StagewellScrollOutlineBy(*file, stored, offset.y(), frame.height(), viewScale(), &y);
    if (y != offset.y()) {
        // The corrected place is stored before the scroll starts, so when the end of that scroll
        // calls this method again, it measures no further move.
        m_outlineViewOffset = QPointF(offset.x(), y);
        scroll->setAllowSetContentOffset(true);
        scroll->setContentOffset(m_outlineViewOffset, true);
        scroll->setAllowSetContentOffset(false);
    }
    // The outline view moves to where the content now shows and draws from the engine's new
    // position.
    scroll->setContentViewFrame(QRectF(QPointF(offset.x(), y), frame.size()));
    m_view->outlineView()->setIsDirty();
}

void StagewellDocumentPane::showGoToSlideDialog() {
    m_controller.showGoToSlideDialog();
}

// Gives the slide that holds the engine's selection. Without a file it answers an error rather
// than kResultOk, because the caller's slide is not written then.
ResultCode StagewellDocumentPane::selectionSlide(int* slide) {
    const std::shared_ptr<StagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return kErrMissingObject;
    std::lock_guard<StagewellFile> lock(*file);
    sgw_view_mode view = kSgwViewOutline;
    uint32_t start = 0, end = 0;
    return file->engine().getSelection(file->file(), &view, slide, &start, &end);
}

bool StagewellDocumentPane::notesHaveFocus() const {
    return m_view->notesView()->hasFocus();
}

// The focus goes back to the pane rather than nowhere, so the arrow keys turn the slides again.
void StagewellDocumentPane::resignNotesFocus() {
    m_view->notesView()->clearFocus();
    setFocus();
}

void StagewellDocumentPane::resignOutlineFieldFocus() {
    if (m_view->outlineView()->textField()->hasFocus())
        m_view->outlineView()->textField()->clearFocus();
}

bool StagewellDocumentPane::noteShown() const {
    return m_view->noteShown();
}

void StagewellDocumentPane::setNoteShown(bool shown, bool animated) {
    m_view->setNoteShown(shown, animated);
}

// Stores the text YES or NO, which the constructor reads back when the next pane is made. Without
// user defaults nothing is stored.
void StagewellDocumentPane::storeNotesPreference(bool shown) {
    if (m_defaults == nullptr)
        return;
    m_defaults->Set(kSlideshowNotesViewPreference, PropertyValue(shown ? "YES" : "NO"));
    (void)m_defaults->Synchronize();
}

void StagewellDocumentPane::handleError(ResultCode code) {
    m_controller.handleError(code);
}

// Without a scheduler or a device there is nothing for the pane's references to bind to, so the
// maker comes back empty. The user defaults may be null; the notes preference is then neither read
// nor stored.
StagewellDocumentViewMaker StagewellDocumentPaneMaker(const ShellServices& shell) {
    IScheduler* scheduler = shell.scheduler;
    const IDeviceProfile* device = shell.device;
    IUserDefaults* defaults = shell.defaults;
    if (scheduler == nullptr || device == nullptr)
        return {};
    return StagewellDocumentPane::Maker(*scheduler, *device, defaults);
}
