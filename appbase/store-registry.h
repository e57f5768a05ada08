// The account stores the program registers. Nothing is registered until the sync code
// provides the stores; every member may be null, and the screens then show no account.
#pragma once

class CSDatabase;
class CSUtils;
class GDDatabase;
class GoogleDocsUtils;

struct AccountStores {
    CSDatabase* cloud = nullptr;
    CSUtils* cloudUtils = nullptr;
    GDDatabase* online = nullptr;
    GoogleDocsUtils* onlineUtils = nullptr;

    bool HasCloud() const { return cloud != nullptr && cloudUtils != nullptr; }
    bool HasOnline() const { return online != nullptr && onlineUtils != nullptr; }
};
