/*
 * Turns a folder, a typed name and an extension into one target path and hands it to the event
 * handler. The constructor builds the widgets, sets the starting folder through
 * updateLocationForPath and fills in a proposed name. Saving runs through doSaveAs, which may stop
 * to ask a question and is then called again by the alert's answer; it ends in
 * dismissSaveAsUserDidCancel, the one place that reports to the handler. Two strings describe the
 * folder: m_locationPath is where the file goes, while m_locationDisplay is only what the row
 * shows and is measured by. Whenever the display changes, LayoutRows must run, since the row's
 * height depends on it.
 */
#include "app/files/save-as-screen.h"

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-utils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace save_as_screen {

constexpr int kRowHeight = 40;
constexpr int kLocationPadding = 12;
constexpr int kLocationInsets = 67; // the grouped row's margins, accessory and text insets
constexpr int kHeaderHeight = 30;
constexpr int kSideInset = 10;
constexpr int kLocationFontPixels = 17;

std::string LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path without a slash gives "", which callers take as "no folder". "/a.txt" gives "/" and not
// "", so a file in the root is not mistaken for a relative one.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds a slash only where the folder lacks one: "/" and "a" give "/a", "/docs" and "a" give
// "/docs/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

/// The name without its last extension; a name that is only a dot and an extension keeps it.
std::string WithoutPathExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar", while ".profile" has its dot at 0
    // and stays whole.
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// Appends and does not replace, so dots already in the name survive: "Report.v2" with "pdf" gives
// "Report.v2.pdf".
std::string WithExtension(const std::string& path, const std::string& extension) {
    return extension.empty() ? path : path + "." + extension;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

/// Writable by this user, and not marked read-only: a file without any write permission counts
/// as read-only even for a user whom the system would let write it.
/// Only a regular file is replaced: a folder, a device or a pipe of that name counts as a file
/// that may not be written.
bool Writable(const std::string& path) {
    struct stat st {};
    // stat follows links, unlike the check in Exists. A link without a target therefore exists but
    // is not writable, and saving over it is refused.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

// For 0 to 99 the result has exactly four characters, 7 giving "(07)". ProposeSaveAsName counts on
// that length when it reads a number back from a name.
std::string Numbered(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "(%02d)", number % 100);
    return text;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

/// Refuses any edit that would bring a path separator or a colon into the name.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid makes the line edit drop the change at once. Empty text is Acceptable, which keeps
    // the return key working in an empty field, because QLineEdit holds back returnPressed while
    // its validator is not satisfied.
    State validate(QString& input, int&) const override {
        return SaveAsTextAllowed(input.toStdString()) ? Acceptable : Invalid;
    }
};

} // namespace save_as_screen

// Empty text, "." and ".." pass here; doSaveAs deals with them when the path is built.
bool SaveAsTextAllowed(std::string_view text) {
    return text.find_first_of(":/\\") == std::string_view::npos;
}

// The exact lookup comes first, and the folder is read entry by entry only when that misses. Only
// the last component is compared without regard to case; the folder part must match as given.
bool SaveAsFileExists(const std::string& path) {
    using namespace save_as_screen;
    if (Exists(path))
        return true;
    // Another name that differs only in case is the same file for the programs the user
    // shares files with.
    const QString wanted = Q(LastComponent(path));
    std::string folder = FolderOf(path);
    // A bare name is relative to the working directory, and opendir needs "." for that because it
    // fails on an empty string.
    if (folder.empty())
        folder = ".";
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing or can't be opened counts as not holding the name.
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (QString::compare(QString::fromUtf8(entry->d_name), wanted, Qt::CaseInsensitive) == 0) {
            found = true;
            // Leaves the loop instead of returning, so that the directory is closed on this way
            // out too.
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Splits the name into a stem and a number, then counts upward until no file of that name exists.
// The folder is searched with the final extension, because that is the file the save would create.
// Here only the exact spelling counts as taken; doSaveAs makes the check that ignores case.
std::string ProposeSaveAsName(const std::string& originalFilePath, const std::string& extension,
                              bool newDocument) {
    using namespace save_as_screen;
    const std::string name = LastComponent(originalFilePath);
    if (newDocument)
        return WithoutPathExtension(name);
    const std::string folder = FolderOf(originalFilePath);
    std::string base;
    const std::string typeKey = FileUtils::FileExtension(originalFilePath);
    // Cuts the type key and its dot by length: "Report.pdf" with the key "pdf" keeps 10 - 3 - 1 =
    // 6 characters, "Report". The size test stops the unsigned subtraction from wrapping round.
    if (!typeKey.empty() && typeKey.size() + 1 <= name.size())
        base = name.substr(0, name.size() - typeKey.size() - 1);
    else
        base = WithoutPathExtension(name);

    int number = 1;
    std::string stem = base;
    // Five characters at least, so that something remains in front of the number; a file called
    // just "(03)" is treated as a plain name.
    if (base.size() >= 5) {
        const std::string tail = base.substr(base.size() - 4);
        if (tail[0] == '(' && tail[3] == ')' && tail[1] >= '0' && tail[1] <= '9' &&
            tail[2] >= '0' && tail[2] <= '9') {
            // "Report (07)" continues with 8 and the stem "Report ". After 99 the remainder gives
            // 0, so "(00)" is tried first and the loop below then runs from 1.
            number = ((tail[1] - '0') * 10 + (tail[2] - '0') + 1) % 100;
            stem = base.substr(0, base.size() - 4);
        }
    }
    // "Report(03)" leaves the stem "Report", which gains a space and yields "Report (04)". The
    // empty test has to come first, as back() needs at least one character.
    if (stem.empty() || stem.back() != ' ')
        stem += ' ';
    auto taken = [&](int n) {
        return Exists(WithExtension(JoinPath(folder, stem + Numbered(n)), extension));
    };
    if (!taken(number))
        return stem + Numbered(number);
    // Counts up to 99 without going back to lower numbers: from "(50)" the first try is 51 and the
    // loop covers 52 to 99.
    for (int n = number + 1; n <= 99; ++n)
        if (!taken(n))
            return stem + Numbered(n);
    // With every number tried and taken, the full old name gets a suffix, such as "Report
    // (50)(01)". This one is not looked up, but doSaveAs still asks if it exists.
    return base + "(01)";
}

// All four widgets are made before updateLocationForPath is called, because that ends in
// LayoutRows, which places them and measures with the row's font.
SaveAsViewController::SaveAsViewController(const std::string& filePath,
                                           SaveAsFileInfoProvider* infoProvider,
                                           SaveAsEventHandler* eventHandler,
                                           const SaveAsServices& services, QWidget* parent)
    : QWidget(parent), m_originalFilePath(filePath), m_fileInfoProvider(infoProvider),
      m_eventHandler(eventHandler), m_services(services) {
    using namespace save_as_screen;
    setAutoFillBackground(true);
    m_nameHeader = new QLabel(Q(Localized("Filename")), this);
    m_locationHeader = new QLabel(Q(Localized("Location")), this);
    m_nameField = new QLineEdit(this);
    m_nameField->setClearButtonEnabled(true);
    m_nameField->setValidator(new NameValidator(m_nameField));
    // Lets eventFilter see Escape and the save shortcut before the field handles them.
    m_nameField->installEventFilter(this);
    m_locationRow = new QPushButton(this);
    m_locationRow->setFlat(true);
    m_locationRow->setStyleSheet("text-align: left; padding-left: 6px;");
    QFont font = m_locationRow->font();
    font.setPixelSize(kLocationFontPixels);
    m_locationRow->setFont(font);
    connect(m_locationRow, &QPushButton::clicked, this, [this] { showLocationSelector(); });
    connect(m_nameField, &QLineEdit::returnPressed, m_nameField, [this] {
        // The return key only puts the keyboard away.
        m_nameField->clearFocus();
    });

    const bool temporary =
        FileUtils::FileAtPathIsAttachment(filePath) || FileUtils::FileAtPathIsTemporary(filePath);
    std::string initial = FolderOf(filePath);
    // Attachments, temporary files and paths without a folder start in the local files folder
    // rather than beside the original.
    if ((temporary || initial.empty()) && m_services.files != nullptr)
        initial = m_services.files->LocalFilesPath();
    updateLocationForPath(initial);

    const bool newDocument = m_fileInfoProvider != nullptr && m_fileInfoProvider->getNewDocument();
    const std::string proposal =
        newDocument ? ProposeSaveAsName(filePath, "", true) : getNewFileNameFromOriginalFilePath();
    m_nameField->setPlaceholderText(Q(proposal));
    // A new document shows its name only as a placeholder, so typing starts in an empty field.
    // Otherwise the proposal is both text and placeholder, and clearing the field still leaves a
    // name for doSaveAs to fall back on.
    m_nameField->setText(newDocument ? QString() : Q(proposal));
    LayoutRows();
}

SaveAsViewController::~SaveAsViewController() = default;

std::string SaveAsViewController::getNewFileNameFromOriginalFilePath() const {
    const std::string extension =
        m_fileInfoProvider != nullptr ? m_fileInfoProvider->GetExtensionString() : "";
    return ProposeSaveAsName(m_originalFilePath, extension, false);
}

// Asks the online-documents rule first, then the cloud rule, and works out a local display only
// when neither answers. The first answer wins and ends the method.
void SaveAsViewController::updateLocationForPath(const std::string& folder) {
    using namespace save_as_screen;
    m_locationPath = folder;
    const std::string localFiles = "/" + Localized("Local Files") + "/";
    if (m_services.onlineDocumentsLocation) {
        if (auto display = m_services.onlineDocumentsLocation(folder)) {
            m_locationDisplay = *display;
            LayoutRows();
            return;
        }
    }
    if (m_services.cloudLocation) {
        if (auto cloud = m_services.cloudLocation(folder)) {
            m_locationDisplay = cloud->display;
            // A cloud folder that can't be written moves the target itself, not just the label, to
            // the local files folder.
            if (cloud->readOnly && m_services.files != nullptr) {
                m_locationPath = m_services.files->LocalFilesPath();
                m_locationDisplay = localFiles;
            }
            LayoutRows();
            return;
        }
    }
    std::string taken = folder;
    if (m_services.files != nullptr) {
        // Drops the common root from the display: with the root "/data/desktops", the folder
        // "/data/desktops/42/Reports" shows as "/42/Reports".
        const std::string& desktops = m_services.files->DesktopAccountsPath();
        if (FileUtils::PathIsInside(folder, desktops))
            taken = folder.substr(desktops.size());
        else if (const std::string& local = m_services.files->LocalFilesPath();
                 FileUtils::PathIsInside(folder, local)) {
            // A folder the user chose shows under the local files' name, so the user sees where
            // the copy goes ("/Local Files/Reports/2024"); the program's own folders in there
            // (hidden ones) are no place the user knows and show as the local files.
            const size_t rest = folder.find_first_not_of('/', local.size());
            // The folder below the local root without leading slashes: for the root "/data/files",
            // "/data/files/Reports" gives "Reports" and the root itself gives "".
            const std::string inside = rest == std::string::npos ? "" : folder.substr(rest);
            // Matches a dot folder at any depth, ".cache" as well as "Reports/.tmp". Only the
            // display is shortened; m_locationPath keeps the real folder.
            const bool hidden = !inside.empty() &&
                                (inside[0] == '.' || inside.find("/.") != std::string::npos);
            taken = localFiles + (hidden ? std::string() : inside);
        }
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at each slash and keeps empty pieces: "/42/Reports" becomes "", "42" and "Reports".
    // The leading slash makes piece 0 empty, which is why the account id is looked for in piece 1.
    while (true) {
        const size_t slash = taken.find('/', start);
        parts.push_back(taken.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.size() > 1 && m_services.preferences != nullptr &&
        m_services.preferences->IsPathComponentDTId(parts[1]))
        parts[1] = m_services.preferences->GetDTAccountNameFromId(parts[1]);
    std::string display;
    // No slash goes before piece 0, so an empty first piece brings the leading slash back.
    for (size_t i = 0; i < parts.size(); ++i)
        display += (i == 0 ? "" : "/") + parts[i];
    m_locationDisplay = display;
    LayoutRows();
}

double SaveAsViewController::locationRowHeight() const {
    using namespace save_as_screen;
    double width = this->width();
    if (m_services.device != nullptr)
        width = IsPortrait(m_services.device->Orientation())
                    ? UIUtils::windowWidth(*m_services.device)
                    : UIUtils::windowHeight(*m_services.device);
    // Never below 1, so a narrow or not yet sized screen still gives a usable width: 320 leaves
    // 253, while 50 would give -17 and becomes 1.
    const int available = std::max(1, int(width) - kLocationInsets);
    // Wraps at any character because a path may have long stretches without a space.
    const QRect box =
        QFontMetrics(m_locationRow->font())
            .boundingRect(QRect(0, 0, available, 1000), Qt::TextWrapAnywhere, Q(m_locationDisplay));
    // Text 20 pixels high needs 32 and gets the minimum of 40; text 40 pixels high gets 52.
    return std::max<double>(kRowHeight, box.height() + kLocationPadding);
}

// Yes in the alert calls this again with overwriteConfirmed set. The path is built afresh on that
// pass from the field and folder as they are then.
void SaveAsViewController::doSaveAs(bool overwriteConfirmed) {
    using namespace save_as_screen;
    std::string name = m_nameField->text().toStdString();
    // "." and ".." name the folder itself or its parent, never a new file.
    if (name.empty() || name == "." || name == "..")
        name = m_nameField->placeholderText().toStdString();
    const std::string extension =
        m_fileInfoProvider != nullptr ? m_fileInfoProvider->GetExtensionString() : "";
    const std::string path = WithExtension(JoinPath(m_locationPath, name), extension);
    // Saving onto the document's own path needs no question. The lookup ignores case, so
    // "report.pdf" also asks when "Report.pdf" is there.
    if (!overwriteConfirmed && path != m_originalFilePath && fileExistsAtPath(path)) {
        // Without a way to ask, nothing is overwritten and the screen stays open.
        if (m_services.alerts == nullptr)
            return;
        AlertRequest alert;
        alert.tag = kSaveAsOverwriteAlertTag;
        alert.title = Localized("Warning");
        alert.message =
            Localized("A file with this name already exists! Do you want to overwrite the file?");
        // The order matters: the callback takes index 1 as Yes, and cancelIndex points at No.
        alert.buttons = {Localized("No"), Localized("Yes")};
        alert.cancelIndex = 0;
        m_services.alerts->Show(alert, [this](int tag, int button) {
            if (tag == kSaveAsOverwriteAlertTag && button == 1)
                doSaveAs(true);
        });
        return;
    }
    dismissSaveAsUserDidCancel(false, path);
}

void SaveAsViewController::cancelSaveAs() {
    dismissSaveAsUserDidCancel(true, "");
}

// Reports a cancel, a new path or a writable existing file to the handler. Otherwise it shows an
// error and leaves the screen open for another name. Overwrite consent does not bypass this check,
// because doSaveAs comes through here in both cases.
void SaveAsViewController::dismissSaveAsUserDidCancel(bool userDidCancel, const std::string& path) {
    using namespace save_as_screen;
    if (userDidCancel || !Exists(path) || Writable(path)) {
        // The handler dismisses the screen, so nothing here touches a member after this call.
        if (m_eventHandler != nullptr)
            m_eventHandler->saveAsViewDismissed(userDidCancel ? std::string() : path,
                                                userDidCancel);
        return;
    }
    if (m_services.alerts == nullptr)
        return;
    AlertRequest alert;
    alert.title = Localized("Error");
    alert.message = Localized("Cannot overwrite read only file!");
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    m_services.alerts->Show(alert, {});
}

void SaveAsViewController::showLocationSelector() {
    if (m_services.factory == nullptr)
        return;
    auto picker = m_services.factory->Make(kFolderPickerScreenKind, ScreenArgs{m_locationPath, 0});
    if (!picker)
        return;
    // The delegate is set before the picker is moved into the navigator. A screen that is no
    // FolderPickerScreen is still shown, but has no one to report to.
    if (auto* host = dynamic_cast<FolderPickerScreen*>(picker.get()))
        host->setFolderPickerDelegate(this);
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(picker), true);
}

// Only the location changes. The name stays as typed, and doSaveAs finds out whether it is taken
// in the new folder.
void SaveAsViewController::folderPickerDidSelectFolder(Screen*, const std::string& folder) {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
    updateLocationForPath(folder);
}

std::string SaveAsViewController::ScreenTitle() const {
    return Localized("Save As");
}

std::vector<BarItem> SaveAsViewController::LeftBarItems() const {
    // The getter is const, but the button must act on the screen, hence the cast.
    auto* self = const_cast<SaveAsViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancelSaveAs(); })};
}

std::vector<BarItem> SaveAsViewController::RightBarItems() const {
    auto* self = const_cast<SaveAsViewController*>(this);
    return {BarItem::Button(Localized("Save"), [self] { self->doSaveAs(); })};
}

void SaveAsViewController::DidAppear() {
    // With the field focused the user can type at once, and the shortcuts in eventFilter work, as
    // it sees only keys sent to this field.
    m_nameField->setFocus();
}

// Returning true ends the event here, so neither key reaches the field; the others go on as usual.
bool SaveAsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nameField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            cancelSaveAs();
            return true;
        }
        if (key->matches(QKeySequence::Save)) {
            doSaveAs();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SaveAsViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutRows();
}

void SaveAsViewController::LayoutRows() {
    using namespace save_as_screen;
    m_locationRow->setText(Q(m_locationDisplay));
    // Clamped because a widget narrower than both insets would otherwise give a negative width.
    const int width = std::max(0, this->width() - 2 * kSideInset);
    int y = 0;
    m_nameHeader->setGeometry(kSideInset, y, width, kHeaderHeight);
    y += kHeaderHeight;
    // Shifted right by 6 and narrowed by 6, so the right edge still lines up with the other rows.
    // The four rows start at 0, 30, 70 and 100.
    m_nameField->setGeometry(kSideInset + 6, y, std::max(0, width - 6), kRowHeight);
    y += kRowHeight;
    m_locationHeader->setGeometry(kSideInset, y, width, kHeaderHeight);
    y += kHeaderHeight;
    m_locationRow->setGeometry(kSideInset, y, width, int(locationRowHeight()));
}
