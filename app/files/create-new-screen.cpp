/*
 * Creates a new document by copying a blank or template file under an unused "Untitled" name, and
 * offers the choice of kind in a table. Selecting a word or spreadsheet row copies a blank
 * straight away, while the presentation row pushes a second table whose pick comes back through
 * the template delegate. Both routes end in CreateFrom, which first claims a name by creating an
 * empty file and then fills it, deleting it again if the copy fails. Outcomes go to the resolved
 * delegate, either the one set by the owner or an adapter onto the browser that presented the
 * screen.
 */
#include "app/files/create-new-screen.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/navigator.h"
#include "app/ui/table-screen.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace create_new_screen {

/// Names tried before giving up: a folder holding this many "Untitled" files is not usable.
constexpr int kMaxUntitledNumber = 100000;

// The title is a localisation key for the visible text. The name is the untranslated file stem
// shared by the deck and its thumbnail.
struct TemplateFile {
    const char* title;
    const char* name;
};
constexpr TemplateFile kTemplates[] = {
    {"Casual", "Casual"}, {"Corporate", "Corporate"}, {"Simple", "Simple"}};

/// Reports to the file browser under the modal screen, for a screen made by the factory.
class BrowserDelegate : public CreateNewViewControllerDelegate {
public:
    explicit BrowserDelegate(FileBrowserViewController& browser) : m_browser(browser) {}
    void createNewViewDidCreateFileAtPath(CreateNewViewController*,
                                          const std::string& path) override {
        m_browser.createNewViewDidCreateFileAtPath(path);
    }
    void createNewViewDidCancel(CreateNewViewController*) override {
        m_browser.createNewViewDidCancel();
    }
    void createNewViewDidSelectNewEmail(CreateNewViewController*) override {
        m_browser.createNewViewDidSelectNewEmail();
    }

private:
    // Held by reference, so the controller must outlive this adapter.
    FileBrowserViewController& m_browser;
};

// Loops because write may take fewer bytes than asked: with 10 bytes and a first write of 4, the
// next call gets the remaining 6 from data + 4. An interrupted call is repeated with nothing
// advanced. A size of 0 succeeds without writing.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace create_new_screen

// The resources sit in a static library: registered by name at the first use, or nothing would
// pull their object file in.
static void InitFileResources() {
    // The macro declares the function it calls, so it must be expanded outside any namespace;
    // hence this helper at global scope.
    Q_INIT_RESOURCE(file_resources);
}

void EnsureFileResources() {
    // A function-local static is initialised once even with concurrent callers, so repeated calls
    // cost only a check.
    static const bool registered = (InitFileResources(), true);
    (void)registered;
}

std::vector<std::string> SystemPreferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages())
        languages.push_back(language.toStdString());
    return languages;
}

// Takes the first language whose folder exists: for "de-DE" then "fr-FR" with no
// de.lproj/Templates, the French folder is returned.
std::string TemplatesFolder(const std::string& resourcesRoot,
                            const std::vector<std::string>& preferredLanguages) {
    EnsureFileResources();
    for (const std::string& language : preferredLanguages) {
        // "de-DE" and "de_DE" take the language's own folder, "de".
        const std::string code = language.substr(0, language.find_first_of("-_"));
        // The code becomes part of a path, so an empty one, one with a slash or one starting with
        // a dot is skipped rather than leading to another folder.
        if (code.empty() || code.find('/') != std::string::npos || code.find('.') == 0)
            continue;
        const std::string folder = resourcesRoot + "/" + code + ".lproj/Templates";
        if (QDir(QString::fromStdString(folder)).exists())
            return folder;
    }
    // The fallback is returned without an existence check; if it is missing, the failure appears
    // when a template is opened for copying.
    return resourcesRoot + "/en.lproj/Templates";
}

// Paths are composed, not checked on disk. For "Casual" in the 2007 format the deck is
// "Casual.pptx" and the image "Casual.png".
std::vector<TemplateInfo> PresentationTemplates(const std::string& folder, bool createAs2007) {
    std::vector<TemplateInfo> templates;
    for (const auto& file : create_new_screen::kTemplates) {
        TemplateInfo info;
        info.title = Localized(file.title);
        info.path = folder + "/" + file.name + (createAs2007 ? ".pptx" : ".ppt");
        info.thumbnail = std::string(file.name) + ".png";
        templates.push_back(std::move(info));
    }
    return templates;
}

std::string ClaimFreeItemPath(const std::string& stem, const std::string& extension,
                              std::string* error) {
    for (int n = 0; n <= create_new_screen::kMaxUntitledNumber; ++n) {
        const std::string path =
            n == 0 ? stem + extension : stem + " (" + std::to_string(n) + ")" + extension;
        // O_EXCL makes the test for a free name and its claim one step, so two creators cannot
        // both get the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name moves on to the next number. Any other error, such as a read-only or
        // missing folder, would repeat for every name, so the search ends there.
        if (errno != EEXIST) {
            if (error != nullptr)
                *error = path + ": " + std::strerror(errno);
            return {};
        }
    }
    if (error != nullptr)
        *error = stem + extension + ": no free name";
    return {};
}

// Expects a target made by ClaimFreeItemPath. Each failure path goes through the lambda that
// unlinks the target, so no empty or half-written document stays in the folder.
bool FillClaimedFile(const std::string& source, const std::string& target, std::string* error) {
    EnsureFileResources();
    auto fail = [&](const std::string& why) {
        ::unlink(target.c_str());
        if (error != nullptr)
            *error = why;
        return false;
    };
    // QFile is used for reading because the source may be a compiled-in ":/" resource, which the
    // POSIX calls used for the target cannot open.
    QFile in(QString::fromStdString(source));
    if (!in.open(QIODevice::ReadOnly))
        return fail(source + ": " + in.errorString().toStdString());
    const QByteArray bytes = in.readAll();
    // readAll reports a failure only through error(), so without this check a truncated read would
    // be saved as a complete document.
    if (in.error() != QFileDevice::NoError)
        return fail(source + ": " + in.errorString().toStdString());
    // There is no O_CREAT, so a claimed file that has disappeared is an error, and O_NOFOLLOW
    // refuses a symbolic link put in its place.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(target + ": " + std::strerror(errno));
    const bool written = create_new_screen::WriteAll(fd, bytes.constData(), size_t(bytes.size()));
    // errno is saved after each step because the following fsync and close can overwrite it, and
    // the message must name the step that failed first.
    const int writeErrno = errno;
    const bool flushed = written && ::fsync(fd) == 0;
    const int flushErrno = errno;
    // Closes whatever happened before, so the descriptor is not leaked, and counts a close error
    // as a failed save.
    const bool closed = ::close(fd) == 0;
    if (!written)
        return fail(target + ": " + std::strerror(writeErrno));
    if (!flushed || !closed)
        return fail(target + ": " + std::strerror(flushed ? errno : flushErrno));
    return true;
}

// ----- the template list

TemplateViewController::TemplateViewController(QWidget* parent) : QWidget(parent) {
    m_table = new TableScreen("", this, this);
}

void TemplateViewController::setTemplates(std::vector<TemplateInfo> templates) {
    m_templates = std::move(templates);
    m_table->ReloadData();
}

int TemplateViewController::RowCount(int section) const {
    return section == 0 ? int(m_templates.size()) : 0;
}

TableCell TemplateViewController::Cell(const TableIndex& index) const {
    TableCell cell;
    if (index.section != 0 || index.row < 0 || index.row >= RowCount(0))
        return cell;
    cell.text = m_templates[size_t(index.row)].title;
    cell.image = m_templates[size_t(index.row)].thumbnail;
    return cell;
}

void TemplateViewController::DidSelect(const TableIndex& index) {
    m_table->SelectRow(std::nullopt);
    if (index.section != 0 || index.row < 0 || index.row >= RowCount(0))
        return;
    // A copy, because the delegate may dismiss this screen during the call and the template list
    // would go with it.
    const std::string path = m_templates[size_t(index.row)].path;
    if (m_delegate != nullptr && !path.empty())
        m_delegate->templateViewDidSelectTemplateAtPath(this, path);
}

void TemplateViewController::cancel() {
    if (m_delegate != nullptr)
        m_delegate->templateViewDidCancel(this);
}

std::string TemplateViewController::ScreenTitle() const {
    return Localized("Templates");
}

std::vector<BarItem> TemplateViewController::RightBarItems() const {
    // The cast is needed because the button's handler calls the non-const cancel. The handler
    // holds a bare pointer, so it must not run after the screen is destroyed.
    auto* self = const_cast<TemplateViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancel(); })};
}

void TemplateViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_table->setGeometry(rect());
}

void TemplateViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        cancel();
    else
        QWidget::keyPressEvent(event);
}

// ----- the new-document screen

CreateNewViewController::CreateNewViewController(const std::string& basePath,
                                                 CreateNewServices services, QWidget* parent)
    : QWidget(parent), m_basePath(basePath), m_services(std::move(services)) {
    EnsureFileResources();
    // Fixed here for the screen's lifetime; the icons, the blank's extension and the template
    // decks all follow it, so a copied file's content matches its extension.
    m_createAs2007 =
        m_services.preferences == nullptr || !m_services.preferences->IsDefaultFormatBinary();
    m_table = new TableScreen("", this, this);
}

CreateNewViewController::~CreateNewViewController() = default;

int CreateNewViewController::RowCount(int section) const {
    return section == 0 ? int(m_choices.size()) : 0;
}

TableCell CreateNewViewController::Cell(const TableIndex& index) const {
    TableCell cell;
    // An out-of-range row becomes -1, which falls to the default case instead of indexing past the
    // choices.
    const int choice =
        index.row >= 0 && index.row < RowCount(index.section) ? m_choices[size_t(index.row)] : -1;
    auto icon = [&](const char* modern, const char* binary) {
        const std::string name = std::string("dummy.") + (m_createAs2007 ? modern : binary);
        return m_services.files != nullptr ? m_services.files->FileTypeIconForFilename(name)
                                           : std::string();
    };
    switch (choice) {
    case kWordDocument:
        cell.text = Localized("MS Word Document");
        cell.image = icon("docx", "doc");
        break;
    case kSpreadsheet:
        cell.text = Localized("MS Excel Document");
        cell.image = icon("xlsx", "xls");
        break;
    case kPresentation:
        cell.text = Localized("MS Powerpoint Document");
        cell.image = icon("pptx", "ppt");
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        break;
    case kEmail:
        cell.text = Localized("Email with Attachments");
        cell.image = "attachment.png";
        break;
    default:
        cell.text = Localized("Unrecognized Row");
        cell.image = m_services.files != nullptr
                         ? m_services.files->FileTypeIconForFilename("dummy.doc")
                         : std::string();
        break;
    }
    return cell;
}

// A trailing slash is dropped because the localised name brings its own: "/docs/" and "/docs" both
// give "/docs/Untitled.docx", and "/" gives "/Untitled.docx". Translations must keep that leading
// slash.
std::string CreateNewViewController::getValidItemPath(const std::string& extension) {
    std::string stem = m_basePath;
    if (!stem.empty() && stem.back() == '/')
        stem.pop_back();
    return ClaimFreeItemPath(stem + Localized("/Untitled"), extension, &m_lastError);
}

// Failures are only logged here; callers see an empty path and then report nothing to the
// delegate.
std::string CreateNewViewController::CreateFrom(const std::string& source,
                                                const std::string& extension,
                                                const char* failureFormat) {
    std::string error;
    std::string path = getValidItemPath(extension);
    if (path.empty())
        error = m_lastError;
    else if (!FillClaimedFile(source, path, &error))
        path.clear();
    if (path.empty()) {
        std::string line = failureFormat;
        // The format must contain "%@", since replacing at a position that was not found throws.
        line.replace(line.find("%@"), 2, error);
        // Printed through "%s" because the error text can include a file name with percent signs.
        ConsoleLog("%s", line.c_str());
    }
    return path;
}

void CreateNewViewController::DidSelect(const TableIndex& index) {
    m_table->SelectRow(std::nullopt);
    if (index.row < 0 || index.row >= RowCount(index.section))
        return;
    switch (m_choices[size_t(index.row)]) {
    case kWordDocument:
    case kSpreadsheet: {
        const bool word = m_choices[size_t(index.row)] == kWordDocument;
        const std::string extension =
            word ? (m_createAs2007 ? ".docx" : ".doc") : (m_createAs2007 ? ".xlsx" : ".xls");
        const std::string path = CreateFrom(m_services.resourcesRoot + "/blank" + extension,
                                            extension, "Error creating template file! (%@)");
        // The delegate dismisses the screen, so nothing after this call touches its members.
        if (!path.empty())
            if (CreateNewViewControllerDelegate* delegate = ResolvedDelegate())
                delegate->createNewViewDidCreateFileAtPath(this, path);
        break;
    }
    case kPresentation: {
        auto templates = std::make_unique<TemplateViewController>();
        templates->setDelegate(this);
        const std::vector<std::string> languages = m_services.preferredLanguages.empty()
                                                       ? SystemPreferredLanguages()
                                                       : m_services.preferredLanguages;
        templates->setTemplates(PresentationTemplates(
            TemplatesFolder(m_services.resourcesRoot, languages), m_createAs2007));
        // Without a navigator the template list is simply destroyed at the end of this block.
        if (INavigator* navigator = Navigator())
            navigator->Push(std::move(templates), true);
        break;
    }
    case kEmail:
        if (CreateNewViewControllerDelegate* delegate = ResolvedDelegate())
            delegate->createNewViewDidSelectNewEmail(this);
        break;
    default:
        break;
    }
}

void CreateNewViewController::templateViewDidSelectTemplateAtPath(TemplateViewController*,
                                                                  const std::string& path) {
    // Resolved before copying, so no file is made when nobody could be told about it.
    CreateNewViewControllerDelegate* delegate = ResolvedDelegate();
    if (delegate == nullptr)
        return;
    const std::string created = CreateFrom(path, m_createAs2007 ? ".pptx" : ".ppt",
                                           "Error creating new PPT from template! (%@)");
    if (!created.empty())
        delegate->createNewViewDidCreateFileAtPath(this, created);
}

// Cancelling in the template list cancels the whole creation, not just the step back to the kinds
// of document.
void CreateNewViewController::templateViewDidCancel(TemplateViewController*) {
    if (CreateNewViewControllerDelegate* delegate = ResolvedDelegate())
        delegate->createNewViewDidCancel(this);
}

void CreateNewViewController::cancel() {
    if (CreateNewViewControllerDelegate* delegate = ResolvedDelegate())
        delegate->createNewViewDidCancel(this);
}

// A delegate set by the owner wins, then the cached adapter, then a search from the modal stack
// through its parent widget to the presenting stack's top screen. A failed search is not cached,
// so a later call tries again.
CreateNewViewControllerDelegate* CreateNewViewController::ResolvedDelegate() {
    if (m_delegate != nullptr)
        return m_delegate;
    if (m_presenterDelegate)
        return m_presenterDelegate.get();
    // Made by the factory for a browser's create-new action: the browser is the top of the
    // stack that presented this screen's modal stack.
    auto* modal = dynamic_cast<QWidget*>(Navigator());
    auto* presenter = modal != nullptr ? dynamic_cast<INavigator*>(modal->parentWidget()) : nullptr;
    auto* browser =
        presenter != nullptr ? dynamic_cast<FileBrowserScreen*>(presenter->Top()) : nullptr;
    if (browser == nullptr)
        return nullptr;
    m_presenterDelegate =
        std::make_unique<create_new_screen::BrowserDelegate>(browser->Controller());
    return m_presenterDelegate.get();
}

std::string CreateNewViewController::ScreenTitle() const {
    return Localized("Create New");
}

std::vector<BarItem> CreateNewViewController::RightBarItems() const {
    auto* self = const_cast<CreateNewViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancel(); })};
}

void CreateNewViewController::WillAppear() {
    // The presenting browser is on top of its stack now; later it may not be.
    ResolvedDelegate();
}

void CreateNewViewController::DidAppear() {
    m_table->setFocus();
}

void CreateNewViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_table->setGeometry(rect());
}

void CreateNewViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        cancel();
    else
        QWidget::keyPressEvent(event);
}
