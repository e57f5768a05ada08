// The account stores ostrane opens: what it registers as AppDelegateOptions::openStores. The
// cloud store is set up as `ostsync cloud` sets it up (sync/cloud/providers/cs-cloud-setup.h):
// the same providers, the credential store under the home, every log text redacted. The
// online-documents store opens beside it over the same credential store.
#pragma once

#include <functional>
#include <memory>

#include "app/shell/app-delegate.h"

struct AccountStores;
struct SyncAccountStoreHandles;

/// An opener that fills `stores` and, when given, `handles` (both must outlive the delegate).
/// A store that cannot be opened is reported on standard error and left out; the program runs
/// without it.
std::function<std::shared_ptr<void>(const AppStoreServices&)>
AccountStoresOpener(AccountStores& stores, SyncAccountStoreHandles* handles = nullptr);
