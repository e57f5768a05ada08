#include "samples.h"

// The sample documents' copier lives with the documents themselves in appbase
// (app/base/sample-documents.h); this is its one call.
void CopySampleDocumentsIfNeeded(const FileUtils& files, IUserDefaults& defaults);

void InstallSampleDocuments(const FileUtils& files, IUserDefaults& defaults) {
    CopySampleDocumentsIfNeeded(files, defaults);
}
