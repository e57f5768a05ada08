// The details screen of one document: a header with the file's icon, title, type and location,
// a footer with its size and last-modified date, and Open In, which hands the file to another
// program. The content comes from a delegate; for a file on this machine the screen answers
// itself through BasicFilePathDelegate. The details screens of synchronised files subclass it,
// bringing their own delegate, header or rows.
#pragma once

#include "app/ui/screen.h"

#include <QDateTime>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FileUtils;
class IDeviceProfile;
class IDocumentHandOver;
class Preferences;
class ScreenFactory;

namespace document_detail_screen {
/// A page with a folded corner: the icon of a file type without an image of its own.
QImage GenericIcon();
} // namespace document_detail_screen

/// What the screen shows of a file, asked with its path.
class DocumentDetailViewControllerDelegate {
public:
    virtual ~DocumentDetailViewControllerDelegate() = default;
    virtual std::string fileTitle(const std::string& path) = 0;
    /// The document type.
    virtual std::string fileDescription(const std::string& path) = 0;
    /// The location shown in the header.
    virtual std::string fileDisplayablePath(const std::string& path) = 0;
    /// Null: no icon.
    virtual QImage fileIconImage(const std::string& path) = 0;
    virtual uint64_t fileSize(const std::string& path) = 0;
    /// Invalid when there is none.
    virtual QDateTime fileModifiedDate(const std::string& path) = 0;
};

/// What the details screens need of the application. Pointers that may be null say so.
struct DocumentDetailServices {
    /// The shared file services (types, icons, stored paths); required.
    FileUtils* files = nullptr;
    /// Paired desktops by id; null: none paired.
    const Preferences* preferences = nullptr;
    /// Open In; null: no Open In button.
    IDocumentHandOver* handOver = nullptr;
    /// Null: a phone.
    const IDeviceProfile* device = nullptr;
    /// The location the online-documents and the cloud stores show for a path inside them;
    /// empty functions or no answer: the path is not theirs.
    std::function<std::optional<std::string>(const std::string& path)> onlineDocumentsLocation;
    std::function<std::optional<std::string>(const std::string& path)> cloudLocation;
};

/// The delegate of a file on this machine: the file system and the file services.
class BasicFilePathDelegate : public DocumentDetailViewControllerDelegate {
public:
    explicit BasicFilePathDelegate(const DocumentDetailServices& services);
    std::string fileTitle(const std::string& path) override;
    std::string fileDescription(const std::string& path) override;
    std::string fileDisplayablePath(const std::string& path) override;
    QImage fileIconImage(const std::string& path) override;
    uint64_t fileSize(const std::string& path) override;
    QDateTime fileModifiedDate(const std::string& path) override;

private:
    DocumentDetailServices m_services;
};

/// The header: icon at the top left, then title, description and location in a column.
class DocumentDetailHeaderCellView : public QWidget {
public:
    static constexpr double kMargin = 8;

    explicit DocumentDetailHeaderCellView(QWidget* parent = nullptr);
    /// A title ending in ".zip" is kept without it (a package shown as what it holds).
    void setTitle(const std::string& title);
    void setDescription(const std::string& description);
    void setDisplayablePath(const std::string& path);
    void setIcon(const QImage& icon);
    const std::string& title() const { return m_title; }
    const std::string& description() const { return m_description; }
    const std::string& displayablePath() const { return m_displayablePath; }
    const QImage& icon() const { return m_icon; }
    double margin() const { return m_margin; }

    /// The height the texts need at `width`, with the width.
    QSize sizeThatFits(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title, m_description, m_displayablePath;
    QImage m_icon;
    double m_margin = kMargin;
};

/// The footer: "Size" and "Last Modified" with their values.
class DocumentDetailFooterCellView : public QWidget {
public:
    explicit DocumentDetailFooterCellView(QWidget* parent = nullptr);
    void setSize(uint64_t bytes);
    /// Invalid: no date shown.
    void setModifiedDate(const QDateTime& date);
    uint64_t size() const { return m_size; }
    const QDateTime& modifiedDate() const { return m_modifiedDate; }
    /// The value texts as drawn: "1500 kb", and the date in the file lists' format ("" without).
    QString sizeText() const;
    QString dateText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint64_t m_size = 0;
    QDateTime m_modifiedDate;
};

class DocumentDetailViewController : public QScrollArea, public Screen {
public:
    static constexpr int kFooterRowHeight = 70;

    /// The details of the file at `filePath` (absolute). What `services` points to must outlive
    /// the screen.
    DocumentDetailViewController(const std::string& filePath,
                                 const DocumentDetailServices& services, QWidget* parent = nullptr);
    ~DocumentDetailViewController() override;

    /// Keeps the delegate (not owned) and, when it is set, shows its six values; then reloads.
    void setDelegate(DocumentDetailViewControllerDelegate* delegate);
    DocumentDetailViewControllerDelegate* delegate() const { return m_delegate; }
    DocumentDetailHeaderCellView* header() const { return m_header; }
    DocumentDetailFooterCellView* footer() const { return m_footer; }
    const std::string& filePath() const { return m_filePath; }

    /// Adds a Done button that closes the screen.
    void useDoneButton();
    /// Takes the screen off its navigation stack.
    void closeView();
    /// Hands the file to the desktop's program for its type (when it may be handed over).
    void showOpenInMenu();
    bool hasOpenInButton() const { return m_openIn; }
    bool hasDoneButton() const { return m_done; }

    /// Whether a file may be handed to another program: a regular file of a kind the
    /// application shows, under its own name and the name it links to, that is not executable
    /// and does not begin as a program or a desktop launcher does (which the opener would run).
    static bool MayHandOver(const std::string& path);

    /// The row widget of section 0: the header (row 0) or the footer (row 1) in its cell.
    QWidget* obtainTableCellForRow(int row);
    /// Lays the rows out again with their current heights.
    void reloadTable();
    /// A width of 320 and the table's height.
    QSize contentSizeForViewInPopover();
    /// The height of a row; the header's follows its texts at the view's width.
    double rowHeight(int section, int row);

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    void WillAppear() override;
    void DidAppear() override;

protected:
    // The table, for subclasses that add sections and rows of their own.
    virtual int numberOfSections() const { return 1; }
    virtual int numberOfRowsInSection(int section) const { return section == 0 ? 2 : 0; }
    virtual QWidget* cellForRow(int section, int row);
    virtual double heightForRow(int section, int row);

    void resizeEvent(QResizeEvent* event) override;

private:
    std::string m_filePath;
    DocumentDetailServices m_services;
    BasicFilePathDelegate m_basicFileSystemDelegate;
    DocumentDetailViewControllerDelegate* m_delegate = nullptr;
    DocumentDetailHeaderCellView* m_header;
    DocumentDetailFooterCellView* m_footer;
    QWidget* m_headerCell;
    QWidget* m_footerCell;
    QWidget* m_content;
    bool m_openIn = false;
    bool m_done = false;
    bool m_appeared = false;
};

/// Registers the details screen of a file on this machine under kDocumentDetailsScreenKind
/// (made with the file's absolute path). What `services` points to must outlive the screens.
void RegisterDocumentDetailScreens(ScreenFactory& factory, const DocumentDetailServices& services);
