// The desktop tab: the documents desktop sync keeps for each paired desktop. A local browser
// on the desktop accounts folder or below it, at one of three levels fixed at creation: the
// list of desktops (read-only), a desktop's root folder, and its sub-folders (where new
// documents may be made). Deletions read "Remove".
#pragma once

#include "app/ui/local-file-browser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class IDesktopSyncServer;
class IReachability;

/// The desktop pairing screen (the sync screens register it; until then nothing opens).
inline constexpr char kPairingScreenKind[] = "sync.pairing";

struct DesktopBrowserServices {
    LocalBrowserServices local;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    /// The desktop-sync server at the moment of the call; may answer none.
    std::function<IDesktopSyncServer*()> server;
    /// The browser is a page of a file or folder picker: it never offers pairing there.
    bool inPicker = false;
};

class DesktopFileBrowserViewController : public LocalFileBrowserViewController {
public:
    DesktopFileBrowserViewController(std::string path, DesktopBrowserServices services);
    ~DesktopFileBrowserViewController() override;

    /// With exactly one paired desktop its root folder, else the desktop accounts folder.
    static std::unique_ptr<DesktopFileBrowserViewController>
    initDesktopListWithStyle(const DesktopBrowserServices& services);

    std::string title() const override { return m_title; }
    bool canSaveHere() const override { return m_canSaveHere; }
    /// The desktop whose folders are shown; empty at the desktop accounts folder.
    const std::string& desktopId() const { return m_desktopId; }
    bool AtDesktopList() const { return m_desktopId.empty(); }

    void sync();
    void syncFinished();
    void accountDeleted();
    void addDesktopAccount();

    void viewDidAppear() override;
    std::vector<BarItem> defaultToolbarItems() override;
    std::vector<BarItem> rightBarItems() const override;
    std::string deleteButtonTextForSelection() const override;
    std::string titleForDeleteConfirmationButton() const override;

protected:
    std::unique_ptr<LocalFileBrowserViewController> MakeBrowser(const std::string& path) override;

private:
    class ListSource;

    DesktopBrowserServices m_desktop;
    std::string m_desktopId;
    std::string m_title;
    bool m_canSaveHere = false;
    bool m_firstAppear = true;
    std::unique_ptr<ListSource> m_listSource;
    uint64_t m_syncObserver = 0;
    uint64_t m_deletedObserver = 0;
};
