// The new-document screen and its template list: a word-processing document, a workbook or a
// presentation made from the application's blank files and decks under a free "Untitled" name
// in the browser's folder, or a new e-mail with attachments. The screen reports to its delegate,
// which dismisses it; it never dismisses itself.
#pragma once

#include "app/ui/screen.h"
#include "app/ui/table-source.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CreateNewViewController;
class FileUtils;
class Preferences;
class TableScreen;
class TemplateViewController;

inline constexpr char kTemplateTitleKey[] = "kTemplateTitleKey";
inline constexpr char kTemplatePathKey[] = "kTemplatePathKey";
inline constexpr char kTemplateThumbnailKey[] = "kTemplateThumbnailKey";

/// One presentation template as the list shows it.
struct TemplateInfo {
    std::string title;
    /// The template file (a path of the application's resources); empty: the row does nothing.
    std::string path;
    /// The thumbnail's image name.
    std::string thumbnail;
};

class CreateNewViewControllerDelegate {
public:
    virtual ~CreateNewViewControllerDelegate() = default;
    virtual void createNewViewDidCreateFileAtPath(CreateNewViewController* screen,
                                                  const std::string& path) = 0;
    virtual void createNewViewDidCancel(CreateNewViewController* screen) = 0;
    virtual void createNewViewDidSelectNewEmail(CreateNewViewController* screen) = 0;
};

class TemplateViewControllerDelegate {
public:
    virtual ~TemplateViewControllerDelegate() = default;
    virtual void templateViewDidSelectTemplateAtPath(TemplateViewController* screen,
                                                     const std::string& path) = 0;
    virtual void templateViewDidCancel(TemplateViewController* screen) = 0;
};

/// Where the blank files and the templates are: the compiled-in resources unless a test says.
inline constexpr char kFileResourcesRoot[] = ":/files";

/// Registers the compiled-in blanks, templates and their images (once; any thread's first
/// caller, before other threads use them).
void EnsureFileResources();

/// The folder of the first of `preferredLanguages` ("de-DE", "fr") that has templates under
/// `resourcesRoot`, else English's: "<root>/<lang>.lproj/Templates".
std::string TemplatesFolder(const std::string& resourcesRoot,
                            const std::vector<std::string>& preferredLanguages);
/// The user's languages as the system lists them.
std::vector<std::string> SystemPreferredLanguages();

/// The three decks in `folder`, in their files of the chosen format.
std::vector<TemplateInfo> PresentationTemplates(const std::string& folder, bool createAs2007);

/// Makes and claims (exclusive create, mode 0644 less the umask) the first free name of
/// `stem` + `extension`, then `stem` + " (n)" + `extension` for n = 1, 2, ...; an existing file
/// of any kind keeps its name taken. "" with `error` when the folder refuses a new file.
std::string ClaimFreeItemPath(const std::string& stem, const std::string& extension,
                              std::string* error);
/// Copies the resource or file `source` into the claimed, empty file `target`, flushed; on
/// failure `target` is removed and `error` says why.
bool FillClaimedFile(const std::string& source, const std::string& target, std::string* error);

struct CreateNewServices {
    /// Required: the file-type icons.
    FileUtils* files = nullptr;
    /// The default format; null: the 2007 formats.
    const Preferences* preferences = nullptr;
    std::string resourcesRoot = kFileResourcesRoot;
    /// The user's languages, first preferred first; empty: the system's.
    std::vector<std::string> preferredLanguages;
};

class TemplateViewController : public QWidget, public Screen, public ITableSource {
public:
    static constexpr double kRowHeight = 80;

    explicit TemplateViewController(QWidget* parent = nullptr);
    const std::vector<TemplateInfo>& templates() const { return m_templates; }
    void setTemplates(std::vector<TemplateInfo> templates);
    TemplateViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TemplateViewControllerDelegate* delegate) { m_delegate = delegate; }
    void cancel();
    TableScreen* tableView() const { return m_table; }

    // ITableSource
    int SectionCount() const override { return 1; }
    int RowCount(int section) const override;
    TableCell Cell(const TableIndex& index) const override;
    double RowHeight(const TableIndex&) const override { return kRowHeight; }
    void DidSelect(const TableIndex& index) override;

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<TemplateInfo> m_templates;
    TemplateViewControllerDelegate* m_delegate = nullptr;
    TableScreen* m_table;
};

class CreateNewViewController : public QWidget,
                                public Screen,
                                public ITableSource,
                                public TemplateViewControllerDelegate {
public:
    enum Choice { kWordDocument = 0, kSpreadsheet = 1, kPresentation = 2, kEmail = 3 };

    /// New files go into `basePath` (a folder's absolute path).
    CreateNewViewController(const std::string& basePath, CreateNewServices services,
                            QWidget* parent = nullptr);
    ~CreateNewViewController() override;

    CreateNewViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(CreateNewViewControllerDelegate* delegate) { m_delegate = delegate; }
    const std::string& basePath() const { return m_basePath; }
    bool createAs2007() const { return m_createAs2007; }
    const std::vector<int>& choices() const { return m_choices; }
    /// A free "Untitled" path in the folder for `extension` (with its dot), claimed by
    /// creating it empty; "" when none can be made (the folder refuses new files).
    std::string getValidItemPath(const std::string& extension);
    void cancel();
    TableScreen* tableView() const { return m_table; }

    // ITableSource
    int SectionCount() const override { return 1; }
    int RowCount(int section) const override;
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

    // TemplateViewControllerDelegate
    void templateViewDidSelectTemplateAtPath(TemplateViewController* screen,
                                             const std::string& path) override;
    void templateViewDidCancel(TemplateViewController* screen) override;

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;
    void WillAppear() override;
    void DidAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// Claims a free name for `extension` and copies `source` into it; the new path, or "".
    std::string CreateFrom(const std::string& source, const std::string& extension,
                           const char* failureFormat);
    CreateNewViewControllerDelegate* ResolvedDelegate();

    std::string m_basePath;
    CreateNewServices m_services;
    bool m_createAs2007 = true;
    std::vector<int> m_choices{0, 1, 2, 3};
    CreateNewViewControllerDelegate* m_delegate = nullptr;
    /// Reports to the browser that presented the screen when no delegate was set.
    std::unique_ptr<CreateNewViewControllerDelegate> m_presenterDelegate;
    std::string m_lastError;
    TableScreen* m_table;
};
