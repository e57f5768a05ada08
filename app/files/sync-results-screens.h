// The two "Sync Problems" screens a browser presents after a synchronisation that left files
// behind: the cloud one (conflicts, permission problems, files too large) and the online
// documents one (conflicts, files too large, other file types, conversion failures). A row's
// tap explains its problem in an alert; its detail button opens the file's details; Done hands
// control back to the browser. Toolkit-free table sources; the Qt table shows them.
#pragma once

#include "app/files/account-screens.h"
#include "app/ui/table-source.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// What a results row shows besides its title: the date line and the size.
struct SyncResultRow {
    std::string title;
    std::string icon; // "" for none
    std::string dateText;
    uint64_t size = 0;
};

class SyncResultsViewController : public ITableSource {
public:
    explicit SyncResultsViewController(AccountScreenServices services)
        : m_services(std::move(services)) {}

    std::string title() const;
    /// Done: calls the delegate when there is one.
    void done();
    void setDelegate(std::function<void()> finished) { m_finished = std::move(finished); }
    bool hasDelegate() const { return static_cast<bool>(m_finished); }

    virtual SyncResultRow Row(const TableIndex& index) const = 0;
    /// The message of a row's alert ("" outside the lists).
    virtual std::string Message(const TableIndex& index) const = 0;
    /// The row's details screen, pushed on the screen's own stack.
    virtual std::unique_ptr<Screen> Details(const TableIndex& index) const = 0;

    // ITableSource
    TableCell Cell(const TableIndex& index) const override;
    double RowHeight(const TableIndex&) const override { return 44; }
    /// Shows the row's alert ("Sync Result Details").
    void DidSelect(const TableIndex& index) override;

protected:
    const AccountScreenServices& Services() const { return m_services; }

private:
    AccountScreenServices m_services;
    std::function<void()> m_finished;
};

class CloudSyncResultsViewController : public SyncResultsViewController {
public:
    using SyncResultsViewController::SyncResultsViewController;

    void setConflictFiles(std::vector<CSFileRef> files) { m_lists[0] = std::move(files); }
    void setPermissionFiles(std::vector<CSFileRef> files) { m_lists[1] = std::move(files); }
    void setSizeFiles(std::vector<CSFileRef> files) { m_lists[2] = std::move(files); }
    const std::vector<CSFileRef>& conflictFiles() const { return m_lists[0]; }
    const std::vector<CSFileRef>& permissionFiles() const { return m_lists[1]; }
    const std::vector<CSFileRef>& sizeFiles() const { return m_lists[2]; }

    int SectionCount() const override { return 3; }
    int RowCount(int section) const override;
    std::string SectionTitle(int section) const override;
    SyncResultRow Row(const TableIndex& index) const override;
    std::string Message(const TableIndex& index) const override;
    std::unique_ptr<Screen> Details(const TableIndex& index) const override;

private:
    const CSFile* FileAt(const TableIndex& index) const;
    std::vector<CSFileRef> m_lists[3];
};

class GDocsSyncResultsViewController : public SyncResultsViewController {
public:
    using SyncResultsViewController::SyncResultsViewController;

    void setConflictFiles(std::vector<GDFileRef> files) { m_lists[0] = std::move(files); }
    void setSizeFiles(std::vector<GDFileRef> files) { m_lists[1] = std::move(files); }
    void setNativeFiles(std::vector<GDFileRef> files) { m_lists[2] = std::move(files); }
    void setConversionFiles(std::vector<GDFileRef> files) { m_lists[3] = std::move(files); }
    void setSyncResultsDelegate(std::function<void()> finished) {
        setDelegate(std::move(finished));
    }
    const std::vector<GDFileRef>& conflictFiles() const { return m_lists[0]; }
    const std::vector<GDFileRef>& sizeFiles() const { return m_lists[1]; }
    const std::vector<GDFileRef>& nativeFiles() const { return m_lists[2]; }
    const std::vector<GDFileRef>& conversionFiles() const { return m_lists[3]; }

    int SectionCount() const override { return 4; }
    int RowCount(int section) const override;
    std::string SectionTitle(int section) const override;
    SyncResultRow Row(const TableIndex& index) const override;
    std::string Message(const TableIndex& index) const override;
    std::unique_ptr<Screen> Details(const TableIndex& index) const override;

private:
    const GDFileRef* FileAt(const TableIndex& index) const;
    std::vector<GDFileRef> m_lists[4];
};
