// Fuzz target: arbitrary bytes opened as an Open XML word-processing package and unpacked into
// a scratch folder of their own, as the model does (with a password, should they be an
// encrypted package); whatever opens has its part store and part streams read back and its
// relationships walked, then it is closed. A run must never crash or hang, and must leave no
// file in the scratch folder, whether the open failed or the document was closed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-part-names.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/pz-file.h"

namespace {

struct Place {
    std::string root, document, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-docx-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        document = root + "/doc.docx";
        scratch = root + "/scratch";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void ReadAll(IZuvStream* stream) {
    if (stream->Seek(0, IZuvStream::kFromStart) != kResultOk)
        return;
    char buffer[8192];
    for (unsigned guard = 0; guard < 100000; ++guard) {
        unsigned read = 0;
        if (stream->Read(sizeof buffer, buffer, &read) != kResultOk || read == 0)
            return;
    }
    std::abort(); // a stream that never ends
}

bool ScratchIsEmpty(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] != '.')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    FILE* f = std::fopen(place.document.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    DPlatformExtenderCocoaTouch extender(place.scratch);
    if (extender.Init(nullptr) != kResultOk)
        std::abort();
    VFile file;
    VString password;
    if (file.Init(place.document.c_str()) != kResultOk ||
        password.SetString("Password1234_", 13, VString::kEncodeUTF8) != kResultOk)
        std::abort();
    {
        DXmlWordModel model;
        uint32_t flags = 0;
        if (model.OpenPackage(&file, &extender, &password, &flags) == kResultOk) {
            ReadAll(model.GetMainDocumentStore());
            for (unsigned i = 0; i < DXmlWordModel::kPartStreamCount; ++i) {
                VFileStream* stream = model.GetPartStream(DXmlWordModel::PartStream(i));
                if (!stream)
                    continue;
                ReadAll(stream);
                (void)ReadRelationships(stream, "word/",
                                        [](const RelationshipEntry&) -> unsigned { return 0; });
            }
            if (model.CloseFile() != kResultOk)
                std::abort();
        }
        if (!ScratchIsEmpty(place.scratch))
            std::abort();
    }
    return 0;
}
