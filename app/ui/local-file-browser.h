// The browser of one local folder: owns its data source (shared with the indexing thread),
// opens files in their viewers and folders in browsers of its own class, reads the shared sort
// setting at each appearance, indexes the folder's tree on its own thread while the list is in
// sight, and offers the getting-started wizard once.
#pragma once

#include "appbase/local-file-source.h"
#include "app/ui/file-browser.h"

#include <cstdint>
#include <memory>
#include <thread>

class NotificationCenter;
class Preferences;

/// Posted when the application becomes active again; no sender, no information.
inline constexpr char kApplicationDidBecomeActiveNotification[] =
    "kApplicationDidBecomeActiveNotification";

struct LocalBrowserServices {
    FileBrowserServices browser;
    LocalFileServices files;
    /// The wizard's setting; none: no wizard.
    Preferences* preferences = nullptr;
    NotificationCenter* center = nullptr;
};

class LocalFileBrowserViewController : public FileBrowserViewController {
public:
    LocalFileBrowserViewController(std::string path, LocalBrowserServices services);
    ~LocalFileBrowserViewController() override;

    std::string title() const override { return m_title; }
    bool canSaveHere() const override { return true; }
    std::string localFileSystemPath() const override { return m_data->path(); }
    void selectedItemAtIndexPath(int section, int row) override;
    /// Sets the flag here and on the data source, lists again and reloads.
    void setFoldersOnly(bool foldersOnly) override;
    /// Reloads the list from the last listing (the folder is not read again).
    void refreshFolderContents();

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

    const std::shared_ptr<LocalFileSystemDataSource>& data() const { return m_data; }
    /// Whether an indexing run was started and has not been told to stop.
    bool IndexingRequested() const;
    /// Waits for the current indexing run to end (tests, shutdown).
    void JoinIndexing();

protected:
    /// A new browser of this class on `path` (a subclass makes its own kind).
    virtual std::unique_ptr<LocalFileBrowserViewController> MakeBrowser(const std::string& path);
    const LocalBrowserServices& LocalServices() const { return m_services; }

private:
    LocalBrowserServices m_services;
    std::shared_ptr<LocalFileSystemDataSource> m_data;
    std::string m_title;
    std::jthread m_indexing;
    uint64_t m_observer = 0;
};
