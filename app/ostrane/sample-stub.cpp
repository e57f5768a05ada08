// Stands in for the sample documents' copier until it is part of appbase; copies nothing.
class FileUtils;
class IUserDefaults;

void CopySampleDocumentsIfNeeded(const FileUtils&, IUserDefaults&) {}
