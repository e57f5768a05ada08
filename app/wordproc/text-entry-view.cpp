/*
 * Sits between Qt's focus, key and input method events and a text bridge that holds the selection,
 * the marked text and the edits. Key presses and input method events are translated into bridge
 * calls, while input method queries are answered by reading the bridge back. When the bridge
 * reports a changed text or selection, the view asks the input method to query again, which closes
 * the loop. The prepare hook runs ahead of key, input method and query handling, and while the
 * bridge has no file, keys and queries fall through to the base class.
 */
#include "app/wordproc/text-entry-view.h"

#include "app/views/edit-commands.h"

#include <QFont>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace text_entry_view {

/// The text the input method sees around the selection, on each side.
constexpr uint32_t kSurroundingSide = 128;
/// A resigned view hands the focus back to the screen this much later.
constexpr int kHandBackMs = 300;

// QString already stores UTF-16, so the units are copied as they are. The length is passed
// explicitly, which keeps embedded null characters; a character outside the basic plane counts as
// two units.
std::u16string FromQString(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

QString ToQString(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QFont ToQFont(const TextInputFont& f) {
    QFont font;
    if (!f.family.empty())
        font.setFamily(QString::fromStdString(f.family));
    // QFont accepts only point sizes above zero, so 0 becomes 1. An empty family leaves the
    // application's default font in place.
    font.setPointSize(int(std::max<uint32_t>(f.points, 1)));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

} // namespace text_entry_view

using namespace text_entry_view;

TextEntryView::TextEntryView(QWidget* parent) : grid::TileContainer(parent), m_tokenizer(m_bridge) {
    // Qt delivers input method events only to widgets with this attribute, and the focus policy
    // below lets both clicks and Tab give the view focus.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundColor(Qt::white);
    m_bridge.setObserver(this);
}

TextEntryView::~TextEntryView() {
    // Cleared before the members are torn down, so the bridge cannot call back into a view that is
    // already partly destroyed.
    m_bridge.setObserver(nullptr);
}

// Callers run this before they look at the bridge, so whatever the hook changes there already
// counts for the event or query in hand.
void TextEntryView::Prepare() {
    if (prepare)
        prepare(m_bridge);
}

void TextEntryView::becomeFirstResponder() {
    setFocus(Qt::OtherFocusReason);
}

void TextEntryView::resignFirstResponder() {
    // A view without the focus has nothing to hand back, so it starts no timer.
    if (!hasFocus())
        return;
    clearFocus();
    // The hook is tested again when the timer fires because it may have been cleared during the
    // wait. Passing this as the context object cancels the call if the view is destroyed first.
    if (handBack)
        QTimer::singleShot(kHandBackMs, this, [this] {
            if (handBack)
                handBack();
        });
}

bool TextEntryView::isFirstResponder() const {
    return hasFocus();
}

// update() makes the input method ask inputMethodQuery() again for the cursor, selection and
// surrounding text. Without it, the input method would go on working from positions read before
// the change.
void TextEntryView::selectionDidChange() {
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TextEntryView::textDidChange() {
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

// The input method object is shared by the whole application, so a reset from an unfocused view
// would hit the composition of another widget.
void TextEntryView::resetInputMethod() {
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void TextEntryView::addOverlayPainter(std::function<void(QPainter&, const QRectF&)> painter) {
    m_painters.push_back(std::move(painter));
}

void TextEntryView::paintOverlay(QPainter& painter, const QRectF& exposed) {
    // Painters run in the order they were added, so later ones draw on top. The save and restore
    // around each keeps its pen, clip and transform from leaking into the next.
    for (const auto& paint : m_painters) {
        painter.save();
        paint(painter, exposed);
        painter.restore();
    }
}

void TextEntryView::focusInEvent(QFocusEvent* event) {
    grid::TileContainer::focusInEvent(event);
    if (firstResponderChanged)
        firstResponderChanged(true);
}

void TextEntryView::focusOutEvent(QFocusEvent* event) {
    grid::TileContainer::focusOutEvent(event);
    // The composition ends with the focus: what was marked stays as typed.
    if (m_bridge.file() != nullptr && !m_bridge.markedNSRange().none())
        m_bridge.unmarkText();
    // Sent after the composition has ended, so a listener finds no marked text left over.
    if (firstResponderChanged)
        firstResponderChanged(false);
}

// Applies the commit first and the new composition after it, the order Qt defines for these
// events. One event can therefore finish one word and start composing the next.
void TextEntryView::inputMethodEvent(QInputMethodEvent* event) {
    Prepare();
    const std::u16string commit = FromQString(event->commitString());
    const std::u16string preedit = FromQString(event->preeditString());
    // Taken once at the start because the edits below can end or replace the composition; the
    // later tests need the state the event arrived in.
    const bool marked = !m_bridge.markedNSRange().none();
    if (event->replacementLength() > 0 || (event->replacementStart() != 0 && !commit.empty())) {
        // The replacement is counted from the start of the composition, or from the caret.
        const TextRange at = marked ? m_bridge.markedNSRange() : m_bridge.selectedTextRange();
        // Signed 64-bit arithmetic, since the offset may be negative. With the caret at 10, a
        // start of -3 and a length of 3 replace the range {7, 3}; with the caret at 2, a start of
        // -5 gives -3 and fails the check instead of wrapping to a huge unsigned position.
        const int64_t start = int64_t(at.location) + event->replacementStart();
        if (start >= 0) {
            // The composition is closed first, so no marked range is left lying over text that is
            // being replaced.
            if (marked)
                m_bridge.unmarkText();
            m_bridge.replaceRange(
                {uint32_t(start), uint32_t(std::max(event->replacementLength(), 0))}, commit);
        }
    } else if (!commit.empty()) {
        m_bridge.insertText(commit);
    } else if (preedit.empty() && marked) {
        // An empty composition without a commit takes the marked text away.
        m_bridge.insertText(u"");
    }
    if (!preedit.empty())
        m_bridge.setMarkedText(preedit);
    if (commit.empty() && preedit.empty() && !marked) {
        // A plain selection change from the input method, in absolute positions.
        for (const QInputMethodEvent::Attribute& a : event->attributes()) {
            if (a.type != QInputMethodEvent::Selection || a.start < 0)
                continue;
            // Qt allows a negative length for a selection made backwards. A start of 8 with length
            // -3 gives lo = 5 and the range {5, 3}; the direction is not kept.
            const int64_t lo = std::min<int64_t>(a.start, int64_t(a.start) + a.length);
            if (lo < 0)
                continue;
            m_bridge.setSelectedTextRange({uint32_t(lo), uint32_t(std::abs(a.length))});
        }
    }
    event->accept();
}

QVariant TextEntryView::inputMethodQuery(Qt::InputMethodQuery q) const {
    // Reads fill the text cache, so a query is not const for the bridge.
    return const_cast<TextEntryView*>(this)->query(q);
}

QVariant TextEntryView::query(Qt::InputMethodQuery q) {
    Prepare();
    if (m_bridge.file() == nullptr)
        return grid::TileContainer::inputMethodQuery(q);
    switch (q) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        // The cursor is reported at the end of the selection and the anchor at its start,
        // whichever way the user dragged. With nothing selected the two coincide.
        const TextRange s = m_bridge.selectedTextRange();
        const uint32_t at = q == Qt::ImCursorRectangle ? s.end() : s.location;
        const RectF r = m_bridge.caretRectForPosition({int32_t(at)});
        // The caret is at least one unit wide, since a zero-width rectangle counts as empty in Qt.
        // The bridge works in content coordinates, while Qt expects the widget's.
        return mapRectFromContent(QRectF(r.x, r.y, std::max(r.width, 1.0), r.height));
    }
    case Qt::ImFont: {
        const TextRange s = m_bridge.selectedTextRange();
        return ToQFont(m_bridge.textStylingAtPosition({int32_t(s.location)}));
    }
    case Qt::ImAbsolutePosition:
        return int(m_bridge.selectedTextRange().end());
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImCurrentSelection: {
        const TextRange s = m_bridge.selectedTextRange();
        // Builds one window of text that the six queries share, so their answers agree. For a
        // selection from 200 to 210, first is 72 and the length asked for is 138 + 128 = 266; the
        // anchor is then reported as 128 and the cursor as 138. A selection starting within the
        // first 128 positions gets a window from 0.
        const uint32_t first = s.location > kSurroundingSide ? s.location - kSurroundingSide : 0;
        const std::u16string around =
            m_bridge.textInRange({first, (s.end() - first) + kSurroundingSide});
        // Turns a document position into an offset within the window. The cap matters when the
        // bridge returns less text than asked for, as substr() throws if its start lies past the
        // end.
        const auto clip = [&](uint32_t cp) {
            return int(std::min<size_t>(cp - first, around.size()));
        };
        switch (q) {
        case Qt::ImCursorPosition:
            return clip(s.end());
        case Qt::ImAnchorPosition:
            return clip(s.location);
        case Qt::ImSurroundingText:
            return ToQString(around);
        case Qt::ImTextBeforeCursor:
            return ToQString(around.substr(0, size_t(clip(s.end()))));
        case Qt::ImTextAfterCursor:
            return ToQString(around.substr(size_t(clip(s.end()))));
        // Only ImCurrentSelection can arrive here, because the outer case labels let just six
        // queries in and the other five are handled above.
        default:
            return ToQString(
                around.substr(size_t(clip(s.location)), size_t(clip(s.end()) - clip(s.location))));
        }
    }
    default:
        return grid::TileContainer::inputMethodQuery(q);
    }
}

// Tries clipboard shortcuts, then editing keys, then caret keys, then printable text. Each stage
// returns once it has taken the key, so a later one sees only what the earlier ones left.
void TextEntryView::keyPressEvent(QKeyEvent* event) {
    Prepare();
    if (m_bridge.file() == nullptr) {
        grid::TileContainer::keyPressEvent(event);
        return;
    }
    using pagewell::EditAction;
    // The event is accepted even when the action is unavailable or there is no command target, so
    // the shortcut does not travel on to a parent widget.
    const auto command = [&](EditAction action, void (pagewell::IEditCommands::*run)()) {
        if (m_commands != nullptr && m_commands->canPerformAction(action))
            (m_commands->*run)();
        event->accept();
    };
    if (event == QKeySequence::Copy)
        return command(EditAction::kCopy, &pagewell::IEditCommands::copy);
    if (event == QKeySequence::Cut)
        return command(EditAction::kCut, &pagewell::IEditCommands::cut);
    if (event == QKeySequence::Paste)
        return command(EditAction::kPaste, &pagewell::IEditCommands::paste);
    if (event == QKeySequence::SelectAll)
        return command(EditAction::kSelectAll, &pagewell::IEditCommands::selectAll);

    // Shift, the keypad flag and the group switch do not make a key a shortcut: Shift+A and keypad
    // Enter both count as unmodified here. Where Shift matters, it is read again from the event
    // itself.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::GroupSwitchModifier);
    std::optional<TextInputKey> key;
    // Ctrl+Backspace and the like are not taken here; they match no later stage either and end in
    // the base class.
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Backspace:
            key = TextInputKey::kBackspace;
            break;
        case Qt::Key_Delete:
            key = TextInputKey::kDelete;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = TextInputKey::kReturn;
            break;
        case Qt::Key_Tab:
            key = TextInputKey::kTab;
            break;
        case Qt::Key_Backtab:
            key = TextInputKey::kBacktab;
            break;
        default:
            break;
        }
    }
    if (key) {
        // Shift+Tab arrives as Backtab; other editing keys with Shift keep their plain meaning.
        if (*key == TextInputKey::kTab && (event->modifiers() & Qt::ShiftModifier))
            key = TextInputKey::kBacktab;
        m_bridge.pressKey(*key);
        event->accept();
        return;
    }
    if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
        // Caret keys as on a desktop: Shift extends the selection, Ctrl moves by word and
        // takes Home and End to the document's start and end.
        switch (event->key()) {
        case Qt::Key_Left:
            key = TextInputKey::kLeft;
            break;
        case Qt::Key_Right:
            key = TextInputKey::kRight;
            break;
        case Qt::Key_Up:
            key = TextInputKey::kUp;
            break;
        case Qt::Key_Down:
            key = TextInputKey::kDown;
            break;
        case Qt::Key_Home:
            key = TextInputKey::kHome;
            break;
        case Qt::Key_End:
            key = TextInputKey::kEnd;
            break;
        default:
            break;
        }
    }
    if (key) {
        TextInputMove move;
        // The two flags are independent: Ctrl+Shift+Right sets both and extends the selection by
        // the larger unit.
        move.extend = (event->modifiers() & Qt::ShiftModifier) != 0;
        move.largerUnit = mods == Qt::ControlModifier;
        m_bridge.pressKey(*key, move);
        event->accept();
        return;
    }
    const QString text = event->text();
    // Surrogates are let through because each half of a pair, as in an emoji, fails isPrint() on
    // its own. Control characters fail both tests, so Escape, whose text is not empty, reaches the
    // base class instead of being inserted.
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() || c.isSurrogate();
    });
    if (mods == Qt::NoModifier && printable) {
        m_bridge.insertText(FromQString(text));
        event->accept();
        return;
    }
    grid::TileContainer::keyPressEvent(event);
}
