// The file-management screens this folder makes through the factory: the new-document screen
// (with its templates), the search screen (also the search tab's root), and the save-as screen's
// services. The program registers them once at start.
#pragma once

#include "app/files/save-as-screen.h"

#include <functional>
#include <memory>

struct AccountStores;
struct DocumentDetailServices;
class FileSearchCoordinator;
class FileSearchDataSource;
class IReachability;
class IScheduler;
class SearchDatabase;

/// Tab index of the search tab.
inline constexpr int kSearchTabIndex = 4;

struct FileScreenServices {
    /// Required: folders and file-type icons.
    FileUtils* files = nullptr;
    /// Required: alerts of every screen here.
    IAlerts* alerts = nullptr;
    /// Required: the prompt's delayed accept.
    IScheduler* scheduler = nullptr;
    /// The default format (binary or 2007) and paired desktops; null: 2007 formats, none paired.
    const Preferences* preferences = nullptr;
    /// The viewers a search hit opens in and the details screens; required for search.
    const ScreenFactory* factory = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    const IDeviceProfile* device = nullptr;
    /// The places search looks in; null: the search index alone (searchIndex below), or what
    /// makeCoordinator makes.
    std::shared_ptr<FileSearchCoordinator> coordinator;
    /// Makes the coordinator over the index's source and places of its own, on the first search.
    std::function<std::shared_ptr<FileSearchCoordinator>(std::shared_ptr<FileSearchDataSource>)>
        makeCoordinator;
    /// The application's search index at the moment of the call.
    std::function<std::shared_ptr<SearchDatabase>()> searchIndex;
    /// The account stores, for locations inside them; null: none registered.
    const AccountStores* stores = nullptr;
};

/// The save-as services out of the file screens' services.
SaveAsServices SaveAsServicesFrom(const FileScreenServices& services);
/// Gives the details screens the account stores' locations; null stores: nothing changes.
void SetStoreLocations(DocumentDetailServices& details, const AccountStores* stores);

/// Registers the new-document screen under kCreateNewScreenKind (made with the folder that
/// receives the file), the search screen under kSearchScreenKind and as the root of tab
/// kSearchTabIndex. What `services` points to must outlive the screens.
void RegisterFileScreens(ScreenFactory& factory, const FileScreenServices& services);
