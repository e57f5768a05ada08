/*
 * Builds the widgets of the account settings screen, the new account chooser and the two document
 * details screens. In the settings screen, edits and taps go to the controller, which answers
 * through view calls such as ReloadRows, ShowProgress and RefreshBars; the bars then read their
 * state back from the controller. The details screens work the same way over their row models:
 * cellForRow and heightForRow turn a model's rows into widgets and sizes, and the file... methods
 * supply the header's facts. Widgets must exist before the controller gets its view or the base
 * class its delegate, because both reach members set up in the constructors.
 */
#include "app/sync/accounts/account-settings-screens.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <climits>

#include "appbase/file-utils.h"
#include "app/controls/control-cells.h"
#include "app/controls/sync-progress-view.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/ui-images.h"
#include "sync/cloud/cs-database.h"

namespace {

// Space between two sections, and also the content's top and bottom margin in ReloadRows.
constexpr int kAccountSectionGap = 18;
constexpr int kAccountRowHeight = 44;
// Left and right margin of the text in a row, and also the gap between a row's image and its
// caption.
constexpr int kAccountInset = 10;
// SyncDetailRow::paintEvent starts the white body this far down, and both heightForRow methods add
// the same amount to a titled first row. Changing one use without the others would cut off the row
// or leave a gap.
constexpr int kAccountHeaderHeight = 24;
/// The fields' text colour.
const QColor kAccountFieldColour = QColor::fromRgbF(0.22f, 0.329f, 0.529f, 1);

// Used when the services bring no IScreenAwake: it remembers the flag and does nothing with the
// screen, so the progress view can still be given a valid reference.
class AccountScreenNoAwake : public IScreenAwake {
public:
    void SetKeepAwake(bool keep) override { m_keep = keep; }
    bool KeepsAwake() const override { return m_keep; }

private:
    bool m_keep = false;
};

// Makes a section's header (bold, left) or footer (11pt, centred). Both object names begin with
// "section", which is the prefix SectionTexts uses to pick these labels out of the content's
// children.
QLabel* AccountSectionLabel(const std::string& text, bool header, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setWordWrap(true);
    label->setObjectName(header ? "sectionHeader" : "sectionFooter");
    QFont font = label->font();
    font.setBold(header);
    label->setFont(font);
    label->setStyleSheet(header ? "color: #4c566c;" : "color: #4c566c; font-size: 11pt;");
    label->setAlignment(header ? Qt::AlignLeft : Qt::AlignHCenter);
    return label;
}

// Makes a frameless field with a clear button; with secure set, the typed characters are masked.
// The colour goes in through the palette, so the rest of the field keeps the style's own look.
QLineEdit* MakeAccountField(const std::string& placeholder, bool secure, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QString::fromStdString(placeholder));
    field->setClearButtonEnabled(true);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, kAccountFieldColour);
    field->setPalette(palette);
    return field;
}

/// A row of a details section: the section's header above its first row, then the caption
/// and the value, or a wrapped problem text beside its image.
class SyncDetailRow : public QWidget {
public:
    // The header is expected to be non-empty just for a section's first row. The caption doubles
    // as the object name, so a row can be looked up by it.
    SyncDetailRow(const TableCell& cell, std::string header, bool wrapped, std::function<void()> tap)
        : m_cell(cell), m_header(std::move(header)), m_wrapped(wrapped), m_tap(std::move(tap)) {
        setObjectName(QString::fromStdString(cell.text));
    }
    // Zero for a row without a header, otherwise the height of the band that paintEvent leaves
    // above the white body.
    int headerHeight() const { return m_header.empty() ? 0 : kAccountHeaderHeight; }
    const TableCell& cell() const { return m_cell; }
    void tap() {
        if (m_tap)
            m_tap();
    }

protected:
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position is tested: dragging off the row before letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()))
            tap();
    }
    // Paints from the top down: the header band if there is one, the white body, the image, then
    // either the wrapped text alone or the caption, detail and arrow on one line.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect r = rect();
        if (!m_header.empty()) {
            QFont bold = font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(QColor(0x4c, 0x56, 0x6c));
            // drawText at a point takes the baseline, not the top, so the header's letters stand
            // on y = 17 inside the 24 high band.
            painter.drawText(r.adjusted(kAccountInset, 0, -kAccountInset, 0).topLeft() + QPoint(0, 17),
                             QString::fromStdString(m_header));
            // setTop moves the upper edge and leaves the bottom where it was: a 68 high row with a
            // header keeps a 44 high body.
            r.setTop(kAccountHeaderHeight);
            painter.setFont(font());
        }
        painter.fillRect(r, Qt::white);
        painter.setPen(Qt::black);
        int x = r.left() + kAccountInset;
        // The text starts after the image. With a 20 wide image, x goes from 10 to 10 + 20 + 10 =
        // 40; an image that can't be loaded leaves x at 10, so no hole appears.
        if (!m_cell.image.empty()) {
            const QImage image = UiImage(m_cell.image);
            if (!image.isNull()) {
                painter.drawImage(QPoint(x, r.top() + 8), image);
                x += image.width() + kAccountInset;
            }
        }
        const QRect text(x, r.top(), r.right() - kAccountInset - x, r.height());
        // A wrapped row shows its text with 15 free above and below and returns here, so its
        // detail and accessory are not painted.
        if (m_wrapped) {
            painter.drawText(text.adjusted(0, 15, 0, -15), Qt::TextWordWrap | Qt::AlignLeft,
                             QString::fromStdString(m_cell.text));
            return;
        }
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(m_cell.text));
        painter.setFont(font());
        painter.setPen(kAccountFieldColour);
        // With an accessory the detail ends 14 earlier, which keeps it clear of the arrow drawn at
        // the right edge of the same rectangle.
        painter.drawText(text.adjusted(0, 0, m_cell.accessory == TableCell::Accessory::None ? 0 : -14,
                                       0),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(m_cell.detail));
        if (m_cell.accessory == TableCell::Accessory::DisclosureIndicator)
            painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("›"));
    }

private:
    TableCell m_cell;
    std::string m_header;
    bool m_wrapped;
    std::function<void()> m_tap;
};

// Measures the text as word-wrapped in the view's font and adds the padding. The width is floored
// at 50, so a view that is not laid out yet, or is narrower than the inset, doesn't give a zero or
// negative width. INT_MAX as the height lets the text take as many lines as it needs.
double SyncDetailWrappedHeight(const QWidget& view, const std::string& text) {
    const int width = std::max(50, view.width() - int(document_detail_rows::kProblemWidthInset));
    const QRect bounds = QFontMetrics(view.font())
                             .boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap,
                                           QString::fromStdString(text));
    return bounds.height() + document_detail_rows::kProblemPadding;
}

// A default FileDate means no date and becomes an invalid QDateTime rather than the epoch itself.
// Other values are cut to whole milliseconds and read as counted from 1970-01-01 UTC, so
// FileDate's clock must count from there too.
QDateTime SyncDetailDate(FileDate date) {
    if (date == FileDate{})
        return {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

// The settings rows.

AccountSettingsRow::AccountSettingsRow(const TableCell& cell, std::function<void()> tap,
                                       QWidget* parent)
    : QWidget(parent), m_cell(cell), m_tap(std::move(tap)) {
    // The caption doubles as the object name, so a row can be found among the content's children
    // by it.
    setObjectName(QString::fromStdString(cell.text));
    setFixedHeight(kAccountRowHeight);
}

QString AccountSettingsRow::text() const {
    return QString::fromStdString(m_cell.text);
}

QString AccountSettingsRow::detail() const {
    return QString::fromStdString(m_cell.detail);
}

// A row without an action ignores the tap; calling an empty std::function would throw. The action
// may lead to ReloadRows, which removes this very row, so nothing here may rely on the row still
// being in the screen afterwards.
void AccountSettingsRow::tap() {
    if (m_tap)
        m_tap();
}

// A release outside the row does not count, so a press can be taken back by dragging away.
void AccountSettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        tap();
}

void AccountSettingsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    // A one pixel outline is drawn one past the rectangle's width and height. For a 300 by 44 row
    // the shrunk rectangle puts the right and bottom lines on 299 and 43, the last visible pixels.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect text = rect().adjusted(kAccountInset, 0, -kAccountInset, 0);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    // The local rectangle hides the method of the same name, hence this->text(). A row of width 20
    // or less leaves no room between the insets, and its caption is skipped.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, text.isEmpty() ? QString() : this->text());
    painter.setFont(font());
    painter.setPen(kAccountFieldColour);
    // The width kept free for the arrow; zero also serves as the sign that no arrow is to be
    // drawn.
    const int arrow = m_cell.accessory == TableCell::Accessory::DisclosureIndicator ? 14 : 0;
    painter.drawText(text.adjusted(0, 0, -arrow, 0), Qt::AlignRight | Qt::AlignVCenter, detail());
    if (arrow != 0)
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("›"));
}

// The settings screen.

AccountSettingsScreen::AccountSettingsScreen(
    std::unique_ptr<AccountPreferencesController> controller,
    const AccountSettingsScreenServices& services, QWidget* parent)
    : QScrollArea(parent), m_controller(std::move(controller)), m_services(services) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet("QScrollArea { background: #c5ccd4; }");
    // The scroll area takes ownership of this widget in setWidget. The style rule names the
    // object, so the grey background is not passed on to the labels, rows and fields inside it.
    m_content = new QWidget;
    m_content->setObjectName("accountSettingsContent");
    m_content->setStyleSheet("#accountSettingsContent { background: #c5ccd4; }");
    setWidget(m_content);

    // The fields and their cells are made once here and survive each ReloadRows, so the typed text
    // and the signal connections below stay in place when the rows are rebuilt.
    m_usernameField = MakeAccountField(m_controller->UsernamePlaceholder(), false, nullptr);
    m_usernameField->setObjectName("usernameField");
    m_passwordField = MakeAccountField(m_controller->PasswordPlaceholder(), true, nullptr);
    m_passwordField->setObjectName("passwordField");
    m_usernameCell = new controls::TextFieldControlCell(QRect(0, 0, 300, kAccountRowHeight),
                                                        "AccountPreferencesTextCell", m_content);
    m_usernameCell->setTextField(m_usernameField);
    m_passwordCell = new controls::TextFieldControlCell(QRect(0, 0, 300, kAccountRowHeight),
                                                        "AccountPreferencesTextCell", m_content);
    m_passwordCell->setTextField(m_passwordField);
    m_usernameCell->setFixedHeight(kAccountRowHeight);
    m_passwordCell->setFixedHeight(kAccountRowHeight);
    for (auto* cell : {m_usernameCell, m_passwordCell}) {
        // The caption in the rows' own bold face, wide enough for "Username" and "Password".
        QFont caption = font();
        caption.setBold(true);
        cell->nameLabel()->setFont(caption);
        cell->setLabelWidth(110);
        // A plain widget doesn't paint its palette's Window colour unless this is on; without it
        // the grey content would show through the cell.
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, Qt::white);
        cell->setPalette(palette);
    }

    // The callbacks hold a plain pointer to the controller, which this screen owns and does not
    // replace after construction.
    AccountPreferencesController* c = m_controller.get();
    // textEdited comes from the user's typing and not from setText, so ShowFieldTexts can fill the
    // fields without the controller hearing its own values back.
    QObject::connect(m_usernameField, &QLineEdit::textEdited, m_usernameField,
                     [c](const QString& text) { c->SetUsernameText(text.toStdString()); });
    QObject::connect(m_passwordField, &QLineEdit::textEdited, m_passwordField,
                     [c](const QString& text) { c->SetPasswordText(text.toStdString()); });
    // Return in this field raises returnPressed as well as editingFinished, so the controller can
    // get both ReturnPressed(false) and UsernameDidEndEditing for one key press. Leaving the field
    // raises the latter alone.
    QObject::connect(m_usernameField, &QLineEdit::editingFinished, m_usernameField,
                     [c] { c->UsernameDidEndEditing(); });
    QObject::connect(m_usernameField, &QLineEdit::returnPressed, m_usernameField,
                     [c] { c->ReturnPressed(false); });
    QObject::connect(m_passwordField, &QLineEdit::returnPressed, m_passwordField,
                     [c] { c->ReturnPressed(true); });

    // The progress view takes the awake object by reference, so a null one is replaced before the
    // view is made. m_ownAwake holds the replacement.
    if (m_services.awake == nullptr) {
        m_ownAwake = std::make_unique<AccountScreenNoAwake>();
        m_services.awake = m_ownAwake.get();
    }
    // The parent is the viewport, not the content: the overlay stays put while the rows scroll,
    // and ReloadRows, which clears the content's children, leaves it alone. The scheduler is
    // dereferenced unchecked and must not be null.
    m_progress = new controls::SyncProgressView(rect(), *m_services.scheduler, *m_services.awake,
                                                viewport());
    m_progress->setCancelAction([c] { c->Cancel(); });
    m_progress->hide();

    // Connected once the fields, cells and overlay exist, because the controller's view calls use
    // them. The two calls after it bring up the first state.
    m_controller->SetView(this);
    ShowFieldTexts();
    ReloadRows();
}

// The controller is destroyed after this body has run, so its view is cleared first and it can't
// call back into a half-destroyed screen.
AccountSettingsScreen::~AccountSettingsScreen() {
    m_controller->SetView(nullptr);
}

std::string AccountSettingsScreen::ScreenTitle() const {
    return Localized(m_controller->Title());
}

// Built anew at each request from the controller's state, which is why SetSaveEnabled needs no
// more than a refresh of the bars. When the button is not to be shown the list is empty, not a
// disabled Save.
std::vector<BarItem> AccountSettingsScreen::RightBarItems() const {
    if (!m_controller->SaveButtonShown())
        return {};
    AccountPreferencesController* c = m_controller.get();
    BarItem save = BarItem::Button(Localized("Save"), [c] { c->Validate(); });
    save.enabled = m_controller->SaveEnabled();
    return {save};
}

// Reads the rows again each time the screen comes up, so that values changed while another screen
// covered it are shown.
void AccountSettingsScreen::WillAppear() {
    ReloadRows();
}

void AccountSettingsScreen::WillDisappear() {
    m_controller->ViewWillDisappear();
}

// The overlay is not in a layout, so its frame has to follow the viewport by hand.
void AccountSettingsScreen::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_progress->setFrame(viewport()->rect());
}

// Takes the content's direct children in the order ReloadRows made them, which is also their order
// on screen. Rows dropped by a reload have lost their parent and don't appear, even while their
// deletion is pending.
std::vector<AccountSettingsRow*> AccountSettingsScreen::Rows() const {
    std::vector<AccountSettingsRow*> rows;
    for (QObject* child : m_content->children())
        if (auto* row = dynamic_cast<AccountSettingsRow*>(child))
            rows.push_back(row);
    return rows;
}

// With equal captions the first row from the top wins; null when there is none.
AccountSettingsRow* AccountSettingsScreen::RowNamed(const QString& text) const {
    for (AccountSettingsRow* row : Rows())
        if (row->text() == text)
            return row;
    return nullptr;
}

// Headers and footers come mixed, in screen order. The captions inside the field cells are not
// direct children of the content, so they stay out.
std::vector<QString> AccountSettingsScreen::SectionTexts() const {
    std::vector<QString> texts;
    for (QObject* child : m_content->children())
        if (auto* label = dynamic_cast<QLabel*>(child);
            label != nullptr && label->objectName().startsWith("section"))
            texts.push_back(label->text());
    return texts;
}

void AccountSettingsScreen::ReloadRows() {
    // Everything but the two field cells is made again.
    delete m_content->layout();
    // A copy of the list: setParent(nullptr) below takes entries out of the content's own list,
    // which must not change under the loop.
    const QObjectList children = m_content->children();
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget == m_usernameCell || widget == m_passwordCell)
            continue;
        // A row may be the one whose tap reloads: it goes once its event is over.
        widget->hide();
        // Detached at once so that Rows, RowNamed and SectionTexts find just the new widgets,
        // although the old ones live until the event loop deletes them.
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    // The old button is on its way out, so the pointer is cleared; it stays null if the controller
    // has no delete row this time.
    m_deleteButton = nullptr;
    // A widget can have one layout at a time, which is why the old one was deleted before this is
    // made.
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(kAccountInset, kAccountSectionGap, kAccountInset, kAccountSectionGap);
    layout->setSpacing(0);
    AccountPreferencesController* c = m_controller.get();
    // Both cells start hidden and are shown again when their row turns up, so a controller without
    // one of these rows leaves that cell out of sight.
    m_usernameCell->hide();
    m_passwordCell->hide();
    for (int section = 0; section < c->SectionCount(); ++section) {
        // The gap goes between sections: three sections get two gaps, and the space above the
        // first comes from the layout's margin.
        if (section > 0)
            layout->addSpacing(kAccountSectionGap);
        if (const std::string title = c->SectionTitle(section); !title.empty())
            layout->addWidget(AccountSectionLabel(title, true, m_content));
        for (int row = 0; row < c->RowCount(section); ++row) {
            const TableIndex index{section, row};
            const TableCell cell = c->Cell(index);
            switch (c->KindOfRow(index)) {
            case AccountPreferencesController::RowKind::kUsername:
                m_usernameCell->nameLabel()->setText(QString::fromStdString(cell.text));
                // Asked again at each reload, so a change in whether the name may be edited takes
                // effect once the controller calls ReloadRows.
                m_usernameField->setReadOnly(!c->UsernameEditable());
                layout->addWidget(m_usernameCell);
                m_usernameCell->show();
                break;
            case AccountPreferencesController::RowKind::kPassword:
                m_passwordCell->nameLabel()->setText(QString::fromStdString(cell.text));
                layout->addWidget(m_passwordCell);
                m_passwordCell->show();
                break;
            case AccountPreferencesController::RowKind::kDeleteButton: {
                // The create function needs a device profile; without one the button is built
                // directly, with the same size and parent.
                RecessedRoundedButton* button =
                    m_services.device != nullptr
                        ? RecessedRoundedButton::create(RecessedRoundedButton::Style::Delete,
                                                        QRect(0, 0, 300, kAccountRowHeight),
                                                        *m_services.device, m_content)
                        : new RecessedRoundedButton(QRect(0, 0, 300, kAccountRowHeight), m_content);
                button->setTitleForState(QString::fromStdString(cell.text), 0);
                button->setObjectName(QString::fromStdString(cell.text));
                button->setProperty("tag", account_preferences::kDeleteButtonTag);
                button->setFixedHeight(kAccountRowHeight);
                QObject::connect(button, &QAbstractButton::clicked, button,
                                 [c] { c->DeleteAccount(); });
                layout->addWidget(button);
                m_deleteButton = button;
                break;
            }
            default:
                // The index is captured by value, so a tap reports the position the row had when
                // it was built. If the controller adds or removes rows, it must call ReloadRows,
                // or taps would name the wrong row.
                layout->addWidget(new AccountSettingsRow(
                    cell, [c, index] { c->DidSelect(index); }, m_content));
                break;
            }
        }
        if (const std::string footer = c->SectionFooter(section); !footer.empty())
            layout->addWidget(AccountSectionLabel(footer, false, m_content));
    }
    // The stretch takes the spare height, which keeps the rows together at the top of a tall
    // window.
    layout->addStretch(1);
    // Keeps a running progress overlay above the content. This is why the constructor makes the
    // overlay before its first ReloadRows.
    m_progress->raise();
}

// Copies the controller's texts into the fields. It replaces what the fields show and doesn't
// report back, since setText doesn't raise textEdited.
void AccountSettingsScreen::ShowFieldTexts() {
    m_usernameField->setText(QString::fromStdString(m_controller->UsernameText()));
    m_passwordField->setText(QString::fromStdString(m_controller->PasswordText()));
}

void AccountSettingsScreen::FocusPasswordField() {
    m_passwordField->setFocus();
}

// Focus is taken from the fields first, so keys no longer reach them under the overlay. Leaving
// the username field can raise editingFinished, so UsernameDidEndEditing may run in the middle of
// this call.
void AccountSettingsScreen::ShowProgress(const std::string& text) {
    m_usernameField->clearFocus();
    m_passwordField->clearFocus();
    m_progress->setFrame(viewport()->rect());
    m_progress->show();
    m_progress->raise();
    m_progress->startSpinner();
    m_progress->setDisplayText(QString::fromStdString(text));
}

void AccountSettingsScreen::SetProgressText(const std::string& text) {
    m_progress->setDisplayText(QString::fromStdString(text));
}

void AccountSettingsScreen::StopProgress() {
    m_progress->stopSpinner(false);
    m_progress->hide();
}

// Has the navigator ask for RightBarItems and HidesBackButton again; outside a navigator there are
// no bars to update and nothing happens.
void AccountSettingsScreen::RefreshBars() {
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

// The argument is not used: HidesBackButton reads the controller, which must therefore have its
// new state before it calls this.
void AccountSettingsScreen::SetBackButtonHidden(bool) {
    RefreshBars();
}

// As with the back button, the new value is read from the controller by RightBarItems, so the
// controller must store it before calling.
void AccountSettingsScreen::SetSaveEnabled(bool) {
    RefreshBars();
}

// Pushes a fresh list each time, while the delegate that passes the chosen row to the controller
// is made once and kept, since the list is given just a pointer to it.
void AccountSettingsScreen::ShowCacheList(const std::vector<std::string>& choices, int selected) {
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return;
    if (!m_listDelegate) {
        m_listDelegate = std::make_unique<controls::SelectionListDelegate>();
        AccountPreferencesController* c = m_controller.get();
        m_listDelegate->selectedRow = [c](controls::SelectionList*, int row) {
            c->CacheListSelectedRow(row);
        };
    }
    auto list = std::make_unique<controls::SelectionList>();
    list->SetTitle(Localized("Max Cache Size"));
    list->setList(choices, selected);
    list->setSelectionDelegate(m_listDelegate.get());
    // Noted before the move below, after which the local pointer is empty. Being a QPointer, it
    // turns null by itself when the list is destroyed.
    m_cacheList = list.get();
    navigator->Push(std::move(list), true);
}

// Pops just when the list is still the top screen. If the user has already gone back, or something
// else lies on top, a plain Pop would take away the wrong screen.
void AccountSettingsScreen::CloseCacheList() {
    INavigator* navigator = Navigator();
    if (navigator != nullptr && m_cacheList != nullptr &&
        navigator->Top() == static_cast<Screen*>(m_cacheList.data()))
        navigator->Pop(true);
}

// Does nothing without a navigator, without a viewer factory, or when the factory returns no
// viewer for the path.
void AccountSettingsScreen::ShowLog(const std::string& path) {
    INavigator* navigator = Navigator();
    if (navigator == nullptr || !m_services.makeLogViewer)
        return;
    if (auto viewer = m_services.makeLogViewer(path))
        navigator->Push(std::move(viewer), true);
}

// Pops whatever is on top without a check, so it must be called while this screen is the top one.
void AccountSettingsScreen::Close() {
    if (INavigator* navigator = Navigator())
        navigator->Pop(true);
}

// The chooser.

CreateNewCloudAccountScreen::CreateNewCloudAccountScreen(
    std::unique_ptr<CreateNewCloudAccountController> c, QWidget* parent)
    : TableScreen(c->Title(), c.get(), parent), m_controller(std::move(c)) {
    // Passed as a function, not as a pointer: the screen may be put on a stack after construction,
    // and the lookup then gives the navigator of the moment.
    m_controller->SetNavigator([this] { return Navigator(); });
    // The base class was given the title as the controller has it; this replaces it with the
    // localized text.
    SetTitle(Localized(m_controller->Title()));
}

std::vector<BarItem> CreateNewCloudAccountScreen::LeftBarItems() const {
    CreateNewCloudAccountController* c = m_controller.get();
    return {BarItem::Button(Localized("Cancel"), [c] { c->Cancel(); })};
}

// The star.

GDocsDocumentDetailHeaderStar::GDocsDocumentDetailHeaderStar(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setObjectName("starButton");
    const QImage image = UiImage("starredIcon.png");
    // The size comes from the starred image, or 24 by 24 without it. paintEvent scales either
    // image into this size, so the star doesn't jump when it switches.
    resize(image.isNull() ? QSize(24, 24) : image.size());
}

// With a margin of 7.5 and an icon 32 high the star goes to x = 7 and y = 15 + 32 = 47, as
// fractions are dropped. Without an icon y is 15.
void GDocsDocumentDetailHeaderStar::placeIn(const DocumentDetailHeaderCellView& header) {
    const double margin = header.margin();
    const int iconHeight = header.icon().isNull() ? 0 : header.icon().height();
    move(int(margin), int(2 * margin) + iconHeight);
}

void GDocsDocumentDetailHeaderStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Never dimmed: a disabled star shows the state as clearly as an enabled one.
    const QImage image = UiImage(isChecked() ? "starredIcon.png" : "unStarredIcon.png");
    if (!image.isNull()) {
        painter.drawImage(rect(), image);
        return;
    }
    // Drawn when the image is missing: a circle, filled for starred and hollow otherwise, so the
    // state can still be told.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xb0, 0x80, 0x00));
    painter.setBrush(isChecked() ? QColor(0xff, 0xc8, 0x00) : Qt::transparent);
    painter.drawEllipse(rect().adjusted(3, 3, -3, -3));
}

// The online document's details.

GDocsDocumentDetailViewController::GDocsDocumentDetailViewController(
    GDFileRef file, GDSqlDatabase& db, IMailer* mailer, const DocumentDetailServices& services,
    QWidget* parent)
    : DocumentDetailViewController(file ? file->contentId : std::string(), services, parent),
      m_db(db), m_files(services.files),
      m_rows(file, [&db] { (void)db.save(); }, mailer) {
    // A child of the header, so it moves and is deleted with it. Its state and whether it can be
    // touched come from the row model, which is ready before this body runs.
    m_star = new GDocsDocumentDetailHeaderStar(header());
    m_star->setStarred(m_rows.Starred());
    m_star->setEnabled(m_rows.StarEnabled());
    if (m_rows.StarEnabled())
        QObject::connect(m_star, &QAbstractButton::clicked, m_star, [this] { starTap(); });
    // Set here, not earlier, because the delegate's methods read m_rows and m_db. The star is
    // placed afterwards, since placeIn reads the height of the header's icon, which fileIconImage
    // supplies.
    setDelegate(this);
    m_star->placeIn(*header());
    m_star->show();
}

// A click has already flipped the checkable button when this runs, so the star is set from the
// model in both branches: a refused or failed change flips it back. Setting it doesn't raise
// clicked, so there is no loop.
void GDocsDocumentDetailViewController::starTap() {
    if (!m_rows.StarEnabled()) {
        m_star->setStarred(m_rows.Starred());
        return;
    }
    m_rows.StarTap();
    m_star->setStarred(m_rows.Starred());
}

void GDocsDocumentDetailViewController::selectRow(int section, int row) {
    m_rows.DidSelect(TableIndex{section, row});
}

// Null for indexes out of range, for rows not built yet and for widgets since deleted. Section 0
// belongs to the base class and is not recorded in m_cells, so it gives null as well.
QWidget* GDocsDocumentDetailViewController::rowWidget(int section, int row) const {
    if (section < 0 || size_t(section) >= m_cells.size() || row < 0 ||
        size_t(row) >= m_cells[size_t(section)].size())
        return nullptr;
    return m_cells[size_t(section)][size_t(row)];
}

// The base class builds section 0. For the others the table grows on demand: a first request for
// section 2, row 1 makes three sections and two entries in the last, the unused ones null. The
// indexes must not be negative, as they are cast to size_t.
QWidget* GDocsDocumentDetailViewController::cellForRow(int section, int row) {
    if (section == 0)
        return DocumentDetailViewController::cellForRow(section, row);
    if (m_cells.size() <= size_t(section))
        m_cells.resize(size_t(section) + 1);
    auto& cells = m_cells[size_t(section)];
    if (cells.size() <= size_t(row))
        cells.resize(size_t(row) + 1);
    // A row asked for again replaces its earlier widget. The entry is a QPointer, so it is null,
    // and the delete harmless, if the parent has already destroyed that widget.
    delete cells[size_t(row)].data();
    // Made without a parent, so the caller has to place it. The section title goes to row 0 alone,
    // and the problem section is the one drawn as wrapped text.
    auto* cell = new SyncDetailRow(m_rows.Cell(TableIndex{section, row}),
                               row == 0 ? m_rows.SectionTitle(section) : std::string(),
                               section == document_detail_rows::kProblemSection,
                               [this, section, row] { selectRow(section, row); });
    cells[size_t(row)] = cell;
    return cell;
}

// Must agree with what cellForRow builds: a titled row 0 gets 24 more for its header band, and the
// problem text is measured at the viewport's present width. Without a problem text the row has the
// plain owner row's height.
double GDocsDocumentDetailViewController::heightForRow(int section, int row) {
    if (section == 0)
        return DocumentDetailViewController::heightForRow(section, row);
    const double header = row == 0 && !m_rows.SectionTitle(section).empty() ? kAccountHeaderHeight : 0;
    if (section == document_detail_rows::kProblemSection && m_rows.problemText())
        return header + SyncDetailWrappedHeight(*viewport(), *m_rows.problemText());
    return header + document_detail_rows::kOwnerRowHeight;
}

void GDocsDocumentDetailViewController::resizeEvent(QResizeEvent* event) {
    DocumentDetailViewController::resizeEvent(event);
    // The star is not in a layout and is placed again after the base class has handled the new
    // size. The pointer is null until the constructor has made the star.
    if (m_star != nullptr)
        m_star->placeIn(*header());
}

// The path argument is ignored here and in the methods below, because the model's file is the one
// being shown; a null file gives an empty result.
std::string GDocsDocumentDetailViewController::fileTitle(const std::string&) {
    return m_rows.file() ? m_rows.file()->title : std::string();
}

std::string GDocsDocumentDetailViewController::fileDescription(const std::string&) {
    // The database wants a GDFileRecord, while the model holds a more general file. A null file or
    // one of another kind fails the cast and gives an empty text.
    const auto record = std::dynamic_pointer_cast<GDFileRecord>(m_rows.file());
    return record ? m_db.fileDescription(*record) : std::string();
}

std::string GDocsDocumentDetailViewController::fileDisplayablePath(const std::string&) {
    const auto record = std::dynamic_pointer_cast<GDFileRecord>(m_rows.file());
    return record ? m_db.displayablePath(*record) : std::string();
}

// No file or no FileUtils gives a null image; a known file whose icon image can't be loaded gets
// the generic icon.
QImage GDocsDocumentDetailViewController::fileIconImage(const std::string&) {
    if (!m_rows.file() || m_files == nullptr)
        return {};
    const QImage icon = UiImage(GoogleDocsUtils::iconForFile(*m_rows.file(), *m_files));
    return icon.isNull() ? document_detail_screen::GenericIcon() : icon;
}

// Zero stands for a file that is missing or not a database record.
uint64_t GDocsDocumentDetailViewController::fileSize(const std::string&) {
    const auto record = std::dynamic_pointer_cast<GDFileRecord>(m_rows.file());
    return record ? m_db.fileSize(*record) : 0;
}

// Invalid both without a file and, through SyncDetailDate, for a file whose date was not set.
QDateTime GDocsDocumentDetailViewController::fileModifiedDate(const std::string&) {
    return m_rows.file() ? SyncDetailDate(m_rows.file()->modifiedDate) : QDateTime();
}

// The cloud file's details.

namespace {

// Gives the path the details screen passes to its base class: empty unless the file is downloaded
// and its account is found. It is a free function taking the database because it runs before the
// screen's own members are set.
std::string CloudDetailCachePath(CSSqlDatabase& db, const CSFileRef& file) {
    if (!file || !file->isDownloaded)
        return {};
    const CSAccountRef account = db.accountOf(*file);
    return account ? db.utils().absolutePathForObject(*account, *file) : std::string();
}

} // namespace

CloudDocumentDetailViewController::CloudDocumentDetailViewController(
    CSFileRef file, CSSqlDatabase& db, IMailer* mailer, const DocumentDetailServices& services,
    QWidget* parent)
    : DocumentDetailViewController(CloudDetailCachePath(db, file), services, parent), m_db(db),
      m_files(services.files), m_rows(file, mailer) {
    // Comes after the members are initialized, since the delegate's methods read m_rows, m_db and
    // m_files.
    setDelegate(this);
}

void CloudDocumentDetailViewController::selectRow(int section, int row) {
    m_rows.DidSelect(TableIndex{section, row});
}

// Null for section 0, for indexes out of range and for rows not built or already deleted.
QWidget* CloudDocumentDetailViewController::rowWidget(int section, int row) const {
    if (section < 0 || size_t(section) >= m_cells.size() || row < 0 ||
        size_t(row) >= m_cells[size_t(section)].size())
        return nullptr;
    return m_cells[size_t(section)][size_t(row)];
}

// Section 0 comes from the base class. Other rows are built from the model and remembered by
// section and row, the table growing as needed; a repeated request replaces the earlier widget.
QWidget* CloudDocumentDetailViewController::cellForRow(int section, int row) {
    if (section == 0)
        return DocumentDetailViewController::cellForRow(section, row);
    if (m_cells.size() <= size_t(section))
        m_cells.resize(size_t(section) + 1);
    auto& cells = m_cells[size_t(section)];
    if (cells.size() <= size_t(row))
        cells.resize(size_t(row) + 1);
    delete cells[size_t(row)].data();
    auto* cell = new SyncDetailRow(m_rows.Cell(TableIndex{section, row}),
                               row == 0 ? m_rows.SectionTitle(section) : std::string(),
                               section == document_detail_rows::kProblemSection,
                               [this, section, row] { selectRow(section, row); });
    cells[size_t(row)] = cell;
    return cell;
}

// Adds the header band under the same condition by which cellForRow's row 0 shows a title, and
// measures the error text when there is one.
double CloudDocumentDetailViewController::heightForRow(int section, int row) {
    if (section == 0)
        return DocumentDetailViewController::heightForRow(section, row);
    const double header = row == 0 && !m_rows.SectionTitle(section).empty() ? kAccountHeaderHeight : 0;
    if (section == document_detail_rows::kProblemSection && m_rows.errorText())
        return header + SyncDetailWrappedHeight(*viewport(), *m_rows.errorText());
    return header + document_detail_rows::kOwnerRowHeight;
}

std::string CloudDocumentDetailViewController::fileTitle(const std::string&) {
    return m_rows.file() ? m_rows.file()->name : std::string();
}

// Derived from the file's name, so it works for files that are not downloaded too; empty without
// FileUtils.
std::string CloudDocumentDetailViewController::fileDescription(const std::string&) {
    return m_rows.file() && m_files != nullptr
               ? m_files->DescriptionForFilename(m_rows.file()->name)
               : std::string();
}

// Unlike CloudDetailCachePath this doesn't ask whether the file is downloaded, so a file that is
// still online shows its place as well. A missing file or account, or a path with no displayable
// form, gives an empty text.
std::string CloudDocumentDetailViewController::fileDisplayablePath(const std::string&) {
    const CSFileRef& file = m_rows.file();
    const CSAccountRef account = file ? m_db.accountOf(*file) : nullptr;
    if (!account)
        return {};
    return m_db.utils()
        .displayablePathForPath(m_db.utils().absolutePathForObject(*account, *file))
        .value_or(std::string());
}

QImage CloudDocumentDetailViewController::fileIconImage(const std::string&) {
    const CSFileRef& file = m_rows.file();
    if (!file || m_files == nullptr)
        return {};
    // The grey icon marks a file that is not downloaded; the name decides which type of icon it is
    // in both cases.
    const QImage icon =
        UiImage(file->isDownloaded ? m_files->FileTypeIconForFilename(file->name)
                                   : m_files->GrayFileTypeIconForFilename(file->name));
    return icon.isNull() ? document_detail_screen::GenericIcon() : icon;
}

// The size kept in the file's record, not one measured on disk, so it is there before a download.
uint64_t CloudDocumentDetailViewController::fileSize(const std::string&) {
    return m_rows.file() ? m_rows.file()->size : 0;
}

QDateTime CloudDocumentDetailViewController::fileModifiedDate(const std::string&) {
    return m_rows.file() ? SyncDetailDate(m_rows.file()->modifiedDate) : QDateTime();
}
