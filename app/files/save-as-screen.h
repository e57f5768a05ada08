// The save-as screen every document screen shares: a name field and a location row. It proposes
// a free name, lets the user pick a folder, asks before replacing another file, refuses a file
// that may not be written, and hands the chosen path back to the document screen, which
// dismisses it and saves.
#pragma once

#include "app/ui/screen.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FileUtils;
class IAlerts;
class IDeviceProfile;
class Preferences;
class QLabel;
class QLineEdit;
class QPushButton;
class ScreenFactory;

/// What the document screen tells the save-as screen about itself.
class SaveAsFileInfoProvider {
public:
    virtual ~SaveAsFileInfoProvider() = default;
    /// The document was never saved under a name of the user's choosing.
    virtual bool getNewDocument() = 0;
    /// The extension, without the dot, the saved file gets ("" for none).
    virtual std::string GetExtensionString() = 0;
};

/// Told once when the screen is done; it dismisses the screen and, unless cancelled, saves.
class SaveAsEventHandler {
public:
    virtual ~SaveAsEventHandler() = default;
    /// `path` is the absolute target, extension included, or "" when `userDidCancel`.
    virtual void saveAsViewDismissed(const std::string& path, bool userDidCancel) = 0;
};

/// Screen kind of the folder picker the location row opens (made with the initial folder).
inline constexpr char kFolderPickerScreenKind[] = "picker.folder";

/// Told which folder the user picked.
class FolderPickerDelegate {
public:
    virtual ~FolderPickerDelegate() = default;
    virtual void folderPickerDidSelectFolder(Screen* picker, const std::string& folder) = 0;
};

/// What a folder picker screen made by the factory answers to.
class FolderPickerScreen {
public:
    virtual ~FolderPickerScreen() = default;
    virtual void setFolderPickerDelegate(FolderPickerDelegate* delegate) = 0;
};

/// A cloud store's answer for a folder inside it.
struct SaveAsCloudLocation {
    std::string display;
    /// The folder may not be written (or the account is a read-only one): save locally.
    bool readOnly = false;
};

/// What the save-as screen uses of the application.
struct SaveAsServices {
    /// Required: the folders.
    const FileUtils* files = nullptr;
    /// Required: the overwrite and read-only alerts.
    IAlerts* alerts = nullptr;
    /// Paired desktops' names; null: none paired.
    const Preferences* preferences = nullptr;
    /// The folder picker; null or nothing registered: the location row opens nothing.
    const ScreenFactory* factory = nullptr;
    /// The window's size for the location text; null: the screen's own width.
    const IDeviceProfile* device = nullptr;
    /// The online-documents and cloud stores' rules; empty or no answer: not theirs.
    std::function<std::optional<std::string>(const std::string& path)> onlineDocumentsLocation;
    std::function<std::optional<SaveAsCloudLocation>(const std::string& path)> cloudLocation;
};

/// Tag of the overwrite alert.
inline constexpr int kSaveAsOverwriteAlertTag = 4000;

/// The name proposed for a copy of `originalFilePath` saved with extension `extension` (no
/// dot): "Report" gives "Report (01)", or the next number whose file does not exist in the
/// same folder; a name already ending in "(NN)" counts on from NN. `newDocument`: the name as
/// it stands, without its extension.
std::string ProposeSaveAsName(const std::string& originalFilePath, const std::string& extension,
                              bool newDocument);
/// Whether a file of exactly that path exists, or one whose name differs only in case.
bool SaveAsFileExists(const std::string& path);
/// Whether typed or pasted text may go into the name field (no ':', '/' or '\').
bool SaveAsTextAllowed(std::string_view text);

class SaveAsViewController : public QWidget, public Screen, public FolderPickerDelegate {
public:
    /// The screen for the document at `filePath` (absolute). The provider and handler are not
    /// owned; they and what `services` points to must outlive the screen.
    SaveAsViewController(const std::string& filePath, SaveAsFileInfoProvider* infoProvider,
                         SaveAsEventHandler* eventHandler, const SaveAsServices& services,
                         QWidget* parent = nullptr);
    ~SaveAsViewController() override;

    /// The Save button.
    void doSaveAs() { doSaveAs(false); }
    void doSaveAs(bool overwriteConfirmed);
    /// The Cancel button.
    void cancelSaveAs();
    void dismissSaveAsUserDidCancel(bool userDidCancel, const std::string& path);
    static bool fileExistsAtPath(const std::string& path) { return SaveAsFileExists(path); }
    void updateLocationForPath(const std::string& folder);
    std::string getNewFileNameFromOriginalFilePath() const;
    /// The height of the location row (at least 40).
    double locationRowHeight() const;
    /// The location row: the folder picker, when one is registered.
    void showLocationSelector();
    // FolderPickerDelegate
    void folderPickerDidSelectFolder(Screen* picker, const std::string& folder) override;

    QLineEdit* filenameTextField() const { return m_nameField; }
    const std::string& originalFilePath() const { return m_originalFilePath; }
    const std::string& locationPath() const { return m_locationPath; }
    const std::string& locationDisplay() const { return m_locationDisplay; }

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    void DidAppear() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutRows();

    std::string m_originalFilePath;
    SaveAsFileInfoProvider* m_fileInfoProvider;
    SaveAsEventHandler* m_eventHandler;
    SaveAsServices m_services;
    std::string m_locationPath;
    std::string m_locationDisplay;
    QLabel* m_nameHeader;
    QLabel* m_locationHeader;
    QLineEdit* m_nameField;
    QPushButton* m_locationRow;
};
