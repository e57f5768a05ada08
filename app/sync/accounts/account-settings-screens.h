// The Qt screens of the online accounts: the settings screen of one account (both kinds, over
// their controllers), the chooser of a new account's kind, and the details screens of an online
// document and of a cloud file. The widgets only show what the controllers say and report what
// the user does.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sync/accounts/account-preferences.h"
#include "app/sync/accounts/create-new-cloud-account.h"
#include "app/sync/accounts/document-detail-rows.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/table-screen.h"

class IDeviceProfile;
class IScheduler;
class IScreenAwake;
class QLabel;
class QLineEdit;

namespace controls {
class SelectionList;
struct SelectionListDelegate;
class SyncProgressView;
class TextFieldControlCell;
} // namespace controls

/// What the settings screens' widgets need besides their controllers.
struct AccountSettingsScreenServices {
    /// Required: the overlay's fades and spinner.
    IScheduler* scheduler = nullptr;
    /// Null: the screen is not kept awake.
    IScreenAwake* awake = nullptr;
    /// The delete button's style; null: a phone's.
    const IDeviceProfile* device = nullptr;
    /// The read-only viewer of a log file (kept out of the recent documents); empty: none.
    std::function<std::unique_ptr<Screen>(const std::string& path)> makeLogViewer;
};

/// A row of the settings screen other than the two fields: caption, detail, a tap.
class AccountSettingsRow : public QWidget {
public:
    AccountSettingsRow(const TableCell& cell, std::function<void()> tap, QWidget* parent = nullptr);
    QString text() const;
    QString detail() const;
    /// The tap, as a click does it.
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TableCell m_cell;
    std::function<void()> m_tap;
};

class AccountSettingsScreen : public QScrollArea,
                              public Screen,
                              public ITitleViewScreen,
                              private IAccountPreferencesView {
public:
    AccountSettingsScreen(std::unique_ptr<AccountPreferencesController> controller,
                          const AccountSettingsScreenServices& services,
                          QWidget* parent = nullptr);
    ~AccountSettingsScreen() override;

    AccountPreferencesController& controller() const { return *m_controller; }
    QLineEdit* usernameField() const { return m_usernameField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    controls::SyncProgressView* progressView() const { return m_progress; }
    /// The rows shown, in order (the fields' cells excluded), and the section texts.
    std::vector<AccountSettingsRow*> Rows() const;
    AccountSettingsRow* RowNamed(const QString& text) const;
    std::vector<QString> SectionTexts() const;
    QAbstractButton* deleteButton() const { return m_deleteButton; }

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;
    void WillAppear() override;
    void WillDisappear() override;
    // ITitleViewScreen
    QWidget* TitleView() const override { return nullptr; }
    bool HidesBackButton() const override { return m_controller->BackButtonHidden(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // IAccountPreferencesView
    void ReloadRows() override;
    void ShowFieldTexts() override;
    void FocusPasswordField() override;
    void ShowProgress(const std::string& text) override;
    void SetProgressText(const std::string& text) override;
    void StopProgress() override;
    void SetBackButtonHidden(bool hidden) override;
    void SetSaveEnabled(bool enabled) override;
    void ShowCacheList(const std::vector<std::string>& choices, int selected) override;
    void CloseCacheList() override;
    void ShowLog(const std::string& path) override;
    void Close() override;

    void RefreshBars();

    std::unique_ptr<AccountPreferencesController> m_controller;
    AccountSettingsScreenServices m_services;
    QWidget* m_content = nullptr;
    controls::TextFieldControlCell* m_usernameCell = nullptr;
    controls::TextFieldControlCell* m_passwordCell = nullptr;
    QLineEdit* m_usernameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QAbstractButton* m_deleteButton = nullptr;
    controls::SyncProgressView* m_progress = nullptr;
    std::unique_ptr<controls::SelectionListDelegate> m_listDelegate;
    QPointer<controls::SelectionList> m_cacheList;
    std::unique_ptr<IScreenAwake> m_ownAwake;
};

/// The chooser of a new account's kind.
class CreateNewCloudAccountScreen : public TableScreen {
public:
    explicit CreateNewCloudAccountScreen(std::unique_ptr<CreateNewCloudAccountController> c,
                                         QWidget* parent = nullptr);
    CreateNewCloudAccountController& controller() const { return *m_controller; }
    std::vector<BarItem> LeftBarItems() const override;

private:
    std::unique_ptr<CreateNewCloudAccountController> m_controller;
};

/// The star of an online document's details header: on documents the user may edit it switches
/// at a touch, on others it only shows the state.
class GDocsDocumentDetailHeaderStar : public QAbstractButton {
public:
    explicit GDocsDocumentDetailHeaderStar(QWidget* parent = nullptr);
    bool starred() const { return isChecked(); }
    void setStarred(bool starred) { setChecked(starred); }
    /// At the header's margin from the left, twice the margin plus the icon's height from the
    /// top, at its image's size.
    void placeIn(const DocumentDetailHeaderCellView& header);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The details of an online document: the common rows, its owner, its problem, its star.
class GDocsDocumentDetailViewController : public DocumentDetailViewController,
                                          private DocumentDetailViewControllerDelegate {
public:
    GDocsDocumentDetailViewController(GDFileRef file, GDSqlDatabase& db, IMailer* mailer,
                                      const DocumentDetailServices& services,
                                      QWidget* parent = nullptr);
    GDocsDocumentDetailRows& rows() { return m_rows; }
    GDocsDocumentDetailHeaderStar* starButton() const { return m_star; }
    /// The star's touch (does nothing on documents of another owner).
    void starTap();
    /// A row of sections 1 and 2 chosen.
    void selectRow(int section, int row);
    /// The widget of a row of sections 1 and 2 as laid out (null when none).
    QWidget* rowWidget(int section, int row) const;

protected:
    int numberOfSections() const override { return m_rows.SectionCount(); }
    int numberOfRowsInSection(int section) const override { return m_rows.RowCount(section); }
    QWidget* cellForRow(int section, int row) override;
    double heightForRow(int section, int row) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string fileTitle(const std::string&) override;
    std::string fileDescription(const std::string&) override;
    std::string fileDisplayablePath(const std::string&) override;
    QImage fileIconImage(const std::string&) override;
    uint64_t fileSize(const std::string&) override;
    QDateTime fileModifiedDate(const std::string&) override;

    GDSqlDatabase& m_db;
    FileUtils* m_files;
    GDocsDocumentDetailRows m_rows;
    GDocsDocumentDetailHeaderStar* m_star = nullptr;
    std::vector<std::vector<QPointer<QWidget>>> m_cells;
};

/// The details of a cloud file: the common rows, its owner, its last send's problem.
class CloudDocumentDetailViewController : public DocumentDetailViewController,
                                          private DocumentDetailViewControllerDelegate {
public:
    CloudDocumentDetailViewController(CSFileRef file, CSSqlDatabase& db, IMailer* mailer,
                                      const DocumentDetailServices& services,
                                      QWidget* parent = nullptr);
    CloudDocumentDetailRows& rows() { return m_rows; }
    void selectRow(int section, int row);
    QWidget* rowWidget(int section, int row) const;

protected:
    int numberOfSections() const override { return m_rows.SectionCount(); }
    int numberOfRowsInSection(int section) const override { return m_rows.RowCount(section); }
    QWidget* cellForRow(int section, int row) override;
    double heightForRow(int section, int row) override;

private:
    std::string fileTitle(const std::string&) override;
    std::string fileDescription(const std::string&) override;
    std::string fileDisplayablePath(const std::string&) override;
    QImage fileIconImage(const std::string&) override;
    uint64_t fileSize(const std::string&) override;
    QDateTime fileModifiedDate(const std::string&) override;

    CSSqlDatabase& m_db;
    FileUtils* m_files;
    CloudDocumentDetailRows m_rows;
    std::vector<std::vector<QPointer<QWidget>>> m_cells;
};
