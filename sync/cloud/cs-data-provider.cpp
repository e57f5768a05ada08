#include "sync/cloud/cs-data-provider.h"

StoreErrorPtr CSMakeError(int code, std::string description, StoreErrorPtr underlying) {
    auto error = std::make_shared<StoreError>();
    error->domain = kCSErrorDomain;
    error->code = code;
    error->description = std::move(description);
    error->underlying = std::move(underlying);
    return error;
}

void CSDataProviderDelegate::dataProviderRefreshingFolder(CSDataProvider&, const std::string&) {}

bool CSDataProviderDelegate::dataProviderDetectedFolder(CSDataProvider&, const CSItemDescription&,
                                                        StoreErrorPtr*) {
    return true;
}

bool CSDataProviderDelegate::dataProviderDetectedFile(CSDataProvider&, const CSItemDescription&,
                                                      StoreErrorPtr*) {
    return true;
}

void CSDataProviderDelegate::dataProviderRefreshed(CSDataProvider&, const StoreErrorPtr&, bool) {}

void CSDataProviderDelegate::dataProviderDownloaded(CSDataProvider&, uint64_t, uint64_t,
                                                    const CSFileRef&) {}

bool CSDataProviderDelegate::dataProviderReceivedData(CSDataProvider&, const CSFileRef&,
                                                      std::string_view) {
    return true;
}

void CSDataProviderDelegate::dataProviderDownloadedFile(CSDataProvider&, const CSFileRef&, bool,
                                                        const StoreErrorPtr&) {}

void CSDataProviderDelegate::dataProviderUploaded(CSDataProvider&, uint64_t, uint64_t,
                                                  const CSFileRef&) {}

void CSDataProviderDelegate::dataProviderUploadedFile(CSDataProvider&, const CSFileRef&,
                                                      const StoreErrorPtr&, bool) {}

void CSDataProviderDelegate::dataProviderUpdatedFile(CSDataProvider&, const CSFileRef&,
                                                     const StoreErrorPtr&, bool) {}
