#include "samples.h"

#include "app/base/sample-documents.h"

void InstallSampleDocuments(const FileUtils& files, IUserDefaults& defaults) {
    CopySampleDocumentsIfNeeded(files, defaults);
}
