// What the .docx part fuzz targets share: a scratch folder for their working and change files
// and a working stream made from bytes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/vfile.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"

namespace fuzzparts {

class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        char folder[] = "/tmp/ostx-fuzz-parts-XXXXXX";
        if (::mkdtemp(folder))
            m_folder = folder;
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

private:
    std::string m_folder;
};

/// A new working stream `name` holding the bytes (null when it cannot be made).
inline DStream* MakeStream(FolderExtender* extender, const char* name, const uint8_t* data,
                           size_t size) {
    auto* stream = new DStream;
    VFile* f = stream->GetFile();
    if (extender->InitWorkingFile(f, name) != kResultOk || f->Create() != kResultOk ||
        f->Open(VFile::kReadWrite) != kResultOk ||
        (size && f->Write(unsigned(size), data) != kResultOk)) {
        stream->ReleaseStream();
        return nullptr;
    }
    return stream;
}

/// Load parameters over `stream` for a fresh open, with `prefix` before every file name.
inline XmlDataLoadParams Params(FolderExtender* extender, DStream* stream, char* prefix) {
    XmlDataLoadParams params;
    params.base.platformExtender = extender;
    params.base.tableStream = stream;
    params.base.namePrefix = prefix;
    params.base.createFiles = true;
    return params;
}

} // namespace fuzzparts
