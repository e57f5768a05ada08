/*
 * Passes both arguments straight to the shared copier, keeping nothing.
 */
#include "samples.h"

#include "appbase/sample-documents.h"

void InstallSampleDocuments(const FileUtils& files, IUserDefaults& defaults) {
    CopySampleDocumentsIfNeeded(files, defaults);
}
