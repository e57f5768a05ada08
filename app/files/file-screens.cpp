/*
 * Wires the file screens to the program's services: it turns the account stores into location
 * lookups for the save-as and details screens, and registers makers for the new-document and
 * search screens. The search makers share one coordinator, built when a search screen is first
 * made and kept for later ones. Unless a coordinator is supplied, the application's index feeds it
 * through a source that fetches the index again at each call.
 */
#include "app/files/file-screens.h"

#include "appbase/file-search-coordinator.h"
#include "appbase/search-database.h"
#include "appbase/store-locations.h"
#include "app/files/create-new-screen.h"
#include "app/files/search-screen.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/screen-factory.h"

SaveAsServices SaveAsServicesFrom(const FileScreenServices& services) {
    SaveAsServices out;
    out.files = services.files;
    out.alerts = services.alerts;
    out.preferences = services.preferences;
    out.factory = services.factory;
    out.device = services.device;
    // The lookups keep the plain stores pointer, so the stores must outlive them. With null stores
    // both functions stay empty, and callers have to test them before calling.
    if (const AccountStores* stores = services.stores) {
        out.onlineDocumentsLocation = [stores](const std::string& path) {
            return OnlineStoreLocation(*stores, path);
        };
        out.cloudLocation = [stores](const std::string& path) {
            std::optional<SaveAsCloudLocation> answer;
            // A path outside the cloud stores gives no value, which is distinct from a location
            // with an empty display text.
            auto at = CloudStoreLocationOf(*stores, path);
            if (at)
                answer = SaveAsCloudLocation{at->display, at->readOnly};
            return answer;
        };
    }
    return out;
}

void SetStoreLocations(DocumentDetailServices& details, const AccountStores* stores) {
    if (stores == nullptr)
        return;
    details.onlineDocumentsLocation = [stores](const std::string& path) {
        return OnlineStoreLocation(*stores, path);
    };
    // Passes on the display text alone; unlike the save-as lookup, it drops the read-only flag.
    details.cloudLocation = [stores](const std::string& path) {
        std::optional<std::string> answer;
        if (auto at = CloudStoreLocationOf(*stores, path))
            answer = at->display;
        return answer;
    };
}

namespace file_screens {

/// The application's index as it is at each call: the index is closed while the program is in
/// the background and opened again after, so the source never keeps one of its own.
class CurrentIndexSource : public FileSearchDataSource {
public:
    explicit CurrentIndexSource(std::function<std::shared_ptr<SearchDatabase>()> index)
        : m_index(std::move(index)) {}
    std::vector<FileSearchResult> filesLike(std::string_view text, bool downloadedOnly) override {
        // The local shared pointer keeps the index alive for the whole query, even if its owner
        // lets go meanwhile. A closed index gives no hits.
        auto index = m_index();
        return index ? index->filesLike(text, downloadedOnly) : std::vector<FileSearchResult>{};
    }
    std::string dataSourceName() const override {
        auto index = m_index();
        return index ? index->dataSourceName() : Localized("Local & Desktop Files");
    }
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const override {
        return {kDocumentDetailsScreenKind, result.path};
    }
    // Reports the end from within this call, so the delegate must be ready before asking. Nothing
    // is ever left running, which is why cancelDownload is empty.
    void downloadFile(const FileSearchResult& result,
                      FileSearchDownloadDelegate* delegate) override {
        // Every hit of the index is on this machine already.
        if (delegate != nullptr)
            delegate->fileSearchDataSourceFinishedDownloadingFile(this, result, false);
    }
    void cancelDownload() override {}

private:
    std::function<std::shared_ptr<SearchDatabase>()> m_index;
};

/// The coordinator the search screens share: the given one, else one over the index alone.
std::shared_ptr<FileSearchCoordinator> Coordinator(const FileScreenServices& services) {
    if (services.coordinator)
        return services.coordinator;
    std::shared_ptr<FileSearchDataSource> index;
    if (services.searchIndex)
        index = std::make_shared<CurrentIndexSource>(services.searchIndex);
    // The maker gets a null source when no searchIndex function was given, so it has to cope with
    // that.
    if (services.makeCoordinator)
        return services.makeCoordinator(std::move(index));
    std::vector<std::shared_ptr<FileSearchDataSource>> sources;
    if (index)
        sources.push_back(std::move(index));
    return std::make_shared<FileSearchCoordinator>(std::move(sources));
}

} // namespace file_screens

void RegisterFileScreens(ScreenFactory& factory, const FileScreenServices& services) {
    factory.Add(kCreateNewScreenKind,
                [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    // The path is the folder that receives the file; without one no screen is
                    // made, and the caller gets null.
                    if (args.path.empty())
                        return nullptr;
                    CreateNewServices create;
                    create.files = services.files;
                    create.preferences = services.preferences;
                    return std::make_unique<CreateNewViewController>(args.path, std::move(create));
                });
    // A slot holding the coordinator, not the coordinator itself: makeSearch is copied into both
    // registrations, and the copies must see the same slot. Whichever screen is made first fills
    // it, and the other then reuses that coordinator.
    auto shared = std::make_shared<std::shared_ptr<FileSearchCoordinator>>();
    auto makeSearch = [services, shared](const ScreenArgs&) -> std::unique_ptr<Screen> {
        if (!*shared)
            *shared = file_screens::Coordinator(services);
        SearchScreenServices search;
        search.coordinator = *shared;
        search.factory = services.factory;
        search.alerts = services.alerts;
        search.reachability = services.reachability;
        search.files = services.files;
        return std::make_unique<SearchViewController>(std::move(search));
    };
    factory.Add(kSearchScreenKind, makeSearch);
    factory.Add(ScreenKinds::TabRoot(kSearchTabIndex), makeSearch);
}
