// The search screen's places in the order of its sections: the local and desktop index, the
// cloud files of each account type (Box, Dropbox, iDisk, public iDisk, SugarSync), the online
// documents. Each section is there even when it finds nothing.
#pragma once

#include <memory>

#include "appbase/file-search-coordinator.h"
#include "appbase/store-registry.h"

class FileUtils;

/// The coordinator over `index` (first; may be null: left out) and the stores `stores` names
/// (null or without a store: that store's sections find nothing). `stores`' stores and `files`
/// must outlive the coordinator.
std::shared_ptr<FileSearchCoordinator>
MakeFileSearchCoordinator(std::shared_ptr<FileSearchDataSource> index, const AccountStores* stores,
                          FileUtils& files);

/// The records a details screen of a hit is made for: the store's record of the URI the
/// source answered, or null.
CSFileRef CloudFileForResultUri(const AccountStores& stores, std::string_view uri);
GDFileRef OnlineFileForResultUri(const AccountStores& stores, std::string_view uri);
