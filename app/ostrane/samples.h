// The sample documents copied into the local files folder on a first start.
#pragma once

class FileUtils;
class IUserDefaults;

void InstallSampleDocuments(const FileUtils& files, IUserDefaults& defaults);
