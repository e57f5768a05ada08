/*
 * Builds the list of search sources and turns a hit's URI back into a store record. Both start by
 * casting the registry's general store pointers to the SQLite stores, where null stands for a
 * store that cannot be searched. Hits also get their shared icon rule here.
 */
#include "sync/search/file-search-setup.h"

#include "appbase/file-utils.h"
#include "sync/cloud/cs-database.h"
#include "sync/online/gd-database.h"
#include "sync/search/cs-file-search.h"
#include "sync/search/file-search-result.h"
#include "sync/search/gd-file-search.h"

std::string FileSearchResultIcon(FileUtils& files, const FileSearchResult& result) {
    // A path alone does not mean a local copy: cloud hits carry one before they are downloaded, so
    // the flag picks the colour.
    if (!result.path.empty())
        return result.isDownloaded ? files.FileTypeIconForFilename(result.path)
                                   : files.GrayFileTypeIconForFilename(result.path);
    if (!result.name.empty())
        return files.GrayFileTypeIconForFilename(result.name);
    return {};
}

namespace {

// Null for a null registry, an unset store or a store of another class.
CSSqlDatabase* CloudStore(const AccountStores* stores) {
    return stores != nullptr ? dynamic_cast<CSSqlDatabase*>(stores->cloud) : nullptr;
}

GDSqlDatabase* OnlineStore(const AccountStores* stores) {
    return stores != nullptr ? dynamic_cast<GDSqlDatabase*>(stores->online) : nullptr;
}

} // namespace

std::shared_ptr<FileSearchCoordinator>
MakeFileSearchCoordinator(std::shared_ptr<FileSearchDataSource> index, const AccountStores* stores,
                          FileUtils& files) {
    std::vector<std::shared_ptr<FileSearchDataSource>> sources;
    sources.reserve(7);
    if (index)
        sources.push_back(std::move(index));
    CSSqlDatabase* cloud = CloudStore(stores);
    // The sources are made even when the cast gave null; their searches then return no hits. With
    // an index the list has 1 + 5 + 1 = 7 entries.
    for (int type : {kCSAccountBox, kCSAccountDropbox, kCSAccountIDisk, kCSAccountPublicIDisk,
                     kCSAccountSugarSync})
        sources.push_back(std::make_shared<CSFileSearchDataSource>(cloud, files, type));
    sources.push_back(std::make_shared<GDFileSearchDataSource>(OnlineStore(stores), files));
    return std::make_shared<FileSearchCoordinator>(std::move(sources));
}

CSFileRef CloudFileForResultUri(const AccountStores& stores, std::string_view uri) {
    CSSqlDatabase* cloud = CloudStore(&stores);
    return cloud != nullptr ? std::dynamic_pointer_cast<CSFile>(cloud->objectForUri(uri)) : nullptr;
}

GDFileRef OnlineFileForResultUri(const AccountStores& stores, std::string_view uri) {
    GDSqlDatabase* online = OnlineStore(&stores);
    return online != nullptr ? online->fileForUri(uri) : nullptr;
}
