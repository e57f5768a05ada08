// The widgets of the word screen's find mode (see pagewell-find-chrome.h).
#include "app/wordproc/pagewell-find-chrome.h"

#include "app/views/find-options-view.h"
#include "app/ui/desktop-keys.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-view.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Copies the field's text out as UTF-16 code units, so a character outside the basic plane counts
// as two. A null field gives an empty string, which lets FindText() be called after the find field
// is gone.
std::u16string TextOf(const QLineEdit* field) {
    if (field == nullptr)
        return {};
    // Kept in a local because utf16() points into this string's own buffer, which has to live
    // until the copy below is made.
    const QString text = field->text();
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

} // namespace

// Keeps references to all five arguments, so each must outlive the chrome.
PagewellFindChrome::PagewellFindChrome(QWidget& screen, Screen& screenOnStack,
                                       PagewellDocumentViewController& controller,
                                       PagewellView& view, CaretTracking& caret)
    : m_screen(screen), m_screenOnStack(screenOnStack), m_controller(controller), m_view(view),
      m_caret(caret) {
    // The field lives in the navigation bar while find mode lasts; the chrome deletes it.
    m_findField = new QLineEdit();
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->setPlaceholderText(QString::fromStdString(Localized("Find What")));
    m_findField->setClearButtonEnabled(true);
    // The field has no parent yet, and Qt would show a parentless widget as a window of its own.
    m_findField->hide();
    layoutFindField();
    // The lambdas copy this pointer and not the chrome's. The connections on the panel's widgets
    // last as long as those widgets do, so they may still fire after the chrome is gone.
    PagewellDocumentViewController* c = &controller;
    // Every change of either text (typing, a paste, the clear button) starts a fresh session.
    QObject::connect(m_findField, &QLineEdit::textChanged, m_findField,
                     [c](const QString&) { c->findTextDidChange(); });
    QObject::connect(m_findField, &QLineEdit::returnPressed, m_findField,
                     [c] { (void)c->textFieldShouldReturn(); });
    FindOptionsView* panel = view.findOptionsView();
    QLineEdit* replaceField = panel->replaceField();
    QObject::connect(replaceField, &QLineEdit::textChanged, replaceField,
                     [c](const QString&) { c->findTextDidChange(); });
    QObject::connect(replaceField, &QLineEdit::returnPressed, replaceField,
                     [c] { (void)c->textFieldShouldReturn(); });
    for (QCheckBox* box : {panel->caseSensitiveSwitch(), panel->wholeWordsSwitch()})
        QObject::connect(box, &QCheckBox::toggled, box, [c](bool) { c->setupFind(); });
    QPushButton* button = panel->showHideButton();
    // Listens to clicked, which setChecked() doesn't emit, so the setChecked() call in
    // SetFindOptionsViewOpen doesn't come back here as a second toggle.
    QObject::connect(button, &QPushButton::clicked, button, [c] { c->toggleFindOptionsView(); });
    // In find mode Escape is the bar's Done, wherever the keyboard is in the window.
    new desktop_keys::EscapeCloses(
        &screen, [c] { return c->inFindMode(); }, [c] { c->didPressDoneButton(); });
    // Comes last, so the controller gets the chrome only once its field and connections exist.
    controller.setFindChrome(this);
}

// Unregisters first, so the controller no longer holds this chrome while its field is being
// deleted.
PagewellFindChrome::~PagewellFindChrome() {
    m_controller.setFindChrome(nullptr);
    // The guarded pointer turns null if a parent widget has already deleted the field, and
    // deleting null does nothing.
    delete m_findField.data();
}

void PagewellFindChrome::layoutFindField() {
    if (m_findField == nullptr)
        return;
    // A square screen counts as portrait: 1024 by 768 takes the landscape height, 800 by 800 the
    // portrait one.
    const bool landscape = m_screen.width() > m_screen.height();
    m_findField->setFixedHeight(landscape ? kFindFieldHeightInLandscapeMode
                                          : kFindFieldHeightInPortraitMode);
}

std::u16string PagewellFindChrome::FindText() const {
    return TextOf(m_findField);
}

std::u16string PagewellFindChrome::ReplaceText() const {
    return TextOf(m_view.findOptionsView()->replaceField());
}

bool PagewellFindChrome::CaseSensitive() const {
    return m_view.findOptionsView()->caseSensitiveSwitch()->isChecked();
}

bool PagewellFindChrome::WholeWords() const {
    return m_view.findOptionsView()->wholeWordsSwitch()->isChecked();
}

// The findMode argument reaches only the toolbar swap. The navigation bar follows the controller's
// mode, so that mode must already be set when this is called.
void PagewellFindChrome::SetFindBars(bool findMode) {
    if (swapToolbarItems)
        swapToolbarItems(findMode);
    layoutFindField();
    // The screen answers its bar items and title view by the controller's mode.
    if (INavigator* navigator = m_screenOnStack.Navigator(); navigator != nullptr)
        navigator->RefreshBars(&m_screenOnStack);
}

void PagewellFindChrome::SetFindOptionsViewShown(bool shown, bool animated) {
    m_view.setFindOptionsViewShown(shown, animated);
}

bool PagewellFindChrome::FindOptionsViewOpen() const {
    return m_view.findOptionsViewOpen();
}

void PagewellFindChrome::SetFindOptionsViewOpen(bool open, bool animated) {
    m_view.setFindOptionsViewOpen(open, animated);
    // Keeps the button in step when the panel is opened or closed by code and not by a click.
    m_view.findOptionsView()->showHideButton()->setChecked(open);
}

void PagewellFindChrome::SetSpinnerViewShown(bool shown, bool animated, bool delayed) {
    m_view.setSpinnerViewShown(shown, animated, delayed);
}

// Focus goes to the screen when it is taken from the field, and also when it is asked for but the
// field no longer exists.
void PagewellFindChrome::SetFindFieldFocused(bool focused) {
    if (focused && m_findField != nullptr) {
        m_findField->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_screen.setFocus(Qt::OtherFocusReason);
}

void PagewellFindChrome::ShowSelection() {
    m_caret.showSelection(false, true);
}
